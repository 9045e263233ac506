#include "product/layouts.h"

#include "product/sources.h"

namespace qv {

void source_box_swap(Host& host) {
    const bool custom =
        sources::is_custom_entry(host.read_property(control::kSourceSelector, TextProperty::kSelectedText));
    host.write_property(control::kCustomSourceBox, NumberProperty::kVisible, custom ? 1 : 0);
    host.write_property(control::kSourceHintLabel, NumberProperty::kVisible, custom ? 0 : 1);
}

void apply_layout(Host& host, bool expanded) {
    const Layout& layout = expanded ? kExpandedLayout : kCollapsedLayout;
    host.write_property(kMainWindow, NumberProperty::kHeight, layout.window_height);
    for (ControlId button : kLayoutButtons)
        host.write_property(button, NumberProperty::kTop, layout.buttons_top);
    host.write_property(control::kVoiceServerGroupBox, NumberProperty::kVisible,
                        layout.voice_server_group_visible ? 1 : 0);
}

void layout_toggle(Host& host) {
    apply_layout(host, host.read_property(control::kVoiceChatCheckBox, NumberProperty::kTicked) == 1);
}

}  // namespace qv

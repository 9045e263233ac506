#include "product/layouts.h"

#include "product/sources.h"

namespace qv {

void source_box_swap(Host& host) {
    const bool custom =
        sources::is_custom_entry(host.read_property(window::kMain, control::kSourceSelector, property::kSelectedText));
    host.write_property(window::kMain, control::kCustomSourceBox, property::kVisible, custom ? 1 : 0);
    host.write_property(window::kMain, control::kSourceHintLabel, property::kVisible, custom ? 0 : 1);
}

void apply_layout(Host& host, bool expanded) {
    const Layout& layout = expanded ? kExpandedLayout : kCollapsedLayout;
    host.write_property(window::kMain, window::kSelf, property::kHeight, layout.window_height);
    for (ControlNumber button : kLayoutButtons)
        host.write_property(window::kMain, button, property::kTop, layout.buttons_top);
    host.write_property(window::kMain, control::kVoiceServerGroupBox, property::kVisible,
                        layout.voice_server_group_visible ? 1 : 0);
}

void layout_toggle(Host& host) {
    apply_layout(host, host.read_property(window::kMain, control::kVoiceChatCheckBox, property::kTicked) == 1);
}

}  // namespace qv

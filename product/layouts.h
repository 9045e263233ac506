// The window's two layouts and the source box swap, written on the host's
// property operations so that handlers and tests share them.
#pragma once

#include "host/host.h"
#include "product/controls.h"

namespace qv {

// What the voice-chat check box switches; pixels at 96 DPI. Every other
// control, and the window's width and left and top edges, stay.
struct Layout {
    int window_height;  // outer
    int buttons_top;    // of each of kLayoutButtons
    bool voice_server_group_visible;
};
inline constexpr Layout kCollapsedLayout{160, 96, false};
inline constexpr Layout kExpandedLayout{241, 176, true};
inline constexpr ControlId kLayoutButtons[] = {control::kInstallButton, control::kUninstallButton};

// Shows the custom-source box when the selector shows the custom entry, the
// source hint label otherwise. Visibility only: the box keeps its text.
void source_box_swap(Host& host);

// Window height, the two buttons' tops and the voice-server group box, in
// that order.
void apply_layout(Host& host, bool expanded);

// The voice-chat check box's handler: the layout follows its ticked state.
void layout_toggle(Host& host);

}  // namespace qv

// The Install and Uninstall click handlers. Install runs the voice-chat
// patch (voice_chat_patch.h) first when its option is ticked.
#pragma once

#include "host/host.h"

namespace qv {

void install_click(Host& host);
void uninstall_click(Host& host);

}  // namespace qv

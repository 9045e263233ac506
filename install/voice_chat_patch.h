// Rewriting BetterCrewLink's "serverURL" to the community voice server.
#pragma once

#include "host/host.h"

namespace qv {

enum class VoicePatch {
    kNoConfig,   // BetterCrewLink is not set up: told, the option switched off, nothing to install
    kUnchanged,  // the config could not be patched: told, the file as it was
    kChanged,    // the config now names the community voice server
};

// The step a voice-chat Install takes before it fetches the region list:
// rewrites BetterCrewLink's serverURL and says what became of it. Shows its
// own boxes for a missing config and for a patch that could not be made.
// The server's address is fetched within the Install's download budget.
VoicePatch patch_voice_server(Host& host, const Text& voice_server_address, const DownloadBudget& budget);

}  // namespace qv

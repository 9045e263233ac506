// Rewriting BetterCrewLink's "serverURL" to the community voice server.
#pragma once

#include <optional>

#include "host/host.h"

namespace qv {

// The span [start, end) of the JSON string value, quotes included, that
// follows the first "\"serverURL\": " in the text; empty when the key is
// absent or its value is not a complete JSON string.
struct ValueSpan {
    size_t start;
    size_t end;
};
std::optional<ValueSpan> find_server_url_value(const Text& config_text);

// The fetched server text, trimmed of ASCII white space and escaped for a
// JSON string; empty when it is not an absolute http(s) address.
Text server_url_json_string(const Text& server_text);

enum class VoicePatch {
    kNoConfig,   // BetterCrewLink is not set up: told, the option switched off, nothing to install
    kUnchanged,  // the config could not be patched: told, the file as it was
    kChanged,    // the config now names the community voice server
};

// The step a voice-chat Install takes before it fetches the region list:
// rewrites BetterCrewLink's serverURL and says what became of it. Shows its
// own boxes for a missing config and for a patch that could not be made.
// The server's address is fetched within the Install's download budget.
VoicePatch patch_voice_server(Host& host, const DownloadBudget& budget);

}  // namespace qv

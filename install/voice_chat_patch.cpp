#include "install/voice_chat_patch.h"

#include "product/box_texts.h"
#include "product/layouts.h"
#include "product/locations.h"

namespace qv {
namespace {

constexpr const char kKeyText[] = "\"serverURL\": ";

bool is_ascii_space(unsigned char byte) { return byte == ' ' || (byte >= '\t' && byte <= '\r'); }

Text trim_ascii_space(const Text& text) {
    size_t first = 0;
    size_t last = text.size();
    while (first < last && is_ascii_space(text.byte(first))) ++first;
    while (last > first && is_ascii_space(text.byte(last - 1))) --last;
    return Text(text.view().substr(first, last - first));
}

// The scheme and a non-empty host; every byte printable ASCII, so that the
// value is valid UTF-8 and holds no blank or control character.
bool is_absolute_web_address(const Text& address) {
    size_t after_scheme = 0;
    if (find_text(address, "https://", 0, true) == 0) after_scheme = 8;
    else if (find_text(address, "http://", 0, true) == 0) after_scheme = 7;
    if (after_scheme == 0 || address.size() == after_scheme) return false;
    const unsigned char host_start = address.byte(after_scheme);
    if (host_start == '/' || host_start == '?' || host_start == '#') return false;
    for (size_t i = 0; i < address.size(); ++i)
        if (address.byte(i) <= 0x20 || address.byte(i) >= 0x7F) return false;
    return true;
}

// The span [start, end) of the JSON string value, quotes included, that
// follows the first "\"serverURL\": " in the text; nothing when the key is
// absent or its value is not a complete JSON string.
struct ValueSpan {
    size_t start;
    size_t end;
};

std::optional<ValueSpan> find_server_url_value(const Text& config_text) {
    const size_t key = find_text(config_text, kKeyText);
    if (key == Text::npos) return std::nullopt;
    const size_t start = key + std::string_view(kKeyText).size();
    if (start >= config_text.size() || config_text.byte(start) != '"') return std::nullopt;
    for (size_t offset = start + 1; offset < config_text.size(); ++offset) {
        const unsigned char byte = config_text.byte(offset);
        if (byte < 0x20) return std::nullopt;
        if (byte == '\\') ++offset;
        else if (byte == '"') return ValueSpan{start, offset + 1};
    }
    return std::nullopt;
}

// The fetched server text, trimmed of ASCII white space and escaped for a
// JSON string; empty when it is not an absolute http(s) address.
Text server_url_json_string(const Text& server_text) {
    const Text address = trim_ascii_space(server_text);
    if (!is_absolute_web_address(address)) return {};
    std::string escaped;
    for (const char c : address.view()) {
        if (c == '"' || c == '\\') escaped += '\\';
        escaped += c;
    }
    return Text(escaped);
}

// The voice-chat option is switched off, as if the user had unticked it, so
// that the window shows what will happen on the next click.
void missing_config(Host& host) {
    host.write_property(control::kVoiceChatCheckBox, NumberProperty::kTicked, 0);
    apply_layout(host, false);
    boxes::show(host, boxes::kMissingConfig);
}

// The config with only the value's bytes exchanged, or empty when the
// server's answer cannot stand there.
ByteBuffer patched_config(Host& host, const ByteBuffer& config_bytes, const ValueSpan& value,
                          const Text& voice_server_address, const DownloadBudget& budget) {
    const HttpResponse response = host.http_get(voice_server_address, budget);
    if (!response.succeeded()) return {};
    const Text new_value = server_url_json_string(to_text(response.body));
    if (new_value.empty()) return {};
    // Spliced into the bytes, not the text, so that anything after a NUL in
    // the file survives as well.
    const std::string& old = config_bytes.str();
    return ByteBuffer(old.substr(0, value.start) + "\"" + new_value.str() + "\"" + old.substr(value.end));
}

}  // namespace

VoicePatch patch_voice_server(Host& host, const Text& voice_server_address, const DownloadBudget& budget) {
    if (!host.file_exists(locations::bettercrewlink_config_file(host))) {
        missing_config(host);
        return VoicePatch::kNoConfig;
    }

    const ByteBuffer config_bytes = host.read_file(locations::bettercrewlink_config_file(host));
    const std::optional<ValueSpan> value = find_server_url_value(to_text(config_bytes));

    // Any failure leaves the file byte for byte as it was: a config that
    // is not valid JSON would cost the player every BetterCrewLink setting.
    const ByteBuffer patched = value ? patched_config(host, config_bytes, *value, voice_server_address, budget) : ByteBuffer();
    if (!patched.empty() && host.replace_file(locations::bettercrewlink_config_file(host), patched))
        return VoicePatch::kChanged;
    boxes::show(host, boxes::kPatchFailure);
    return VoicePatch::kUnchanged;
}

}  // namespace qv

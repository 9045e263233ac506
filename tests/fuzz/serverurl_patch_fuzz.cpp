// The voice-chat patch on arbitrary config files and voice-server bodies:
// when the file changes, every byte before the key and after the old string
// value's closing quote is kept, the key is followed by a string value, and a file that was
// valid JSON is valid JSON afterwards. The Install button is idle at the end.
// The searches the patch makes, in the file and in the server's answer, give
// what the character-by-character walk gives.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>

#include "install/install.h"
#include "product/layouts.h"
#include "product/locations.h"
#include "product/site.h"
#include "product/sources.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/text_reference.h"
#include "tests/support/fake_host.h"
#include "tests/support/install_texts.h"
#include "tests/support/strict_json.h"

namespace {

constexpr std::string_view kKey = "\"serverURL\": ";
constexpr std::string_view kMemberHead = "\"serverURL\": \"";
constexpr const char kVoiceServerAddress[] = "https://localhost:8443/voice";

size_t common_prefix(std::string_view a, std::string_view b) {
    return static_cast<size_t>(std::mismatch(a.begin(), a.begin() + std::min(a.size(), b.size()), b.begin()).first -
                               a.begin());
}

size_t common_suffix(std::string_view a, std::string_view b, size_t prefix) {
    size_t length = 0;
    while (length + prefix < a.size() && length + prefix < b.size() &&
           a[a.size() - 1 - length] == b[b.size() - 1 - length])
        ++length;
    return length;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const std::string server_body = input.ConsumeRandomLengthString(48);
    const std::string before = input.ConsumeRemainingBytesAsString();

    qv::testing::FakeHost host;
    const qv::Text config_path = qv::locations::bettercrewlink_config_file(host);
    host.add_file(config_path, before);
    host.add_folder(qv::locations::game_data_folder(host));
    host.numbers[{qv::control::kVoiceChatCheckBox, qv::NumberProperty::kTicked}] = 1;
    host.window_texts[qv::control::kVoiceServerBox] = kVoiceServerAddress;
    host.respond(kVoiceServerAddress, server_body);
    host.combo_items[qv::control::kSourceSelector] = {"A", qv::sources::kCustomEntry};
    host.numbers[{qv::control::kSourceSelector, qv::NumberProperty::kSelectedIndex}] = 0;
    host.respond(qv::site_address("/Quorvane/scrbase/0.json"), "{}");

    qv::install_click(host);
    const std::string after = host.file(config_path);

    // The handler searches the config as text, which ends at a NUL byte.
    const qv::Text config_text(before);
    const size_t key = qv::find_text(config_text, qv::Text(kKey));
    QV_FUZZ_CHECK(key == qv::reference::find_text(config_text, qv::Text(kKey)));
    const qv::Text server_text(server_body);
    for (const char* scheme : {"https://", "http://"})
        QV_FUZZ_CHECK(qv::find_text(server_text, scheme, 0, true) == qv::reference::find_text(server_text, scheme, 0, true));

    QV_FUZZ_CHECK(host.number(qv::control::kInstallButton, qv::NumberProperty::kDisabled) == 0);
    QV_FUZZ_CHECK(host.text(qv::control::kInstallButton, qv::TextProperty::kCaption) == qv::Text(qv::testing::kIdleCaption));
    if (qv::testing::StrictJson::valid(before)) QV_FUZZ_CHECK(qv::testing::StrictJson::valid(after));
    if (after == before) return 0;

    QV_FUZZ_CHECK(key != qv::Text::npos);
    const size_t prefix = common_prefix(before, after);
    QV_FUZZ_CHECK(prefix >= key);
    QV_FUZZ_CHECK(std::string_view(after).substr(key, kMemberHead.size()) == kMemberHead);

    // The old value is a JSON string: find its closing quote past escapes.
    size_t closing = key + kMemberHead.size();
    while (closing < before.size() && before[closing] != '"') closing += before[closing] == '\\' ? 2 : 1;
    QV_FUZZ_CHECK(closing < before.size());
    const size_t suffix = common_suffix(before, after, prefix);
    QV_FUZZ_CHECK(before.size() - suffix <= closing + 1);
    return 0;
}

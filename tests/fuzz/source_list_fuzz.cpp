// The start-up's source list and voice-server address on arbitrary bodies:
// the selector holds exactly the names split at "§", each cut to 255 bytes
// where a character ends, followed by the custom entry, item 0 is selected
// with the matching box shown, the voice-server box holds the body's text,
// and nothing is reported or written. The split itself gives what the
// character-by-character walk gives, byte for byte.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>

#include "product/layouts.h"
#include "product/site.h"
#include "product/sources.h"
#include "startup/startup.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/text_reference.h"
#include "tests/support/fake_host.h"
#include "tests/support/startup_steps.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const std::string voice_server_body = input.ConsumeRandomLengthString(64);
    const std::string list_body = input.ConsumeRemainingBytesAsString();

    qv::testing::FakeHost host;
    host.respond(qv::site_address("/Quorvane/bcl.ini"), voice_server_body);
    host.respond(qv::site_address("/Quorvane/srclist.json"), list_body);
    qv::testing::load_sources_and_voice_server(host);

    const qv::Text list_text = qv::to_text(qv::ByteBuffer(list_body));
    const qv::TextArray names = qv::split_text(list_text, "§");
    QV_FUZZ_CHECK(names == qv::reference::split_text(list_text, "§"));
    qv::TextArray expected;
    for (const qv::Text& name : names) expected.push_back(qv::clip_text(name, 255));
    expected.push_back(qv::sources::kCustomEntry);
    const std::vector<qv::Text>& items = host.combo_items[qv::control::kSourceSelector];
    QV_FUZZ_CHECK(items == expected);
    // A name is cut where a character ends, and no shorter than it must be.
    for (size_t i = 0; i < names.size(); ++i) {
        QV_FUZZ_CHECK(qv::reference::cut_between_characters(names[i].view(), items[i].view(), ""));
        if (items[i].size() < names[i].size())
            QV_FUZZ_CHECK(items[i].size() + qv::reference::character_length(names[i].view(), items[i].size()) > 255);
    }
    QV_FUZZ_CHECK(host.number(qv::control::kSourceSelector, qv::NumberProperty::kSelectedIndex) == 0);

    const bool custom_first = items.front() == qv::Text(qv::sources::kCustomEntry);
    QV_FUZZ_CHECK(host.number(qv::control::kCustomSourceBox, qv::NumberProperty::kVisible) == (custom_first ? 1 : 0));
    QV_FUZZ_CHECK(host.number(qv::control::kSourceHintLabel, qv::NumberProperty::kVisible) == (custom_first ? 0 : 1));
    QV_FUZZ_CHECK(host.text(qv::control::kVoiceServerBox, qv::TextProperty::kContentText) ==
                  qv::to_text(qv::ByteBuffer(voice_server_body)));

    QV_FUZZ_CHECK(host.boxes.empty());
    QV_FUZZ_CHECK(host.file_operations.empty());
    QV_FUZZ_CHECK(host.commands.empty());
    return 0;
}

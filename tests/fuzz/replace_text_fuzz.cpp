// replace_subtext on arbitrary bytes: it gives what the character-by-
// character walk gives, byte for byte; an absent sought text and a
// replacement by the sought text itself leave the text as it was, the bytes
// before the start are kept, and a single replacement splices exactly the
// first match that find_text finds.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>

#include "host/text.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/text_reference.h"

namespace {

void check_replace_subtext(const qv::Text& text, const qv::Text& sought, const qv::Text& replacement, size_t start,
                           std::optional<size_t> count, bool ignore_case) {
    const qv::Text result = qv::replace_subtext(text, sought, replacement, start, count, ignore_case);
    const size_t found = qv::find_text(text, sought, start, ignore_case);

    QV_FUZZ_CHECK(result == qv::reference::replace_subtext(text, sought, replacement, start, count, ignore_case));
    if (found == qv::Text::npos || sought.empty() || (count && *count == 0)) QV_FUZZ_CHECK(result == text);
    if (!ignore_case) QV_FUZZ_CHECK(qv::replace_subtext(text, sought, sought, start, count) == text);
    if (start < text.size()) QV_FUZZ_CHECK(result.view().substr(0, start) == text.view().substr(0, start));

    if (count && *count == 1 && !sought.empty() && found != qv::Text::npos) {
        const std::string expected =
            text.str().substr(0, found) + replacement.str() + text.str().substr(found + sought.size());
        QV_FUZZ_CHECK(result.str() == expected);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const bool ignore_case = input.ConsumeBool();
    const size_t start = input.ConsumeIntegralInRange<size_t>(0, 200);
    const bool counted = input.ConsumeBool();
    const size_t count = input.ConsumeIntegralInRange<size_t>(0, 5);
    const qv::Text sought(input.ConsumeRandomLengthString(8));
    const qv::Text replacement(input.ConsumeRandomLengthString(8));
    const qv::Text text(input.ConsumeRemainingBytesAsString());

    check_replace_subtext(text, sought, replacement, start, counted ? std::optional<size_t>(count) : std::nullopt,
                          ignore_case);
    return 0;
}

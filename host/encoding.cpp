#include "host/encoding.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace qv {
namespace {

// iconv's input is `char**` in glibc and `const char**` in libiconv built
// with ICONV_CONST=const; deduce whichever this build has.
template <class Input>
size_t call_iconv(size_t (*convert)(iconv_t, Input, size_t*, char**, size_t*), iconv_t converter, char** input,
                  size_t* input_left, char** output, size_t* output_left) {
    return convert(converter, const_cast<Input>(input), input_left, output, output_left);
}

struct Converter {
    iconv_t handle;
    Converter(const char* to_set, const char* from_set) : handle(iconv_open(to_set, from_set)) {}
    ~Converter() {
        if (opened()) iconv_close(handle);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool opened() const { return handle != reinterpret_cast<iconv_t>(-1); }
};

// Converts the whole input into an output area that the caller sized for
// the worst case; where a sequence does not convert, `substitute` is written
// for it and the input goes on at `skip_to(input, offset)`. Returns the
// bytes written.
std::string convert_leniently(const char* to_set, const char* from_set, std::string_view input,
                              size_t worst_case_output, std::string_view substitute,
                              size_t (*skip_to)(std::string_view, size_t)) {
    Converter converter(to_set, from_set);
    if (!converter.opened() || input.empty()) return {};
    std::string output(worst_case_output, '\0');
    char* in = const_cast<char*>(input.data());
    size_t in_left = input.size();
    char* out = output.data();
    size_t out_left = output.size();
    while (in_left > 0) {
        if (call_iconv(&iconv, converter.handle, &in, &in_left, &out, &out_left) != static_cast<size_t>(-1)) break;
        // E2BIG cannot come with a worst-case area; EILSEQ and EINVAL (a
        // sequence cut off by the end) both stand for one character lost.
        if (errno == E2BIG || out_left < substitute.size()) break;
        std::memcpy(out, substitute.data(), substitute.size());
        out += substitute.size();
        out_left -= substitute.size();
        const size_t at = static_cast<size_t>(in - input.data());
        const size_t step = errno == EINVAL ? in_left : std::min(skip_to(input, at) - at, in_left);
        in += step;
        in_left -= step;
    }
    output.resize(output.size() - out_left);
    return output;
}

}  // namespace

ByteBuffer iconv_convert(const ByteBuffer& bytes, const Text& from_set, const Text& to_set) {
    Converter converter(to_set.c_str(), from_set.c_str());
    if (!converter.opened() || bytes.empty()) return {};

    const size_t input_size = static_cast<size_t>(bytes.size());
    std::string output(input_size, '\0');
    char* input = const_cast<char*>(bytes.str().data());
    size_t input_left = input_size;
    size_t written = 0;
    for (int growths = 0;; ++growths) {
        char* out = output.data() + written;
        size_t out_left = output.size() - written;
        const size_t result = call_iconv(&iconv, converter.handle, &input, &input_left, &out, &out_left);
        written = output.size() - out_left;
        if (result != static_cast<size_t>(-1)) {
            // Flush any shift state; a stateless target writes nothing here.
            if (call_iconv(&iconv, converter.handle, nullptr, nullptr, &out, &out_left) == static_cast<size_t>(-1))
                return {};
            written = output.size() - out_left;
            break;
        }
        if (errno != E2BIG || growths == 11) return {};
        output.resize(output.size() + input_size / 2 + 128);
    }
    output.resize(written);
    return ByteBuffer(std::move(output));
}

std::u16string utf16_from_text(std::string_view text) {
    // A GB18030 character of n bytes is at most n UTF-16 bytes, U+FFFD
    // (two bytes) stands for at least one input byte, and iconv's sequences
    // are whole units, so twice the input always suffices.
    // A sequence that is no character stands for one U+FFFD as the text
    // model divides it (next_character), so that what is shown has the
    // characters, and the line breaks, that the program counted: a line
    // break inside such a pair is no line break on the screen either.
    static constexpr char kReplacement[] = "\xFD\xFF";  // U+FFFD, little-endian
    const std::string bytes = convert_leniently("UTF-16LE", "GB18030", text, text.size() * 2,
                                                std::string_view(kReplacement, 2), &next_character);
    std::u16string wide(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < wide.size(); ++i)
        wide[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                        static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
    return wide;
}

Text text_from_utf16(std::u16string_view wide) {
    std::string bytes(wide.size() * 2, '\0');
    for (size_t i = 0; i < wide.size(); ++i) {
        bytes[2 * i] = static_cast<char>(wide[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<char>(wide[i] >> 8);
    }
    // Every UTF-16 unit is at most four GB18030 bytes; "?" is one.
    // A lone surrogate is one unit of two bytes.
    return Text(convert_leniently("GB18030", "UTF-16LE", bytes, wide.size() * 4, "?",
                                  [](std::string_view, size_t at) { return at + 2; }));
}

}  // namespace qv

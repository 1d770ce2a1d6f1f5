// The GBK text helpers, both ways, as every reader and writer of Windows
// text files calls them (project files, DXF, colour tables, shader sources).
#include "fuzz_support.h"
#include "text_encoding.h"

#include <string>
#include <string_view>

namespace {

bool valid_utf8(std::string_view s)
{
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        size_t n = c < 0x80 ? 1 : (c >= 0xC2 && c <= 0xDF) ? 2 : (c >= 0xE0 && c <= 0xEF) ? 3
                              : (c >= 0xF0 && c <= 0xF4)   ? 4
                                                           : 0;
        if (n == 0 || i + n > s.size())
            return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                return false;
        i += n;
    }
    return true;
}

// The ASCII characters of s other than '?', in order: what no conversion
// of malformed or unmappable text may lose.
std::string ascii_kept(std::string_view s)
{
    std::string out;
    for (char c : s)
        if (static_cast<unsigned char>(c) < 0x80 && c != '?')
            out += c;
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view in(reinterpret_cast<const char*>(data), size);

    // GBK bytes to UTF-8: always well-formed UTF-8, at most three bytes
    // (U+FFFD) per input byte.
    const std::string utf8 = ansi_to_utf8(in);
    FUZZ_CHECK(valid_utf8(utf8));
    FUZZ_CHECK(utf8.size() <= 3 * size);

    // UTF-8 to GBK: a malformed sequence costs only its own bytes, so every
    // ASCII character survives the way there and back.
    const std::string gbk = utf8_to_ansi(in);
    FUZZ_CHECK(gbk.size() <= 2 * size);
    FUZZ_CHECK(ascii_kept(ansi_to_utf8(gbk)) == ascii_kept(in));
    return 0;
}

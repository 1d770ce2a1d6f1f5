#include "text_encoding.h"

#include <algorithm>
#include <cerrno>
#include <iconv.h>
#include <stdexcept>

namespace {

class iconv_handle {
public:
    iconv_handle(const char* to, const char* from) : cd_(iconv_open(to, from))
    {
        if (cd_ == reinterpret_cast<iconv_t>(-1))
            throw std::runtime_error(std::string("no text conversion from ") + from + " to " + to);
    }
    ~iconv_handle() { iconv_close(cd_); }
    iconv_handle(const iconv_handle&) = delete;
    iconv_handle& operator=(const iconv_handle&) = delete;
    iconv_t get() const { return cd_; }

private:
    iconv_t cd_;
};

// Bytes that one refused UTF-8 sequence starting at `in` takes: the whole
// character when it is well formed (the code page just lacks it), otherwise
// only the bytes that could begin a character, so the text after a malformed
// byte survives ("x\xE4AB" loses the \xE4 and keeps "AB"). This is the
// "maximal subpart" rule of Unicode's U+FFFD substitution practice.
size_t utf8_refused_length(std::string_view in)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(in[i]); };
    const unsigned char lead = byte(0);
    size_t length = 0;
    unsigned char low = 0x80; // allowed range of the second byte
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;  // no overlong forms
        if (lead == 0xED) high = 0x9F; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F; // nothing above U+10FFFF
    } else {
        return 1; // ASCII the code page refused, a stray continuation or an invalid lead
    }
    size_t n = 1;
    while (n < length && n < in.size()) {
        const unsigned char c = byte(n);
        const bool fits = n == 1 ? (c >= low && c <= high) : (c >= 0x80 && c <= 0xBF);
        if (!fits)
            break;
        ++n;
    }
    return n;
}

// Converts in, replacing every input sequence the conversion refuses with
// `replacement`; `skip` tells how many input bytes one refused sequence at
// the given position takes (at least one).
template <typename Skip>
std::string convert(std::string_view in, const char* to, const char* from,
                    std::string_view replacement, Skip skip)
{
    iconv_handle cd(to, from);
    std::string out;
    out.reserve(in.size() * 2);
    char* src = const_cast<char*>(in.data());
    size_t src_left = in.size();
    char buffer[4096];
    while (src_left > 0) {
        char* dst = buffer;
        size_t dst_left = sizeof buffer;
        const size_t r = iconv(cd.get(), &src, &src_left, &dst, &dst_left);
        out.append(buffer, static_cast<size_t>(dst - buffer));
        if (r != static_cast<size_t>(-1))
            continue;
        if (errno == E2BIG)
            continue;
        // EILSEQ, or EINVAL for a sequence cut off at the end.
        const size_t n = std::clamp<size_t>(skip(std::string_view(src, src_left)), 1, src_left);
        out.append(replacement);
        src += n;
        src_left -= n;
        iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
    }
    return out;
}

} // namespace

std::string ansi_to_utf8(std::string_view bytes, const char* code_page)
{
    return convert(bytes, "UTF-8", code_page, "\xEF\xBF\xBD", [](std::string_view) { return size_t{1}; });
}

std::string utf8_to_ansi(std::string_view text, const char* code_page)
{
    return convert(text, code_page, "UTF-8", "?", utf8_refused_length);
}

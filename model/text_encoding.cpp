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

// Length of the UTF-8 sequence that starts with byte c (1 for a stray byte).
size_t utf8_sequence_length(unsigned char c)
{
    if (c >= 0xF0 && c < 0xF8) return 4;
    if (c >= 0xE0) return c < 0xF0 ? 3 : 1;
    if (c >= 0xC2) return 2;
    return 1;
}

// Converts in, replacing every input sequence the conversion refuses with
// `replacement`; `skip` tells how many input bytes one refused sequence takes.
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
        const size_t n = std::min(src_left, skip(static_cast<unsigned char>(*src)));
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
    return convert(bytes, "UTF-8", code_page, "\xEF\xBF\xBD", [](unsigned char) { return size_t{1}; });
}

std::string utf8_to_ansi(std::string_view text, const char* code_page)
{
    return convert(text, code_page, "UTF-8", "?", utf8_sequence_length);
}

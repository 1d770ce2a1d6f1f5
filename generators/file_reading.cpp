#include "file_reading.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

std::string error_text(int error)
{
    return std::generic_category().message(error);
}

bool read_up_to(std::FILE* f, uint64_t limit, std::vector<uint8_t>& out, std::string& error)
{
    constexpr size_t chunk = size_t(1) << 20;
    while (out.size() < limit) {
        const size_t want = size_t(std::min<uint64_t>(chunk, limit - out.size()));
        const size_t at = out.size();
        out.resize(at + want);
        const size_t got = std::fread(out.data() + at, 1, want, f);
        out.resize(at + got);
        if (got < want) {
            if (std::ferror(f)) {
                error = error_text(errno ? errno : EIO);
                return false;
            }
            break;
        }
    }
    return true;
}

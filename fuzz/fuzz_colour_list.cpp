// The binary colour-list reader (".cli"), as opening a colour list calls
// it on the file's bytes. A list it accepts fits in the input and writes
// back to the same leading bytes; a refused file yields no colours.
#include "colour_list_file.h"
#include "fuzz_support.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const colour_list_read r = read_cli_bytes(data, size);
    if (r.problem) {
        FUZZ_CHECK(r.colours.empty());
        FUZZ_CHECK(!r.problem->cn.empty() && !r.problem->en.empty());
        return 0;
    }
    FUZZ_CHECK(4 + r.colours.size() * 4 <= size);
    const std::vector<uint8_t> again = cli_bytes(r.colours);
    FUZZ_CHECK(again.size() <= size && std::memcmp(again.data(), data, again.size()) == 0);
    return 0;
}

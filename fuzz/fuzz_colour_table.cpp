// The colour-table reader (".txt"), as opening a colour list calls it on
// the file's text. Each colour it accepts took at least five bytes of the
// input, and the table written from them reads back the same.
#include "colour_list_file.h"
#include "fuzz_support.h"

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const colour_list_read r = read_colour_table(text);
    if (r.problem) {
        FUZZ_CHECK(r.colours.empty());
        FUZZ_CHECK(!r.problem->cn.empty() && !r.problem->en.empty());
        return 0;
    }
    FUZZ_CHECK(r.colours.size() * 5 <= size);
    for (const t_color& c : r.colours)
        FUZZ_CHECK(c.w == 0);
    const colour_list_read again = read_colour_table(colour_table_text(r.colours));
    FUZZ_CHECK(!again.problem && again.colours == r.colours);
    return 0;
}

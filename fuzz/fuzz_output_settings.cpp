// The live output side file ("dat/live_output.ini") as the program reads it
// when a project opens. Beyond not crashing: every problem names the file,
// every address kept is empty or a valid IPv4 address, a controller with a
// bad value is never left on, and what was read survives a write and a
// second read unchanged.
#include "fuzz_support.h"
#include "output_settings_file.h"

#include <algorithm>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string file = "dat/live_output.ini";
    const output_settings_read first = parse_output_settings(text, file, "en");
    for (const message& m : first.problems)
        FUZZ_CHECK(m.text.find(file) != std::string::npos);
    FUZZ_CHECK(first.settings.controllers.size() <= output_settings_max_controllers);
    for (const controller_output& o : first.settings.controllers) {
        FUZZ_CHECK(o.address.empty() || parse_ipv4(o.address).has_value());
        FUZZ_CHECK(o.start_universe >= e131_first_universe && o.start_universe <= e131_last_universe);
    }

    const output_settings_read again = parse_output_settings(encode_output_settings(first.settings), file, "en");
    FUZZ_CHECK(again.problems.empty());
    const size_t n = std::max(first.settings.controllers.size(), again.settings.controllers.size());
    for (size_t c = 0; c < n; ++c)
        FUZZ_CHECK(output_of(first.settings, c) == output_of(again.settings, c));
    return 0;
}

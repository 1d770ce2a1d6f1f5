// The bitmap reader, as the picture import calls it, on any bytes. It
// either names the problem or gives a picture of the size its header
// states, which our writer writes and the reader reads back unchanged.
#include "fuzz_support.h"

#include "bitmap_file.h"

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // Sides up to 256 keep each run short; the checks before the picture
    // is made are the same for any limit.
    const bmp_reading r = read_bmp(bytes, "fuzz.bmp", "en", 256);
    if (!r.bitmap) {
        FUZZ_CHECK(r.problem.text.find("fuzz.bmp") != std::string::npos);
        return 0;
    }
    const rgb_bitmap& b = *r.bitmap;
    FUZZ_CHECK(b.width >= 1 && b.width <= 256 && b.height >= 1 && b.height <= 256);
    FUZZ_CHECK(b.bgr.size() == size_t(b.width) * size_t(b.height) * 3);
    const bmp_reading again = read_bmp(encode_bmp(b), "again.bmp", "en", 256);
    FUZZ_CHECK(again.bitmap && again.bitmap->bgr == b.bgr);
    return 0;
}

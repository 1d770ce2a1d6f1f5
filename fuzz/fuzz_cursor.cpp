// Cursor files ("system/cur/12.cur", "cur/sadd.cur") as the drawing panel
// loads them.
#include "cursors.h"
#include "fuzz_qt_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ensure_application();
    if (const auto cursor = load_cursor_bytes(input_bytes(data, size))) {
        // The hot spot lies on the picture.
        const QPixmap picture = cursor->pixmap();
        const QPoint hot = cursor->hotSpot();
        FUZZ_CHECK(!picture.isNull());
        FUZZ_CHECK(hot.x() >= 0 && hot.y() >= 0);
        FUZZ_CHECK(hot.x() < picture.width() && hot.y() < picture.height());
    }
    return 0;
}

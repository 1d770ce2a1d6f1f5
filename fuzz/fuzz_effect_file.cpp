// The effect-file reader (".tol", ".qv"), as the import dialog calls it on
// a file's bytes, then every frame previewed and the whole file imported
// onto a small canvas in both channel views. An accepted file keeps only
// whole frames that lie inside the input; a refused one keeps nothing.
#include "effect_file.h"
#include "frame_store.h"
#include "fuzz_support.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const effect_file_read r = parse_effect_file(std::vector<uint8_t>(data, data + size));
    const effect_file& f = r.file;
    if (r.problem) {
        FUZZ_CHECK(f.bytes.empty() && f.frames == 0);
        FUZZ_CHECK(!r.problem->cn.empty() && !r.problem->en.empty());
        return 0;
    }
    FUZZ_CHECK(f.frames >= 1 && f.frames <= f.announced && f.H >= 1 && f.W >= 1);
    FUZZ_CHECK(f.bytes.size() == f.frame_offset(f.frames) && f.bytes.size() <= size);
    const effect_sliders s = openfile(f);
    FUZZ_CHECK(s.maximum == f.frames - 1 && s.end == s.maximum && s.start == 0);

    // Previews of the first and last frame and one beyond.
    for (const int32_t c : {1, f.frames, f.frames + 1}) {
        const pixel_image p = bofang(f, c);
        FUZZ_CHECK(c > f.frames ? p.width == 0 : (p.width == f.W && p.height == f.H));
    }

    // Import onto a canvas that differs from the picture in both directions.
    for (const uint8_t view : {rgb_view, w_view}) {
        project_document doc;
        doc.p_canvas.h = 3;
        doc.p_canvas.w = 5;
        doc.p_canvas.list_RGBWY_p = view;
        doc.ZTcolor_list.push_back(tcolor_list_class{});
        const effect_import_result result = squick_write_file(doc, f, "fuzz.tol", 1, f.frames);
        FUZZ_CHECK(!result.problem);
        FUZZ_CHECK(result.added == f.frames - 1);
        for (const frame& fr : doc.ZTcolor_list[0].ZTcolor) {
            FUZZ_CHECK(fr.size() == 15);
            for (const t_color& c : fr)
                FUZZ_CHECK(view == w_view ? (c.w == 0 || (c.r == 0 && c.g == 0 && c.b == 0)) : c.w == 0);
        }
    }
    return 0;
}

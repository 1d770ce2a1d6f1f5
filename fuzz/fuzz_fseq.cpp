// The FSEQ reader, as the import calls it on a file's bytes, then the first
// frames read and imported onto a small wired layout. A refused file is
// named in its message; an accepted one keeps its blocks inside the input,
// and an import either appends every chosen frame or, after a message,
// nothing.
#include "fseq_import.h"
#include "fuzz_support.h"

#include <algorithm>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Blocks of at most 4 MiB unpacked keep one run small.
    fseq_parse_result r = parse_fseq(std::vector<uint8_t>(data, data + size), uint64_t{4} << 20);
    if (!r.file) {
        FUZZ_CHECK(r.problem && !r.problem->cn.empty() && !r.problem->en.empty());
        return 0;
    }
    const fseq_file& f = *r.file;
    const fseq_header& h = f.header();
    FUZZ_CHECK(h.channel_data_offset <= size);
    FUZZ_CHECK(h.major == 1 || h.major == 2);
    const uint32_t frames = std::min<uint32_t>(h.frame_count, 16);
    std::vector<uint8_t> bytes;
    fseq_problem problem;
    if (f.frame_size() <= (uint64_t{1} << 20) && f.read_frames(0, frames, bytes, problem))
        FUZZ_CHECK(bytes.size() == frames * f.frame_size());

    // Three RGB pixels on a 3 x 2 grid, on two controllers; the second
    // controller's pixel is off the grid.
    project_document doc;
    doc.lg = "en";
    doc.Tcontroller.clear();
    doc.ZTcolor_list.assign(1, tcolor_list_class{});
    doc.ZTColor_n = 0;
    doc.Tcontroller_t.RGB_Class = 0;
    doc.p_canvas.w = 3;
    doc.p_canvas.h = 2;
    for (int c = 0; c < 2; ++c) {
        doc.Tcontroller.emplace_back(2, 10, 10, "KT-20");
        for (int p = 0; p < 2; ++p) {
            z_back_Tcontroller dot;
            dot.dot_t = {static_cast<float>(p + c), static_cast<float>(c * 5), 0.0f};
            doc.Tcontroller.back().portlist[static_cast<size_t>(p)].dot_cs.push_back(dot);
            doc.Tcontroller.back().portlist[static_cast<size_t>(p)].dot.push_back({});
        }
    }
    fseq_import_choice choice;
    choice.last = std::min<uint32_t>(h.frame_count, 16);
    const fseq_import_result result = import_fseq(doc, f, "fuzz.fseq", choice);
    const std::vector<frame>& added = doc.ZTcolor_list[0].ZTcolor;
    if (result.problem) {
        FUZZ_CHECK(added.empty() && result.added == 0);
        FUZZ_CHECK(result.problem->text.find("fuzz.fseq") != std::string::npos);
    } else {
        FUZZ_CHECK(added.size() == choice.last && result.added == static_cast<int32_t>(choice.last));
        for (const frame& fr : added)
            FUZZ_CHECK(fr.size() == 6);
    }
    return 0;
}

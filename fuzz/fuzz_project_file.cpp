// The project reader, as opening a project calls it, on a project file and
// its dat folder unpacked from one input (project_file_input.h). Whatever
// it reads must be a sound project: saving it and opening the saved files
// gives the same project again, whole. A "dat/save.journal" in the input
// (what an interrupted save leaves) goes to the journal reader, which may
// accept only names inside the project's folder.
#include "project_file_input.h"

#include "frame_store.h"
#include "p_back_dot.h"
#include "installation_check.h"
#include "project_file.h"

#include <cmath>
#include <optional>
#include <cstdio>
#include <cstdlib>
#include <string>

// A broken promise of the reader stops the run, so libFuzzer keeps the input.
#define PROJECT_CHECK(condition)                                                                     \
    do {                                                                                             \
        if (!(condition)) {                                                                          \
            std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", #condition, __FILE__, __LINE__); \
            std::abort();                                                                            \
        }                                                                                            \
    } while (0)

namespace {

// A canvas of at most 64 x 64 nodes keeps each run short; the counts the
// input gives are checked against its bytes whatever the canvas.
open_options fuzz_options()
{
    open_options o;
    o.max_canvas_side = 64;
    return o;
}

void check_journal(const std::string& text)
{
    std::string why;
    const std::optional<file_set_plan> plan = parse_save_journal(text, &why);
    if (!plan) {
        PROJECT_CHECK(!why.empty());
        return;
    }
    auto inside = [](const std::string& name) {
        if (name.empty() || name.front() == '/' || name.find('\0') != std::string::npos)
            return false;
        const std::string parts = "/" + name + "/";
        return parts.find("/../") == std::string::npos && parts.find("/./") == std::string::npos &&
               parts.find("//") == std::string::npos;
    };
    for (const file_set_plan::put& p : plan->puts)
        PROJECT_CHECK(inside(p.name) && (p.name.starts_with("dat/") || p.name.find('/') == std::string::npos));
    for (const std::string& name : plan->removes)
        PROJECT_CHECK(inside(name) && name.starts_with("dat/") && name.find('/', 4) == std::string::npos);
    // What the reader accepts, the writer writes back the same.
    PROJECT_CHECK(parse_save_journal(format_file_set_journal(*plan)) == plan);
}

void check_sound(const project_document& doc)
{
    // The remark keeps its line breaks, each as '\n'.
    PROJECT_CHECK(doc.Tcontroller_t.beiz.find('\r') == std::string::npos);
    PROJECT_CHECK(!doc.ZTcolor_list.empty());
    PROJECT_CHECK(doc.ZTColor_n == 0);
    PROJECT_CHECK(doc.TotalFrames == current_frame_count(doc));
    const size_t cells = canvas_cells(doc.p_canvas);
    for (const tcolor_list_class& effect : doc.ZTcolor_list)
        for (const frame& f : effect.ZTcolor)
            PROJECT_CHECK(f.size() == cells);
    PROJECT_CHECK(doc.z_pbackdot && doc.z_pbackdot->z_back_dot.dot.size() == cells);
    PROJECT_CHECK(doc.bmp_dat.empty() || doc.bmp_dat.size() == cells);
    for (size_t c = 0; c < doc.Tcontroller.size(); ++c) {
        const TController_Class& controller = doc.Tcontroller[c];
        PROJECT_CHECK(int64_t(controller.portlist.size()) == doc.Tcontroller_t.port_n);
        for (size_t p = 0; p < controller.portlist.size(); ++p) {
            const tcontroller_cc& port = controller.portlist[p];
            PROJECT_CHECK(port.dot.size() == port.dot_cs.size());
            for (size_t k = 0; k < port.dot_cs.size(); ++k) {
                const z_back_Tcontroller& d = port.dot_cs[k];
                PROJECT_CHECK(d.dot_t.x >= 0 && d.dot_t.x < doc.p_canvas.w);
                PROJECT_CHECK(d.dot_t.y >= 0 && d.dot_t.y < doc.p_canvas.h);
                PROJECT_CHECK((d.t_array == Tcontroll_pix{int32_t(c), int32_t(p), int32_t(k)}));
            }
        }
    }
}

} // namespace

// `veltorpix check` reads the same files without a grid and keeps dots off
// the canvas so that it can name them; its report must cope with whatever
// that leaves.
void check_as_installation(const project_bytes& files)
{
    project_document doc;
    doc.lg = "en";
    recording_message_sink messages;
    open_options o = fuzz_options();
    o.frames = false;
    o.grid = false;
    o.keep_off_canvas = true;
    if (open_project_bytes(doc, files, "fuzz.qv", nullptr, messages, o) == open_status::not_opened)
        return;
    const installation_report r = check_installation(doc);
    for (const wiring_fault& f : r.faults)
        PROJECT_CHECK(!f.text.empty() && !f.text_cn.empty());
    PROJECT_CHECK(!report_text(doc, r).empty());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const project_bytes files = unpack_project_input(std::string_view(reinterpret_cast<const char*>(data), size));
    if (const auto journal = files.dat.find("save.journal"); journal != files.dat.end())
        check_journal(journal->second);
    check_as_installation(files);
    recording_message_sink messages;
    project_document doc;
    doc.lg = "en";
    const open_status status = open_project_bytes(doc, files, "fuzz.qv", nullptr, messages, fuzz_options());
    // Every outcome but a whole project is explained.
    PROJECT_CHECK(status == open_status::opened || !messages.shown.empty());
    if (status == open_status::not_opened)
        return 0;
    check_sound(doc);

    if (check_project_for_saving(doc))
        return 0;
    const project_bytes saved = encode_project(doc);
    project_document again;
    recording_message_sink more;
    PROJECT_CHECK(open_project_bytes(again, saved, "fuzz.qv", nullptr, more, fuzz_options()) == open_status::opened);
    check_sound(again);
    const project_bytes resaved = encode_project(again);
    PROJECT_CHECK(resaved.text == saved.text);
    PROJECT_CHECK(resaved.dat == saved.dat);
    return 0;
}

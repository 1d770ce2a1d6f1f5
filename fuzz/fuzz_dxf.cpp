// The DXF reader and its placement, as the import calls them, on any bytes.
// Whatever the drawing, the reader either names the damage or gives lists
// whose chains the grid index traces exactly as the plain search does, and
// a placed project is sound: every dot on the canvas, every address right,
// no port beyond its size, and its own export reads back.
#include "fuzz_support.h"

#include "dxf_export.h"
#include "dxfclass.h"
#include "p_back_dot.h"

#include <string_view>

namespace {

// A canvas of at most 64 x 64 nodes keeps each run short; the reader and
// the tracing see the drawing whole whatever its extent.
constexpr int64_t fuzz_canvas_side = 64;

project_document parameters()
{
    project_document doc;
    doc.lg = "en";
    doc.p_canvas.w_width = 800;
    doc.p_canvas.w_height = 600;
    doc.p_canvas.jiange = 16;
    doc.p_canvas.cir_size = 8;
    doc.P_ic = {0, "WS2811", "", 16, 2};
    // KT-40: two ports of 6 dots, so labels for missing ports and full
    // ports both happen.
    doc.Tcontroller_t = {"KT-40", 3, 0, 2, 6, 6, "", 0, 0, 0};
    return doc;
}

void check_sound(const project_document& doc, const DXF_Class& reader)
{
    FUZZ_CHECK(doc.p_canvas.h >= 1 && doc.p_canvas.h <= fuzz_canvas_side);
    FUZZ_CHECK(doc.p_canvas.w >= 1 && doc.p_canvas.w <= fuzz_canvas_side);
    FUZZ_CHECK(doc.z_pbackdot);
    FUZZ_CHECK(doc.z_pbackdot->z_back_dot.dot_cs.size() == size_t(doc.p_canvas.h) * size_t(doc.p_canvas.w));
    FUZZ_CHECK(!doc.Tcontroller.empty());
    size_t dots = 0;
    for (size_t c = 0; c < doc.Tcontroller.size(); ++c) {
        const TController_Class& controller = doc.Tcontroller[c];
        FUZZ_CHECK(int64_t(controller.portlist.size()) == doc.Tcontroller_t.port_n);
        for (size_t p = 0; p < controller.portlist.size(); ++p) {
            const tcontroller_cc& port = controller.portlist[p];
            FUZZ_CHECK(port.dot.size() == port.dot_cs.size());
            FUZZ_CHECK(int64_t(port.dot_cs.size()) <= doc.Tcontroller_t.port_nmax_t);
            for (size_t k = 0; k < port.dot_cs.size(); ++k) {
                const z_back_Tcontroller& d = port.dot_cs[k];
                FUZZ_CHECK(d.dot_t.x >= 0 && d.dot_t.x < doc.p_canvas.w);
                FUZZ_CHECK(d.dot_t.y >= 0 && d.dot_t.y < doc.p_canvas.h);
                FUZZ_CHECK((d.t_array == Tcontroll_pix{int32_t(c), int32_t(p), int32_t(k)}));
                ++dots;
            }
        }
    }
    FUZZ_CHECK(dots == reader.summary().placed);
    FUZZ_CHECK(reader.summary().placed + reader.summary().unreached <= reader.summary().circles);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    DXF_Class reader;
    reader.max_side = fuzz_canvas_side;
    recording_message_sink messages;
    if (!reader.read(bytes, "fuzz.dxf", "en", messages)) {
        FUZZ_CHECK(messages.shown.size() == 1 && messages.shown[0].text.find("fuzz.dxf") != std::string::npos);
        return 0;
    }
    FUZZ_CHECK(messages.shown.empty());

    // The index against the plain search on the drawing as read (the plain
    // search is quadratic, so only on drawings of modest size).
    const double r = reader.d_cir.empty() ? 0.0 : reader.d_cir[0].r;
    if (reader.d_line.size() + reader.d_cir.size() <= 4000 && r > 0) {
        std::vector<chain_start> starts;
        for (const dxf_txt& t : reader.d_txt)
            starts.push_back({t.x, t.y});
        const chain_result fast = trace_chains(starts, reader.d_line, reader.d_cir, r);
        const chain_result plain = trace_chains_reference(starts, reader.d_line, reader.d_cir, r);
        FUZZ_CHECK(fast.circles == plain.circles);
        FUZZ_CHECK(fast.segments == plain.segments);
    }

    project_document doc = parameters();
    if (!reader.dxf_jiexi(doc, messages)) {
        FUZZ_CHECK(!messages.shown.empty());
        return 0;
    }
    check_sound(doc, reader);
    // Overlapping LEDs narrow the matching tolerance, never below r / 128.
    FUZZ_CHECK(reader.tolerance <= reader.CircuBanjing && reader.tolerance >= reader.CircuBanjing / 128);

    // What was placed exports as a drawing the reader takes again.
    DXF_Class again;
    recording_message_sink more;
    FUZZ_CHECK(again.read(encode_dxf(doc), "again.dxf", "en", more));
    FUZZ_CHECK(again.d_cir.size() <= reader.summary().placed);
    return 0;
}

// Interactive costs on a wired 1000 x 1000 canvas (KT-60, 1024 pixels per
// port, one region over everything: 1,000,000 dots on 123 controllers),
// driven through the same core calls the main window makes, with a view
// that records what would go to the graphics card (and the viewport's own
// count of what its paint hands to the buffers). Each gesture is measured
// together with the paint that follows it (FormPaint over a viewport with no
// context: the CPU side of the paint, without the driver).
//
// Baselines in the same run: a memcpy of the grid's vertex array, and a
// push_back of as many address records as there are dots.
//   ./build/bin/bench_interactive --benchmark_filter=.
#include "canvas.h"
#include "canvas_interaction.h"
#include "huge_pages.h"
#include "main_view_paint.h"
#include "region_fill.h"
#include "selection.h"
#include "zoom.h"

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

namespace {

constexpr int canvas_size = 1000;

// A view that keeps the bytes it was given, as an upload would copy them.
struct recording_view : dot_store_view {
    void updat_vabo_dot(const std::vector<z_back_array_class>& v) override
    {
        uploaded += v.size() * sizeof(z_back_array_class);
        dots.resize(v.size());
        std::memcpy(dots.data(), v.data(), v.size() * sizeof(z_back_array_class));
    }
    void updat_vabo_line(const std::vector<m_Tpoint>& p) override { uploaded += p.size() * sizeof(m_Tpoint); }
    void creat_vabo_sectline(const std::vector<m_Tpoint>& p, int) override
    {
        uploaded += p.size() * sizeof(m_Tpoint);
    }
    void updat_vabo_selectline(const std::vector<m_Tpoint>& p) override
    {
        uploaded += p.size() * sizeof(m_Tpoint);
    }
    void updat_text(const rgb_bitmap*, const std::vector<float>& q) override { uploaded += q.size() * 4; }

    size_t uploaded = 0;
    std::vector<z_back_array_class> dots;
};

// Resident memory of this process in bytes.
double resident_bytes()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

// A new size x size project pushing to `view`, with the New-project
// dialog's parameters: spacing 16, centred in a 1200 x 900 panel.
void new_project(project_document& doc, int size, dot_store_view* view, message_sink& messages)
{
    set_canvas_defaults(doc.p_canvas, 1200, 900);
    doc.p_canvas.h = size;
    doc.p_canvas.w = size;
    doc.p_canvas.jiange = 16.0f;
    doc.p_canvas.cir_size = 8;
    doc.Tcontroller_t = {"KT-60", 5, 0, 8, 1024, 1024, "", 0, 0, 0};
    new_canvas(doc, view, nullptr, messages);
}

float node_x(const project_document& doc, int column)
{
    return doc.p_canvas.left_top.x + static_cast<float>(column) * doc.p_canvas.jiange;
}
float node_y(const project_document& doc, int row)
{
    return doc.p_canvas.left_top.y + static_cast<float>(row) * doc.p_canvas.jiange;
}

// The region tool's two clicks over the whole canvas, as the window sends
// them: the first just before node (0, 0), the second past the last node.
void wire_everything(project_document& doc, tool_state& tools)
{
    choose_region_tool(doc, tools, 1);
    const float before = -doc.p_canvas.jiange / 2.0f;
    mouse_down(doc, tools, mouse_button::left, doc.p_canvas.left_top.x + before, doc.p_canvas.left_top.y + before);
    const float past = static_cast<float>(doc.p_canvas.w) * doc.p_canvas.jiange;
    mouse_down(doc, tools, mouse_button::left, doc.p_canvas.left_top.x + past, doc.p_canvas.left_top.y + past);
}

// What the window does after a gesture that changed the wiring: the
// controller tree's texts, the general page's colour copy when it shows.
void window_after_wiring(project_document& doc, view_copies& copies, int page)
{
    benchmark::DoNotOptimize(controller_tree_full(doc.Tcontroller));
    if (page == 2)
        tcontroller_to_color(doc, copies);
}

struct fixture {
    recording_view view;
    project_document doc;
    tool_state tools;
    view_copies copies;
    std::unique_ptr<M_opengl> gl = std::make_unique<M_opengl>(nullptr, QString());
    recording_message_sink messages;

    fixture()
    {
        new_project(doc, canvas_size, &view, messages);
        wire_everything(doc, tools);
        doc.tree_chang_bool = false;
        // The paints' work arrays reach their size once, as in the window.
        tcontroller_to_color(doc, copies);
        for (int page = 0; page < 3; ++page)
            paint(page);
    }
    // Pages 0-2; 3 is the general page while an effect plays (its colour
    // copy is drawn).
    void paint(int page)
    {
        const paint_state s{std::min(page, 2), 1200, 900, page == 3, false};
        FormPaint(doc, tools, copies, *gl, s, messages);
    }
};

fixture& wired()
{
    static fixture f;
    return f;
}

// Bytes for the vertex buffers: the grid store's pushes and the paint's.
size_t uploaded(const fixture& f)
{
    return f.view.uploaded + f.gl->uploaded_bytes();
}

void report(benchmark::State& state, size_t uploaded_before, const fixture& f)
{
    state.counters["uploaded_MB_per_step"] =
        benchmark::Counter(static_cast<double>(uploaded(f) - uploaded_before) / 1e6,
                           benchmark::Counter::kAvgIterations);
}

// --- baselines ------------------------------------------------------------

void BM_baseline_memcpy_vertices(benchmark::State& state)
{
    const size_t n = static_cast<size_t>(canvas_size) * canvas_size;
    std::vector<z_back_array_class> a(n), b(n);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), n * sizeof(z_back_array_class));
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
}

void BM_baseline_push_back_addresses(benchmark::State& state)
{
    const size_t n = static_cast<size_t>(canvas_size) * canvas_size;
    for (auto _ : state) {
        std::vector<Tcontroll_pix> list;
        for (size_t i = 0; i < n; ++i)
            list.push_back({static_cast<int32_t>(i >> 13), static_cast<int32_t>((i >> 10) & 7),
                            static_cast<int32_t>(i & 1023)});
        benchmark::DoNotOptimize(list.data());
    }
}

// Fresh memory: 100 MB taken from the system and written once, one byte per
// 4 KiB page; what first touches of new lists cost on this machine.
void BM_baseline_fresh_100MB(benchmark::State& state)
{
    const size_t n = size_t{100} << 20;
    for (auto _ : state) {
        auto* p = static_cast<char*>(std::malloc(n)); // above the mmap threshold: new pages each time
        for (size_t i = 0; i < n; i += 4096)
            p[i] = 1;
        benchmark::DoNotOptimize(p);
        std::free(p);
    }
}

// --- fill -----------------------------------------------------------------

// The region fill of a whole size x size canvas with what the window does
// after it: the controller tree, the colour copy and one paint.
void BM_fill(benchmark::State& state)
{
    const int size = static_cast<int>(state.range(0));
    recording_message_sink messages;
    M_opengl gl(nullptr, QString());
    for (auto _ : state) {
        state.PauseTiming();
        auto f = std::make_unique<recording_view>();
        project_document doc;
        tool_state tools;
        view_copies copies;
        new_project(doc, size, f.get(), messages);
        state.ResumeTiming();
        wire_everything(doc, tools);
        window_after_wiring(doc, copies, 2);
        FormPaint(doc, tools, copies, gl, {0, 1200, 900, false, false}, messages);
        state.PauseTiming();
        doc = project_document{};
        tools = tool_state{};
        copies = view_copies{};
        state.ResumeTiming();
    }
    state.counters["nodes"] = static_cast<double>(size) * size;
}

// The same fill split into its steps, each with its time and the page
// faults it takes (fresh memory is paid for by the page on first touch,
// which on a virtual machine can cost more than the work itself).
void BM_fill_phases(benchmark::State& state)
{
    const int size = static_cast<int>(state.range(0));
    recording_message_sink messages;
    M_opengl gl(nullptr, QString());
    auto now = [] { return std::chrono::steady_clock::now(); };
    auto faults = [] {
        rusage u{};
        getrusage(RUSAGE_SELF, &u);
        return u.ru_minflt;
    };
    double t[4] = {};
    long fl[4] = {};
    for (auto _ : state) {
        state.PauseTiming();
        auto f = std::make_unique<recording_view>();
        project_document doc;
        tool_state tools;
        view_copies copies;
        new_project(doc, size, f.get(), messages);
        state.ResumeTiming();
        auto at = now();
        long fault_at = faults();
        auto step_done = [&](int i) {
            const auto to = now();
            const long fault_to = faults();
            t[i] += std::chrono::duration<double>(to - at).count();
            fl[i] += fault_to - fault_at;
            at = to;
            fault_at = fault_to;
        };
        wire_everything(doc, tools);
        step_done(0);
        benchmark::DoNotOptimize(controller_tree_full(doc.Tcontroller));
        step_done(1);
        tcontroller_to_color(doc, copies);
        step_done(2);
        FormPaint(doc, tools, copies, gl, {0, 1200, 900, false, false}, messages);
        step_done(3);
        state.PauseTiming();
        doc = project_document{};
        tools = tool_state{};
        copies = view_copies{};
        state.ResumeTiming();
    }
    const char* names[4] = {"wire_ms", "tree_ms", "colour_ms", "paint_ms"};
    const char* fnames[4] = {"wire_faults", "tree_faults", "colour_faults", "paint_faults"};
    for (int i = 0; i < 4; ++i) {
        state.counters[names[i]] = t[i] * 1000 / static_cast<double>(state.iterations());
        state.counters[fnames[i]] = static_cast<double>(fl[i]) / static_cast<double>(state.iterations());
    }
}

// --- pan and zoom ---------------------------------------------------------

void BM_pan_step(benchmark::State& state)
{
    const int page = static_cast<int>(state.range(0));
    fixture& f = wired();
    clear_tool_state(f.doc, f.tools);
    if (page >= 2)
        tcontroller_to_color(f.doc, f.copies);
    const gesture_context context{std::min(page, 2), false};
    mouse_down(f.doc, f.tools, mouse_button::middle, 600, 450, context);
    float x = 600;
    int step = 0;
    const size_t before = uploaded(f);
    for (auto _ : state) {
        x += (step++ & 1) ? -1.0f : 1.0f;
        mouse_move(f.doc, f.tools, x, 450, context);
        f.paint(page);
    }
    report(state, before, f);
    mouse_up(f.doc, f.tools, mouse_button::middle, x, 450);
}

// The wheel: in and out alternately about the same point (zoom_at).
void BM_zoom_step(benchmark::State& state)
{
    const int page = static_cast<int>(state.range(0));
    fixture& f = wired();
    clear_tool_state(f.doc, f.tools);
    if (page >= 2)
        tcontroller_to_color(f.doc, f.copies);
    bool in = true;
    const size_t before = uploaded(f);
    for (auto _ : state) {
        in ? fangda(f.doc, f.tools, 600, 450) : suoxiao(f.doc, f.tools, 600, 450);
        in = !in;
        f.paint(page);
    }
    if (!in)
        suoxiao(f.doc, f.tools, 600, 450);
    report(state, before, f);
}

// --- clicks, selection, move, delete --------------------------------------

// The select tool's click on one wired dot, then the click that ends the
// selection (two window events per iteration).
void BM_click_select_dot(benchmark::State& state)
{
    fixture& f = wired();
    project_document& doc = f.doc;
    tool_state& tools = f.tools;
    choose_select_tool(doc, tools, 1);
    const size_t before = uploaded(f);
    for (auto _ : state) {
        mouse_down(doc, tools, mouse_button::left, node_x(doc, 10), node_y(doc, 10));
        f.paint(0);
        mouse_down(doc, tools, mouse_button::left, node_x(doc, 12) + 5.0f, node_y(doc, 10));
        f.paint(0);
    }
    report(state, before, f);
    mouse_down(doc, tools, mouse_button::right, 600, 450);
}

// A rubber band over rows x columns dots: press, one drag step, release
// click; each event with its paint.
void band(fixture& f, int row, int column, int rows, int columns)
{
    project_document& doc = f.doc;
    tool_state& tools = f.tools;
    const float half = doc.p_canvas.jiange / 2.0f;
    mouse_down(doc, tools, mouse_button::left, node_x(doc, column) - half, node_y(doc, row) - half);
    f.paint(0);
    mouse_move(doc, tools, node_x(doc, column + columns) - half, node_y(doc, row + rows) - half);
    f.paint(0);
    mouse_down(doc, tools, mouse_button::left, node_x(doc, column + columns - 1) + half,
               node_y(doc, row + rows - 1) + half);
    f.paint(0);
}

void BM_rubber_band_8_dots(benchmark::State& state)
{
    fixture& f = wired();
    choose_select_tool(f.doc, f.tools, 1);
    const size_t before = uploaded(f);
    for (auto _ : state) {
        band(f, 20, 20, 2, 4);
        if (f.doc.select_dot.size() != 8)
            state.SkipWithError("the band did not select 8 dots");
    }
    report(state, before, f);
    mouse_down(f.doc, f.tools, mouse_button::right, 600, 450);
}

// Moving 8 selected dots one node to the right and back: press on the
// selection, one drag step, drop click (events with their paints).
void BM_move_8_dots(benchmark::State& state)
{
    fixture& f = wired();
    project_document& doc = f.doc;
    tool_state& tools = f.tools;
    choose_select_tool(doc, tools, 1);
    // An empty column to move into and out of.
    band(f, 30, 41, 2, 1);
    delete_selection(doc, tools, f.messages);
    band(f, 30, 37, 2, 4);
    int direction = 1;
    const size_t before = uploaded(f);
    for (auto _ : state) {
        const int from = direction > 0 ? 37 : 38;
        const float x = node_x(doc, from), y = node_y(doc, 30);
        const float to = x + static_cast<float>(direction) * doc.p_canvas.jiange;
        mouse_down(doc, tools, mouse_button::left, x, y);
        f.paint(0);
        mouse_move(doc, tools, to, y);
        f.paint(0);
        mouse_down(doc, tools, mouse_button::left, to, y);
        f.paint(0);
        direction = -direction;
    }
    report(state, before, f);
    mouse_down(doc, tools, mouse_button::right, 600, 450);
}

// Deleting 48 dots (4 rows x 12 columns) chosen by a rubber band; every
// iteration deletes a fresh block further down the canvas.
void BM_delete_48_dots(benchmark::State& state)
{
    fixture& f = wired();
    project_document& doc = f.doc;
    tool_state& tools = f.tools;
    choose_select_tool(doc, tools, 1);
    int row = 100;
    auto delete_band = [&] {
        if (delete_selection(doc, tools, f.messages))
            doc.tree_chang_bool = true;
        window_after_wiring(doc, f.copies, 0);
        f.paint(0);
    };
    // The first delete after the fill also puts every cell's own marks back
    // as a rebuild leaves them: reported on its own.
    band(f, row, 100, 4, 12);
    row += 5;
    const auto first_start = std::chrono::steady_clock::now();
    delete_band();
    const double first_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - first_start).count();
    const size_t before = uploaded(f);
    for (auto _ : state) {
        state.PauseTiming();
        band(f, row, 100, 4, 12);
        row += 5;
        state.ResumeTiming();
        delete_band();
    }
    report(state, before, f);
    state.counters["first_delete_ms"] = first_ms;
}

// --- memory ---------------------------------------------------------------

// Resident memory of the empty canvas, of the wired one, and after the
// project was replaced by a small one (New).
void BM_memory(benchmark::State& state)
{
    const int size = static_cast<int>(state.range(0));
    recording_message_sink messages;
    M_opengl gl(nullptr, QString());
    double empty = 0, wired_rss = 0, after_new = 0, start = 0;
    for (auto _ : state) {
        malloc_trim(0);
        start = resident_bytes();
        auto view = std::make_unique<recording_view>();
        project_document doc;
        tool_state tools;
        view_copies copies;
        new_project(doc, size, view.get(), messages);
        empty = resident_bytes();
        wire_everything(doc, tools);
        window_after_wiring(doc, copies, 2);
        FormPaint(doc, tools, copies, gl, {0, 1200, 900, false, false}, messages);
        wired_rss = resident_bytes();
        // New with a small canvas, as the window does it.
        reset_tools(tools);
        release_view_copies(copies);
        new_project(doc, 16, view.get(), messages);
        gl.reset(); // the window's chs_widgets
        // The view's copy stands for the driver's buffer, which the new
        // grid's buffer replaces.
        std::vector<z_back_array_class>().swap(view->dots);
        after_new = resident_bytes();
    }
    const double dots = static_cast<double>(size) * size;
    state.counters["empty_canvas_MB"] = (empty - start) / 1e6;
    state.counters["wired_MB"] = (wired_rss - start) / 1e6;
    state.counters["bytes_per_wired_dot"] = (wired_rss - empty) / dots;
    state.counters["after_new_MB"] = (after_new - start) / 1e6;
}

} // namespace

BENCHMARK(BM_baseline_memcpy_vertices)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_baseline_push_back_addresses)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_baseline_fresh_100MB)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_memory)->Arg(1000)->Arg(2048)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_fill)->Arg(1000)->Arg(2048)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_fill_phases)->Arg(1000)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_pan_step)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_zoom_step)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_click_select_dot)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_rubber_band_8_dots)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_move_8_dots)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_delete_48_dots)->Iterations(10)->Unit(benchmark::kMillisecond);

// As the program does (app/main.cpp): the heap shaped for huge pages.
int main(int argc, char** argv)
{
    shape_heap_for_large_projects();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

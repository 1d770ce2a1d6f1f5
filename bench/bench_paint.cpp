// One paint of the design and general pages for a fully wired 256 x 256
// layout (65 536 dots over 8 controllers of 8 ports), against a baseline
// paint of an empty project in the same run. Needs a display with OpenGL:
//   xvfb-run -a -s "-screen 0 1280x1024x24" ./build/bin/bench_paint
#include "canvas.h"
#include "gl_panel.h"
#include "main_view_paint.h"

#include <QApplication>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QSurfaceFormat>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

gl_panel* panel = nullptr;

project_document wired_layout(int size)
{
    project_document doc;
    set_canvas_defaults(doc.p_canvas, 1024, 1024);
    doc.p_canvas.h = doc.p_canvas.w = size;
    doc.p_canvas.jiange = 4;
    doc.p_canvas.cir_size = 3;
    doc.Tcontroller_t = {"KT-60", 5, 0, 8, 1024, 1024, "", 0, 0, 0};
    recording_message_sink messages;
    new_canvas(doc, &panel->viewport(), nullptr, messages);
    Tp_back_dot& store = *doc.z_pbackdot;
    for (int r = 0; r < size; ++r) {
        for (int c = 0; c < size; ++c) {
            z_back_Tcontroller cell = store.get_arrayback_dot_cs(r, c, {});
            cell.t_array_dot = std::make_shared<address_list>(1, no_address);
            if (!doc.Tcontroller[size_t(doc.Tcontroller_t.d_point)].item(cell)) {
                store.add_tcontroller(doc);
                doc.Tcontroller.back().item(cell);
            }
            cell.t_array = cell.t_array_dot->back();
            cell.has_cir = true;
            cell.layer = 1;
            store.set_item(r, c, cell);
        }
    }
    panel->makeCurrent();
    panel->viewport().creat_vabo_dot(store.z_back_dot.dot);
    panel->viewport().creat_vabo_line(store.z_back_line);
    return doc;
}

void paint(benchmark::State& state, const project_document& doc, int page)
{
    const tool_state tools;
    view_copies copies;
    recording_message_sink messages;
    panel->makeCurrent();
    auto* f = QOpenGLContext::currentContext()->functions();
    const paint_state s{page, panel->width(), panel->height(), false, false};
    for (auto _ : state) {
        panel->viewport().begin_paint();
        FormPaint(doc, tools, copies, panel->viewport(), s, messages);
        f->glFinish();
    }
    if (!messages.shown.empty())
        state.SkipWithError("the paint failed");
}

void BM_paint_empty_project(benchmark::State& state)
{
    project_document doc;
    paint(state, doc, 0);
}

void BM_paint_wired_256_design(benchmark::State& state)
{
    project_document doc = wired_layout(256);
    state.counters["dots"] = 65536;
    paint(state, doc, 0);
}

void BM_paint_wired_256_general(benchmark::State& state)
{
    project_document doc = wired_layout(256);
    paint(state, doc, 2);
}

void BM_paint_wired_256_edit(benchmark::State& state)
{
    project_document doc = wired_layout(256);
    paint(state, doc, 1);
}

} // namespace

BENCHMARK(BM_paint_empty_project)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_paint_wired_256_design)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_paint_wired_256_general)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_paint_wired_256_edit)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QSurfaceFormat::setDefaultFormat(gl_panel::surface_format());
    QApplication app(argc, argv);
    gl_panel view(QCoreApplication::applicationDirPath() + "/system");
    view.resize(1024, 1024);
    view.show();
    QApplication::processEvents();
    view.grabFramebuffer(); // the context and the shader program exist from here on
    panel = &view;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

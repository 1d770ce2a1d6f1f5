// DXF import: the reader on the layouts real writers use, the placement's
// rules (canvas, labels, duplicates, chains, controllers, truncation), the
// refusals that leave the project as it was, and the chain tracing's grid
// index against the plain search.
#include "test_dxf_support.h"

#include <gmock/gmock.h>

#include <cmath>
#include <functional>
#include <random>

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

std::string chain_drawing()
{
    dxf_text d;
    d.begin();
    labelled_chain(d, "C1-P1", {8, 6}, {{10, 6}, {11, 6}, {12, 5}});
    return d.end();
}

} // namespace

TEST(DxfLabels, ControllerAndPortNumbers)
{
    struct row {
        const char* text;
        int c, p;
    };
    const row rows[] = {
        {"C12-P3", 12, 3},   {"c2-p5", 2, 5},      {"C1-P2  ", 1, 2},  {" C 7 - P 4", 7, 4},
        {"xC3-P4", 3, 4},    {"C1", -1, -1},       {"P3", -1, 3},      {"C-P1", -1, 1},
        {"C1-P", 1, -1},     {"C1-P2x", 1, -1},    {"Facade plan", -1, -1},
        {"C1-2-P2", -1, 2},  {"C99999999999-P1", -1, 1}, {"", -1, -1}, {"控制器C4-P2", 4, 2},
    };
    for (const row& r : rows) {
        const label_numbers n = parse_label(r.text);
        EXPECT_EQ(n.c, r.c) << r.text;
        EXPECT_EQ(n.p, r.p) << r.text;
    }
}

TEST(DxfLabels, MtextFormattingIsDropped)
{
    const std::pair<const char*, const char*> rows[] = {
        {"\\A1;C1-P2", "C1-P2"},
        {"{\\fArial|b0|i0|c134;C1-P2}", "C1-P2"},
        {"{\\C1;\\H2.5x;C3-P1}", "C3-P1"},
        {"C1-P2\\P", "C1-P2 "},
        {"\\U+4E2DC1-P1", "中C1-P1"},
        {"a\\\\b\\{c\\}", "a\\b{c}"},
        {"\\S1^2;", "1/2"},
        {"\\Lunder\\l", "under"},
        {"trailing \\", "trailing \\"},
    };
    for (const auto& [in, plain] : rows)
        EXPECT_EQ(mtext_plain(in), plain) << in;
}

TEST(DxfReading, PaddingAndLineEndsReadAlike)
{
    std::vector<std::string> forms;
    for (bool padded : {true, false})
        for (const char* eol : {"\r\n", "\n"}) {
            dxf_text d;
            d.padded = padded;
            d.eol = eol;
            d.begin();
            labelled_chain(d, "C1-P1", {0.5, 3}, {{2, 3}, {3, 3.5}});
            d.text(9, 9, "{\\fArial;C2-P1}", "MTEXT");
            d.polyline({{1, 1}, {2, 2}, {4, 1}});
            forms.push_back(d.end());
        }
    // A byte-order mark and blank lines where a group code belongs.
    forms.push_back("\xEF\xBB\xBF" + forms[1]);
    forms.push_back("\n\n" + forms[3]);

    std::vector<std::tuple<size_t, size_t, size_t>> counts;
    for (const std::string& f : forms) {
        DXF_Class r;
        recording_message_sink m;
        ASSERT_TRUE(r.read(f, "form.dxf", "en", m)) << (m.shown.empty() ? "" : m.shown[0].text);
        counts.emplace_back(r.d_line.size(), r.d_cir.size(), r.d_txt.size());
        ASSERT_EQ(r.d_txt.size(), 2u);
        EXPECT_EQ(r.d_txt[0].txt, "C1-P1");
        EXPECT_EQ(r.d_txt[1].txt, "C2-P1");
        EXPECT_EQ(r.d_txt[1].c, 2);
        EXPECT_DOUBLE_EQ(r.d_cir[1].y, 3.5);
        EXPECT_DOUBLE_EQ(r.d_cir[1].r, 0.5);
        // The polyline's vertices as two segments.
        EXPECT_DOUBLE_EQ(r.d_line.back().x1, 2);
        EXPECT_DOUBLE_EQ(r.d_line.back().x2, 4);
    }
    for (const auto& c : counts)
        EXPECT_EQ(c, std::make_tuple(size_t(4), size_t(2), size_t(2)));
}

TEST(DxfReading, EntitiesAsTheyAreRead)
{
    dxf_text d;
    // A TEXT in a block definition counts as a label; other block
    // content does not.
    d.pair(0, "SECTION");
    d.pair(2, "BLOCKS");
    d.pair(0, "BLOCK");
    d.pair(2, "B1");
    d.text(1, 2, "C9-P1");
    d.circle(40, 40);
    d.pair(0, "ENDBLK");
    d.pair(0, "ENDSEC");
    d.begin();
    d.lwpolyline({{0, 0}, {1, 0}, {1, 1}, {0, 1}}, true); // four vertices, closed: three segments
    d.circle(0, 0);                                       // an LED at the origin is an LED
    d.line(0, 0, 0, 0);                                   // and a line there a line
    d.circle(5, 0, 0.75);
    // A circle without its centre is nothing.
    d.pair(0, "CIRCLE");
    d.pair(8, "0");
    d.pair(40, "0.5");
    // An ellipse is an LED at its centre.
    d.pair(0, "ELLIPSE");
    d.pair(10, "7");
    d.pair(20, "8");
    d.pair(30, "0");
    d.pair(11, "0.6");
    d.pair(21, "0");
    d.pair(31, "0");
    d.pair(40, "0.5");
    // A mirrored circle (extrusion 0, 0, -1) keeps its x negated.
    d.pair(0, "CIRCLE");
    d.pair(10, "-3");
    d.pair(20, "1");
    d.pair(40, "0.5");
    d.pair(210, "0");
    d.pair(220, "0");
    d.pair(230, "-1");
    // A comment, widths between polyline vertices, a 3D mesh that is
    // not wiring.
    d.pair(999, "comment with 10 and CIRCLE");
    d.pair(0, "LWPOLYLINE");
    d.pair(90, "2");
    d.pair(10, "20");
    d.pair(20, "20");
    d.pair(40, "0.1");
    d.pair(41, "0.1");
    d.pair(10, "21");
    d.pair(20, "20");
    d.pair(0, "POLYLINE");
    d.pair(70, "16");
    d.pair(0, "VERTEX");
    d.pair(10, "50");
    d.pair(20, "50");
    d.pair(0, "VERTEX");
    d.pair(10, "51");
    d.pair(20, "51");
    d.pair(0, "SEQEND");
    d.pair(0, "TEXT");
    d.pair(10, "3");
    d.pair(20, "4");
    d.pair(1, "C1-P2");
    const std::string text = d.end() + "  0\r\nCIRCLE\r\n 10\r\n99\r\n"; // after the end: not read

    DXF_Class r;
    recording_message_sink m;
    ASSERT_TRUE(r.read(text, "entities.dxf", "en", m));
    ASSERT_EQ(r.d_line.size(), 5u);
    EXPECT_DOUBLE_EQ(r.d_line[2].x2, 0);
    EXPECT_DOUBLE_EQ(r.d_line[2].y2, 1);
    EXPECT_DOUBLE_EQ(r.d_line[3].x2, 0);
    EXPECT_DOUBLE_EQ(r.d_line[4].x1, 20);
    EXPECT_DOUBLE_EQ(r.d_line[4].x2, 21);
    ASSERT_EQ(r.d_cir.size(), 4u);
    EXPECT_DOUBLE_EQ(r.d_cir[0].x, 0);
    EXPECT_DOUBLE_EQ(r.d_cir[0].y, 0);
    EXPECT_DOUBLE_EQ(r.d_cir[1].x, 5);
    EXPECT_DOUBLE_EQ(r.d_cir[1].r, 0.75);
    EXPECT_DOUBLE_EQ(r.d_cir[2].x, 7);
    EXPECT_DOUBLE_EQ(r.d_cir[2].y, 8);
    EXPECT_DOUBLE_EQ(r.d_cir[2].r, 0.6); // an ellipse: its major radius
    EXPECT_DOUBLE_EQ(r.d_cir[3].x, 3);
    EXPECT_EQ(r.Is_ELLIPSE, 1);
    EXPECT_DOUBLE_EQ(r.ELLIPSE_11, 0.6);
    ASSERT_EQ(r.d_txt.size(), 2u);
    EXPECT_EQ(r.d_txt[0].txt, "C9-P1");
    EXPECT_EQ(r.d_txt[1].txt, "C1-P2");
    EXPECT_DOUBLE_EQ(r.d_txt[1].x, 3);
}

TEST(DxfReading, GbkLabelsBecomeUtf8)
{
    dxf_text d;
    d.begin();
    d.text(0, 0, "\xBF\xD8\xD6\xC6" "C3-P2"); // 控制 in GBK
    DXF_Class r;
    recording_message_sink m;
    ASSERT_TRUE(r.read(d.end(), "gbk.dxf", "en", m));
    EXPECT_EQ(r.d_txt[0].txt, "控制C3-P2");
    EXPECT_EQ(r.d_txt[0].c, 3);
}

TEST(DxfReading, DamageIsNamedWithFileAndLine)
{
    struct row {
        std::string text;
        std::string expect;
    };
    const std::vector<row> rows = {
        {"  0\r\nSECTION\r\n  2\r\nENTITIES\r\n  0\r\nCIRCLE\r\n 10\r\n1,5\r\n 20\r\n2\r\n", "line 8: \"1,5\" is not a number"},
        {"  0\r\nSECTION\r\n  2\r\nENTITIES\r\n  0\r\nLINE\r\n 10\r\n1e999\r\n", "line 8: \"1e999\" is not a number"},
        {"  0\r\nSECTION\r\n  2\r\nENTITIES\r\n  0\r\nCIRCLE\r\n 10\r\nnan\r\n", "line 8: \"nan\" is not a number"},
        {"  0\r\nSECTION\r\nx2\r\nENTITIES\r\n", "line 3: the group code \"x2\" is not a whole number"},
        {"  0\r\nSECTION\r\n  2\r\nENTITIES\r\n  0\r\nLWPOLYLINE\r\n 90\r\nfour\r\n", "line 8: \"four\" is not a number"},
        {"  0\r\nSECTION\r\n  2\r\nENTITIES\r\n  0\r\nCIRCLE\r\n 10\r\n", "ends after the group code on line 7"},
        {"  0\r\nSECTION\r\n  2\r\nENTITIES\r\n  0\r\nCIRCLE\r\n 10\r\n1\r\n", "its entity section does not end"},
        {"AutoCAD Binary DXF\r\n\x1a", "binary DXF"},
        {"BM\x36\x00\x00\x00", "the group code \"BM6\" is not a whole number"},
    };
    for (const row& r : rows) {
        DXF_Class reader;
        recording_message_sink m;
        EXPECT_FALSE(reader.read(r.text, "plan.dxf", "en", m)) << r.expect;
        ASSERT_EQ(m.shown.size(), 1u) << r.expect;
        EXPECT_THAT(m.shown[0].text, HasSubstr("plan.dxf")) << r.expect;
        EXPECT_THAT(m.shown[0].text, HasSubstr(r.expect));
    }
    // In Chinese too.
    DXF_Class reader;
    recording_message_sink m;
    EXPECT_FALSE(reader.read(rows[0].text, "plan.dxf", "cn", m));
    EXPECT_EQ(m.shown.at(0).caption, "提示");
    EXPECT_THAT(m.shown.at(0).text, HasSubstr("第 8 行"));
}

TEST(DxfImport, RefusalsLeaveTheProjectAsItWas)
{
    scratch_folder folder;
    // A project is open: the import must not disturb it when it fails.
    const auto live = [] {
        project_document doc = random_project(7);
        doc.P_ic = {0, "WS2811", "", 16, 2};
        doc.lg = "en";
        return doc;
    };
    struct row {
        std::string name, bytes;
        int model;
        std::string expect;
    };
    dxf_text small;
    small.begin().circle(1, 1, 0.1).circle(2, 1, 0.1);
    dxf_text wide;
    wide.begin();
    for (int x = 0; x < 10; ++x)
        wide.circle(x, 0, 0.5);
    wide.circle(2100, 0, 0.5);
    dxf_text kt20;
    kt20.begin();
    for (int x = 0; x < 30; ++x)
        kt20.circle(x + 1, 1).circle(x + 1, 20);
    const std::vector<row> rows = {
        {"bad.dxf", "  0\r\nSECTION\r\n  2\r\nENTITIES\r\n  0\r\nCIRCLE\r\n 10\r\nabc\r\n", 2, "bad.dxf, line 8"},
        {"small.dxf", small.end(), 2, "the diameter of the circle in .dxf file is < 1.0,please change it as >=1.0"},
        {"empty.dxf", dxf_text().begin().end(), 2, "holds no circles"},
        {"wide.dxf", wide.end(), 2, "2101 columns (1 drawing units per grid node)"},
        {"kt20.dxf", kt20.end(), 1, "A single controller holds fewer than 512 pixels"},
    };
    for (const row& r : rows) {
        write_file(folder.path / r.name, r.bytes);
        project_document doc = live();
        const layout before = layout_of(doc);
        recording_message_sink m;
        const import_outcome o = import_project(doc, import_kind::dxf, import_values((folder.path / r.name).string(), r.model),
                                                nullptr, m);
        EXPECT_FALSE(o.imported) << r.name;
        ASSERT_EQ(m.shown.size(), 1u) << r.name;
        EXPECT_THAT(m.shown[0].text, HasSubstr(r.expect)) << r.name;
        EXPECT_EQ(layout_of(doc), before) << r.name;
        EXPECT_EQ(doc.p_canvas.h, live().p_canvas.h) << r.name;
        EXPECT_EQ(doc.Tcontroller_t.beiz, live().Tcontroller_t.beiz) << r.name;
    }
}

TEST(DxfImport, FormChecksComeFirst)
{
    project_document doc = chip_chosen_document();
    recording_message_sink m;
    import_form f = import_values("");
    EXPECT_FALSE(import_project(doc, import_kind::dxf, f, nullptr, m).imported);
    f = import_values("x.dxf");
    f.requested_pixels = "";
    EXPECT_FALSE(import_project(doc, import_kind::dxf, f, nullptr, m).imported);
    doc.P_ic = {};
    EXPECT_FALSE(import_project(doc, import_kind::dxf, import_values("x.dxf"), nullptr, m).imported);
    doc.lg = "cn";
    EXPECT_FALSE(import_project(doc, import_kind::dxf, import_values("x.dxf"), nullptr, m).imported);
    std::vector<message> expected = {
        {"First open dxf file", "warn"},
        {"Pixels per port must be a whole number from 1 to 65535.", "warn"},
        {"First select IC TYPE", "warn"},
        {"选择IC型号", "提示"},
    };
    EXPECT_EQ(m.shown, expected);
}

TEST(DxfImport, TheDialogsChipBecomesTheProjectsOnlyOnSuccess)
{
    scratch_folder folder;
    write_file(folder.path / "chain.dxf", chain_drawing());
    write_file(folder.path / "bad.dxf", "  0\r\nSECTION\r\n");
    project_document doc = chip_chosen_document();
    doc.P_ic = {};
    recording_message_sink m;
    import_form form = import_values((folder.path / "bad.dxf").string());
    form.chip = ic_class{0, "UCS1903", "", 13, 2};
    EXPECT_FALSE(import_project(doc, import_kind::dxf, form, nullptr, m).imported);
    EXPECT_TRUE(doc.P_ic.com_name.empty());
    form.source = (folder.path / "chain.dxf").string();
    EXPECT_TRUE(import_project(doc, import_kind::dxf, form, nullptr, m).imported);
    EXPECT_EQ(doc.P_ic.com_name, "UCS1903");
    EXPECT_EQ(doc.P_ic.controllerID, 13);
    // A chosen chip with no name is no choice.
    form.chip = ic_class{};
    EXPECT_FALSE(import_project(doc, import_kind::dxf, form, nullptr, m).imported);
    EXPECT_EQ(m.shown.back().text, "First select IC TYPE");
}

TEST(DxfImport, CanvasAndMapping)
{
    // Circles at x 10, 11, 12 and y 5, 6: 2 rows by 3 columns, and the
    // circle at (10, 6) in row 0, column 0.
    scratch_folder folder;
    dxf_text d;
    d.begin();
    labelled_chain(d, "C1-P1", {8, 6}, {{10, 6}, {11, 6}, {12, 5}});
    const import_run run = import_bytes(folder.path, "canvas.dxf", d.end());
    ASSERT_TRUE(run.outcome.imported) << ::testing::PrintToString(run.texts());
    EXPECT_EQ(run.doc.p_canvas.h, 2);
    EXPECT_EQ(run.doc.p_canvas.w, 3);
    EXPECT_EQ(layout_of(run.doc), (layout{{{{0, 0}, {1, 0}, {2, 1}}}}));
    EXPECT_TRUE(run.messages.shown.empty());
}

TEST(DxfImport, ChainIntoOnePort)
{
    // A label C1-P1 at the start of a polyline through three circles: port
    // 0 of controller 0 as pixels 0, 1, 2, the first magenta.
    scratch_folder folder;
    const import_run run = import_bytes(folder.path, "chain.dxf", chain_drawing());
    ASSERT_TRUE(run.outcome.imported);
    const project_document& doc = run.doc;
    ASSERT_EQ(doc.Tcontroller.size(), 1u);
    const tcontroller_cc& port = doc.Tcontroller[0].portlist[0];
    ASSERT_EQ(port.dot_cs.size(), 3u);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(port.dot_cs[size_t(k)].t_array, (Tcontroll_pix{0, 0, k}));
    EXPECT_EQ(port.dot[0].color.r, 1.0f);
    EXPECT_EQ(port.dot[0].color.b, 1.0f);
    EXPECT_EQ(port.dot[1].color.b, 0.0f);
    // The grid knows every address, and the positions follow the grid.
    const auto& cell = doc.z_pbackdot->z_back_dot.dot_cs[size_t(1)];
    EXPECT_TRUE(cell.has_cir);
    EXPECT_EQ(cell.t_array, (Tcontroll_pix{0, 0, 1}));
    EXPECT_EQ(port.dot_cs[1].pix.x, cell.pix.x);
    EXPECT_EQ(doc.Tcontroller_t.port_nmax, 512);
    EXPECT_EQ(doc.Tcontroller_t.port_nmax_t, 512);
    EXPECT_EQ(doc.Tcontroller_t.beiz, "imported");
    EXPECT_EQ(doc.p_savepath, (folder.path / "chain.dxf.qv").string());
    EXPECT_EQ(doc.P_ic.com_name, "WS2811");
    EXPECT_TRUE(doc.tree_chang_bool);
    EXPECT_EQ(run.outcome.summary.placed, 3u);
}

TEST(DxfImport, ControllersFromTheLabels)
{
    using why = label_problem;
    struct row {
        std::vector<std::string> labels; // one chain of two LEDs each, in drawing order
        int model;
        std::vector<std::vector<size_t>> dots_per_port; // per controller
        std::vector<std::pair<std::string, label_problem>> ignored;
    };
    const std::vector<row> rows = {
        // C2-P1 and C5-P1: every controller keeps its number, so every
        // address stays what the drawing says.
        {{"C5-P1", "C2-P1"}, 2, {{0}, {2}, {0}, {0}, {2}}, {}},
        // Ports of one controller; a second label for a port continues it.
        {{"C1-P2", "C1-P1", "C1-P2"}, 3, {{2, 4}}, {}},
        // Labels numbered 0 or naming no controller are not controllers.
        {{"C0-P1", "C1-P1", "title", "C4-P1 north"}, 2, {{2}},
         {{"title", why::no_number}, {"C0-P1", why::no_controller}, {"C4-P1 north", why::no_number}}},
        // A port the model does not have.
        {{"C1-P1", "C1-P3"}, 3, {{2, 0}}, {{"C1-P3", why::no_port}}},
        // No label reaches a circle: the canvas and one empty controller.
        {{"note"}, 2, {{0}}, {{"note", why::no_number}}},
        // A controller number beyond any project.
        {{"C1-P1", "C1000-P1"}, 2, {{2}}, {{"C1000-P1", why::no_controller}}},
    };
    scratch_folder folder;
    int n = 0;
    for (const row& r : rows) {
        dxf_text d;
        d.begin();
        double y = 1;
        for (const std::string& label : r.labels) {
            labelled_chain(d, label, {-0.5, y + 0.5}, {{1, y}, {2, y}});
            y += 3;
        }
        const import_run run = import_bytes(folder.path, "c" + std::to_string(n++) + ".dxf", d.end(), import_kind::dxf, r.model);
        ASSERT_TRUE(run.outcome.imported);
        std::vector<std::vector<size_t>> got;
        for (const TController_Class& c : run.doc.Tcontroller) {
            got.emplace_back();
            for (const tcontroller_cc& p : c.portlist)
                got.back().push_back(p.dot.size());
        }
        EXPECT_EQ(got, r.dots_per_port) << r.labels[0];
        EXPECT_TRUE(run.messages.shown.empty()) << r.labels[0];
        std::vector<std::pair<std::string, label_problem>> ignored;
        for (const ignored_label& l : run.outcome.summary.ignored)
            ignored.emplace_back(l.text, l.why);
        EXPECT_EQ(ignored, r.ignored) << r.labels[0];
    }
}

TEST(DxfImport, DuplicatesAndUnreachedCircles)
{
    scratch_folder folder;
    dxf_text d;
    d.begin();
    labelled_chain(d, "C1-P1", {0, 0}, {{2, 0}, {3, 0}});
    d.circle(2, 0);  // the same circle drawn twice
    d.circle(9, 4);  // reached by no chain
    const import_run run = import_bytes(folder.path, "dup.dxf", d.end());
    ASSERT_TRUE(run.outcome.imported);
    EXPECT_EQ(layout_of(run.doc), (layout{{{{0, 4}, {1, 4}}}}));
    EXPECT_EQ(run.outcome.summary.circles, 3u);
    EXPECT_EQ(run.outcome.summary.duplicates, 1u);
    EXPECT_EQ(run.outcome.summary.unreached, 1u);
    EXPECT_EQ(run.doc.p_canvas.w, 8);
    EXPECT_EQ(run.doc.p_canvas.h, 5);
}

TEST(DxfImport, PortLimitCutsTheChain)
{
    // port_nmax + 2 circles: the first port_nmax are placed and the message
    // tells of the 2 left out.
    scratch_folder folder;
    for (int64_t v : {256, 512}) {
        dxf_text d;
        d.begin();
        std::vector<std::pair<double, double>> points;
        for (int64_t k = 0; k < v + 2; ++k)
            points.emplace_back(double(k % 100 + 1), double(k / 100 + 1));
        // A serpentine polyline: the chain order is the point order.
        labelled_chain(d, "C1-P1", {-2, 0}, points);
        const import_run run = import_bytes(folder.path, "cut.dxf", d.end(), import_kind::dxf, 2, v);
        ASSERT_TRUE(run.outcome.imported);
        EXPECT_EQ(run.doc.Tcontroller[0].portlist[0].dot.size(), size_t(v));
        ASSERT_EQ(run.messages.shown.size(), 1u);
        EXPECT_EQ(run.messages.shown[0],
                  (message{"A port holds at most " + std::to_string(v) + " pixels; 2 were cut off", "warn"}));
        EXPECT_EQ(run.outcome.summary.cut, 2u);
    }
}

TEST(DxfImport, ChainOrderFollowsTheWiringNotTheCircles)
{
    // Lines drawn in any order and direction, a bend with no LED, and a
    // branch at the label followed in a later round.
    scratch_folder folder;
    dxf_text d;
    d.begin();
    d.text(0, 0, "C1-P1");
    d.circle(3, 0).circle(1, 0).circle(2, 0).circle(2, 2).circle(1, 3);
    d.line(2, 0, 1, 0);  // second, drawn backwards
    d.line(0, 0, 1, 0);  // first
    d.line(2, 0, 3, 0);  // third
    d.line(3, 0, 3, 2);  // to a bend without a circle
    d.line(3, 2, 2, 2);  // fourth LED
    d.line(0, 0, 1, 3);  // a second branch from the label
    const import_run run = import_bytes(folder.path, "order.dxf", d.end());
    ASSERT_TRUE(run.outcome.imported);
    // x' = x - 1, y' = 3 - y.
    EXPECT_EQ(layout_of(run.doc), (layout{{{{0, 3}, {1, 3}, {2, 3}, {1, 1}, {0, 0}}}}));
}

TEST(DxfImport, EllipsesOnlyUseTheirMajorRadius)
{
    scratch_folder folder;
    dxf_text d;
    d.begin();
    d.text(0, 0, "C1-P1");
    d.line(0, 0, 1, 0);
    d.line(1, 0, 2, 0);
    for (double x : {1.0, 2.0}) {
        d.pair(0, "ELLIPSE");
        d.pair(10, dxf_text::num(x));
        d.pair(20, "0");
        d.pair(11, "0.5");
        d.pair(21, "0");
        d.pair(40, "0.5");
    }
    const import_run run = import_bytes(folder.path, "ellipse.dxf", d.end());
    ASSERT_TRUE(run.outcome.imported) << ::testing::PrintToString(run.texts());
    EXPECT_EQ(layout_of(run.doc), (layout{{{{0, 0}, {1, 0}}}}));
}

TEST(DxfImport, SinglePortModelAppliesToTheDrawing)
{
    // KT-20 with RGBW: 384 nodes. A drawing of 16 x 24 = 384 passes, one
    // of 16 x 25 does not, whatever the project open before.
    scratch_folder folder;
    for (int columns : {24, 25}) {
        dxf_text d;
        d.begin();
        d.circle(0, 0.5).circle(columns - 1, 15.5);
        const import_run run = import_bytes(folder.path, "kt20.dxf", d.end(), import_kind::dxf, 1, 256, 1);
        EXPECT_EQ(run.outcome.imported, columns == 24);
        if (columns == 25)
            EXPECT_EQ(run.texts(), std::vector<std::string>{"A single controller holds fewer than 384 pixels: "
                                                            "the canvas is too large for it"});
    }
}

namespace {

struct random_scene {
    std::vector<chain_start> labels;
    std::vector<dxf_line> segments;
    std::vector<dxf_cir> circles;
    double r;
};

// Dense scenes with shared ends, points exactly r apart, duplicates and
// far-off points, so that every rule of the search order matters.
random_scene make_scene(uint32_t seed)
{
    std::mt19937 g(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(g); };
    random_scene s;
    s.r = std::array<double, 4>{0.5, 0.25, 1.0, 3.0}[size_t(pick(0, 3))];
    const int span = pick(2, 30);
    auto coordinate = [&] {
        switch (pick(0, 9)) {
        case 0: return pick(0, span) * s.r; // exactly on the tolerance grid
        case 1: return pick(0, 1) ? 1e300 : -1e18; // far away
        default: return pick(0, span * 4) / 4.0;
        }
    };
    for (int k = pick(1, 8); k > 0; --k)
        s.labels.push_back({coordinate(), coordinate()});
    for (int k = pick(0, 80); k > 0; --k) {
        dxf_line l{coordinate(), coordinate(), coordinate(), coordinate(), false};
        if (!s.segments.empty() && pick(0, 2) == 0) { // continue a chain
            l.x1 = s.segments.back().x2;
            l.y1 = s.segments.back().y2;
        }
        s.segments.push_back(l);
    }
    for (int k = pick(0, 60); k > 0; --k)
        s.circles.push_back({coordinate(), coordinate()});
    for (size_t k = 0; k < s.segments.size(); k += 3)
        s.circles.push_back({s.segments[k].x2, s.segments[k].y2});
    return s;
}

} // namespace

TEST(DxfChains, GridIndexGivesThePlainSearchResult)
{
    for (uint32_t seed = 0; seed < 3000; ++seed) {
        const random_scene s = make_scene(seed);
        const chain_result fast = trace_chains(s.labels, s.segments, s.circles, s.r);
        const chain_result plain = trace_chains_reference(s.labels, s.segments, s.circles, s.r);
        ASSERT_EQ(fast.circles, plain.circles) << "seed " << seed;
        ASSERT_EQ(fast.segments, plain.segments) << "seed " << seed;
        ASSERT_EQ(fast.rounds, plain.rounds) << "seed " << seed;
    }
}

TEST(DxfChains, ToleranceIsStrictInBothAxes)
{
    const std::vector<chain_start> label{{0, 0}};
    const std::vector<dxf_cir> circles{{1.5, 0.5}, {1.5, 0.4}};
    // The segment's first end is 0.5 away in y: not within 0.5.
    EXPECT_TRUE(trace_chains(label, {{0.2, 0.5, 1.5, 0.5, false}}, circles, 0.5).segments[0].empty());
    // Within: its other end finds the first circle within 0.5 in both axes.
    const chain_result r = trace_chains(label, {{0.2, 0.49, 1.5, 0.9, false}}, circles, 0.5);
    EXPECT_THAT(r.segments[0], ElementsAre(0u));
    EXPECT_THAT(r.circles[0], ElementsAre(0u));
    // A tolerance that is not positive reaches nothing.
    EXPECT_TRUE(trace_chains(label, {{0, 0, 1, 1, false}}, circles, 0).segments[0].empty());
    EXPECT_TRUE(trace_chains(label, {{0, 0, 1, 1, false}}, circles, std::nan("")).segments[0].empty());
}

TEST(DxfImport, NothingLostNothingShifted)
{
    // Each drawing against the wiring it draws: an LED at the origin, a
    // label written on the first LED of its chain, an outline circle and a
    // hole drawn last (which once set the tolerance), a chain of one LED
    // with its label on it.
    struct row {
        const char* name;
        std::function<void(dxf_text&)> draw;
        layout expected;
        size_t not_leds;
    };
    const std::vector<row> rows = {
        {"origin",
         [](dxf_text& d) { labelled_chain(d, "C1-P1", {-1.5, 0.5}, {{0, 0}, {1, 0}, {2, 0}}); },
         {{{{0, 0}, {1, 0}, {2, 0}}, {}}}, 0},
        {"label on the first LED",
         [](dxf_text& d) {
             d.text(0, 0, "C1-P1");
             d.lwpolyline({{0, 0}, {1, 0}, {1, 1}});
             d.circle(1, 1).circle(0, 0).circle(1, 0);
         },
         {{{{0, 1}, {1, 1}, {1, 0}}, {}}}, 0},
        {"a single LED under its label",
         [](dxf_text& d) { d.text(3, 2, "C1-P2").circle(3, 2).circle(4, 2); },
         {{{}, {{0, 0}}}}, 0},
        {"outline drawn last",
         [](dxf_text& d) {
             labelled_chain(d, "C1-P1", {-1.5, 0.5}, {{0, 0}, {1, 0}});
             labelled_chain(d, "C2-P1", {-1.5, 3.5}, {{0, 3}, {1, 3}});
             d.circle(0.5, 1.5, 8);
         },
         {{{{0, 3}, {1, 3}}, {}}, {{{0, 0}, {1, 0}}, {}}}, 1},
        {"hole drawn last",
         [](dxf_text& d) {
             labelled_chain(d, "C1-P1", {-1.5, 0.5}, {{0, 0}, {1, 0}, {2, 0}});
             d.circle(1, 0, 0.1).circle(7, 7, 0.1);
         },
         {{{{0, 0}, {1, 0}, {2, 0}}, {}}}, 2},
    };
    scratch_folder folder;
    for (const row& r : rows) {
        dxf_text d;
        d.begin();
        r.draw(d);
        const import_run run = import_bytes(folder.path, "drawing.dxf", d.end(), import_kind::dxf, 3);
        ASSERT_TRUE(run.outcome.imported) << r.name << ::testing::PrintToString(run.texts());
        EXPECT_EQ(layout_of(run.doc), r.expected) << r.name;
        EXPECT_TRUE(run.messages.shown.empty()) << r.name;
        const dxf_placement_summary& s = run.outcome.summary;
        EXPECT_EQ(s.unreached + s.placed, s.circles) << r.name;
        EXPECT_EQ(s.not_leds, r.not_leds) << r.name;
        EXPECT_EQ(s.led_radius, 0.5) << r.name;
    }
}

TEST(DxfImport, SummaryLinesInBothLanguages)
{
    dxf_placement_summary s;
    s.circles = 50000;
    s.placed = 49990;
    s.unreached = 6;
    s.cut = 4;
    s.not_leds = 2;
    s.led_radius = 2.5;
    s.other_radii = {40, 0.5};
    s.scale = 50;
    s.proposed_scale = 50;
    s.rows = 120;
    s.columns = 300;
    s.controllers = 7;
    s.ignored = {{"C4-P1 north", label_problem::no_number, 0}, {"C1-P9", label_problem::no_port, 4}};
    EXPECT_EQ(summary_lines(s, "en"), (std::vector<std::string>{
                                          "LEDs placed: 49990 of 50000",
                                          "LEDs no chain reached: 6",
                                          "LEDs reached but not placed: 4",
                                          "Labels ignored: 2",
                                          "  \"C4-P1 north\": names no controller and port (such as C1-P2)",
                                          "  \"C1-P9\": the controller model has no such port (4 LEDs not placed)",
                                          "Circles not taken as LEDs: 2 (radius 40, 0.5; the LEDs' radius is 2.5)",
                                          "Scale: 50 drawing units per grid node (proposed 50)",
                                          "Canvas: 120 rows x 300 columns, 7 controllers",
                                      }));
    const message cn = summary_message(s, "cn");
    EXPECT_EQ(cn.caption, "提示");
    EXPECT_THAT(cn.text, HasSubstr("已放置 LED：49990 / 50000\n"));
    EXPECT_THAT(cn.text, HasSubstr("端口"));
}

TEST(DxfReading, StreamsAcrossChunksAndRefusesWhatIsNoDrawing)
{
    // The same drawing with a comment before it that puts a line end (CR
    // LF) just before, on and after the boundary of the reader's 1 MiB
    // chunks: the same lists every time.
    dxf_text d;
    d.begin();
    labelled_chain(d, "C1-P1", {-1.5, 0.5}, {{0, 0}, {1, 0}, {2, 0}});
    const std::string drawing = d.end();
    const size_t chunk = size_t{1} << 20;
    for (size_t shift = 0; shift < 6; ++shift) {
        const std::string text = "999\r\n" + std::string(chunk - 8 + shift, 'x') + "\r\n" + drawing;
        DXF_Class r;
        recording_message_sink m;
        ASSERT_TRUE(r.read(text, "long.dxf", "en", m)) << shift << ::testing::PrintToString(m.shown);
        EXPECT_EQ(r.d_cir.size(), 3u) << shift;
        EXPECT_EQ(r.d_line.size(), 3u) << shift;
        ASSERT_EQ(r.d_txt.size(), 1u) << shift;
        EXPECT_EQ(r.d_txt[0].txt, "C1-P1") << shift;
    }

    // Not a drawing: refused from its first lines, long before its end.
    struct row {
        std::string text;
        std::string expect;
    };
    const std::vector<row> rows = {
        {std::string(8 << 20, 'j'), "the group code \"jjjj"},
        {"0\r\nSECTION\r\n2\r\n" + std::string(8 << 20, '7'), "line 4: the line is too long"},
        {"1\r\nhello\r\n" + std::string(8 << 20, '\n'), "is not a DXF drawing"},
        {"Name,X,Y\r\nled,1,2\r\n" + std::string(8 << 20, 'a'), "the group code \"Name,X,Y\""},
    };
    for (const row& r : rows) {
        DXF_Class reader;
        uint64_t furthest = 0;
        reader.progress = [&](uint64_t done, uint64_t) {
            furthest = std::max(furthest, done);
            return true;
        };
        recording_message_sink m;
        EXPECT_FALSE(reader.read(r.text, "junk.dxf", "en", m));
        ASSERT_EQ(m.shown.size(), 1u);
        EXPECT_THAT(m.shown[0].text, HasSubstr(r.expect));
        EXPECT_LE(furthest, uint64_t(3) << 20) << r.expect;
    }
}

TEST(DxfImport, CancelLeavesTheProjectUntouched)
{
    scratch_folder folder;
    dxf_text d;
    d.begin();
    for (int k = 0; k < 40000; ++k)
        d.circle(k % 200, k / 200);
    write_file(folder.path / "big.dxf", d.end());
    project_document doc = random_project(4);
    doc.P_ic = {0, "WS2811", "", 16, 2};
    doc.lg = "en";
    const layout before = layout_of(doc);
    recording_message_sink m;
    int reports = 0;
    const import_outcome o = import_project(doc, import_kind::dxf, import_values((folder.path / "big.dxf").string()),
                                            nullptr, m, [&](uint64_t, uint64_t) { return ++reports < 2; });
    EXPECT_FALSE(o.imported);
    EXPECT_TRUE(o.cancelled);
    EXPECT_TRUE(m.shown.empty());
    EXPECT_EQ(reports, 2);
    EXPECT_EQ(layout_of(doc), before);
    // A cancel during the placement leaves it untouched too.
    for (int at = 1; at <= 2; ++at) {
        int steps = 0;
        const import_outcome late =
            import_project(doc, import_kind::dxf, import_values((folder.path / "big.dxf").string()), nullptr, m,
                           [&](uint64_t done, uint64_t total) { return !(done == total && ++steps == at); });
        EXPECT_FALSE(late.imported);
        EXPECT_TRUE(late.cancelled);
        EXPECT_TRUE(m.shown.empty());
        EXPECT_EQ(layout_of(doc), before);
    }
    // Without the cancel the same file imports.
    EXPECT_TRUE(import_project(doc, import_kind::dxf, import_values((folder.path / "big.dxf").string()), nullptr, m).imported);
}

TEST(DxfReading, BlocksPlaceTheirCircles)
{
    dxf_text d;
    d.pair(0, "SECTION");
    d.pair(2, "BLOCKS");
    // LED: a circle one unit right of the base point (2, 3).
    d.pair(0, "BLOCK");
    d.pair(2, "LED");
    d.pair(10, "2");
    d.pair(20, "3");
    d.circle(3, 3, 0.25);
    d.line(2, 3, 3, 3); // block content other than circles is no LED
    d.pair(0, "ENDBLK");
    // PAIR: two LEDs, the second turned a quarter and doubled.
    d.pair(0, "BLOCK");
    d.pair(2, "PAIR");
    d.pair(10, "0");
    d.pair(20, "0");
    d.pair(0, "INSERT");
    d.pair(2, "LED");
    d.pair(10, "0");
    d.pair(20, "0");
    d.pair(0, "INSERT");
    d.pair(2, "LED");
    d.pair(10, "10");
    d.pair(20, "0");
    d.pair(41, "2");
    d.pair(42, "2");
    d.pair(50, "90");
    d.pair(0, "ENDBLK");
    // LOOP inserts itself.
    d.pair(0, "BLOCK");
    d.pair(2, "LOOP");
    d.pair(0, "INSERT");
    d.pair(2, "LOOP");
    d.pair(70, "20");
    d.pair(71, "20");
    d.pair(0, "ENDBLK");
    d.pair(0, "ENDSEC");
    d.begin();
    d.pair(0, "INSERT"); // at (100, 50), turned half a turn
    d.pair(2, "LED");
    d.pair(10, "100");
    d.pair(20, "50");
    d.pair(50, "180");
    d.pair(0, "INSERT"); // an array of 3 columns, 2 rows, 5 and 7 apart
    d.pair(2, "LED");
    d.pair(10, "0");
    d.pair(20, "0");
    d.pair(70, "3");
    d.pair(71, "2");
    d.pair(44, "5");
    d.pair(45, "7");
    d.pair(0, "INSERT"); // nested, mirrored (extrusion 0, 0, -1)
    d.pair(2, "PAIR");
    d.pair(10, "20");
    d.pair(20, "20");
    d.pair(230, "-1");
    d.pair(0, "INSERT"); // a block nobody defined
    d.pair(2, "NONE");
    const std::string plain = d.end();

    DXF_Class r;
    recording_message_sink m;
    ASSERT_TRUE(r.read(plain, "blocks.dxf", "en", m)) << ::testing::PrintToString(m.shown);
    std::vector<std::tuple<double, double, double>> got;
    for (const dxf_cir& c : r.d_cir)
        got.emplace_back(std::round(c.x * 1e9) / 1e9, std::round(c.y * 1e9) / 1e9, c.r);
    EXPECT_EQ(got, (std::vector<std::tuple<double, double, double>>{
                       {99, 50, 0.25},
                       {1, 0, 0.25}, {6, 0, 0.25}, {11, 0, 0.25}, {1, 7, 0.25}, {6, 7, 0.25}, {11, 7, 0.25},
                       {-21, 20, 0.25}, {-30, 22, 0.5},
                   }));
    EXPECT_TRUE(r.d_line.empty());

    // A drawing that uses LOOP is refused, and quickly.
    const std::string looping = plain.substr(0, plain.rfind("  0\r\nENDSEC")) +
                                "  0\r\nINSERT\r\n  2\r\nLOOP\r\n  0\r\nENDSEC\r\n  0\r\nEOF\r\n";
    EXPECT_FALSE(r.read(looping, "loop.dxf", "en", m));
    EXPECT_THAT(m.shown.back().text, HasSubstr("loop.dxf makes too many circles through its block insertions"));
}

TEST(DxfImport, ScaleProposedFromTheLedSpacing)
{
    // LED positions as (x, y) in drawing units, radius, and the scale the
    // spacing proposes.
    struct row {
        const char* name;
        std::vector<std::pair<double, double>> leds;
        double radius;
        double proposed;
    };
    const std::vector<row> rows = {
        {"grid units", {{0, 0}, {1, 0}, {2, 0}, {2, 1}}, 0.5, 1},
        {"grid units, sparse", {{0, 0}, {3, 0}, {6, 2}, {9, 4}, {14, 4}}, 0.5, 1},
        {"50 mm", {{0, 0}, {50, 0}, {100, 0}, {100, 50}, {150, 50}}, 5, 50},
        {"100 mm, a writer's rounding", {{0, 0}, {100.0004, 0}, {199.9997, 0}, {300, 100.0002}}, 8, 100},
        {"metres", {{0, 0}, {0.05, 0}, {0.1, 0}, {0.1, 0.05}}, 0.0025, 0.05},
        {"staggered rows", {{0, 0}, {60, 0}, {120, 0}, {30, 40}, {90, 40}, {150, 40}}, 5, 30},
        {"some half a pitch along", {{0, 0}, {50, 0}, {100, 0}, {150, 0}, {125, 50}, {100, 50}}, 5, 25},
        {"drawn twice", {{0, 0}, {0, 0}, {50, 0}, {100, 0}}, 5, 50},
        {"layers drawn overlapping", {{0, 0}, {1.5, -1}, {50, 0}, {100, 0}, {101, -1}, {150, 50}}, 5, 50},
        {"grid units, layers", {{0, 0}, {0.0078125, 0}, {0.015625, -0.0078125}, {1, 0}, {2, 0}, {2.0078125, 0}},
         0.5, 1},
        {"grid units, layers of one node", {{3, 3}, {3.0078125, 3}, {3.015625, 3}}, 0.5, 1},
        {"one LED", {{7, 7}}, 0.5, 1},
    };
    for (const row& r : rows) {
        DXF_Class reader;
        for (const auto& [x, y] : r.leds)
            reader.d_cir.push_back({x, y, r.radius});
        EXPECT_DOUBLE_EQ(reader.proposed_scale(), r.proposed) << r.name;
    }
}

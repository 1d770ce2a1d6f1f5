// DXF export: the entities, handles, colours and coordinates the import
// reads back, the round trip export -> import, and interoperability with an
// independent implementation (ezdxf): our drawing passes its audit, and
// drawings it writes (R2000 with LWPOLYLINE and MTEXT, R12 with LINE and
// POLYLINE) import as their wiring says.
#include "test_dxf_support.h"

#include "canvas_interaction.h"
#include "layout_checks.h"
#include "region_fill.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <tuple>

using ::testing::HasSubstr;

namespace {

// A project of h x w nodes whose controllers hold the given dots, placed
// port by port as the layout tools place them.
project_document wired(int h, int w, int t_num, const layout& dots)
{
    project_document doc;
    doc.lg = "en";
    set_canvas_defaults(doc.p_canvas, 1000, 800);
    doc.p_canvas.h = h;
    doc.p_canvas.w = w;
    doc.p_canvas.jiange = 16;
    doc.p_canvas.cir_size = 8;
    doc.P_ic = {0, "WS2811", "", 16, 2};
    const int64_t ports = *model_port_count(t_num);
    doc.Tcontroller_t = {std::string(controller_models[size_t(t_num)]), t_num, 0, ports, 4096, 4096, "", 0, 0, 0};
    recording_message_sink m;
    EXPECT_TRUE(new_canvas(doc, nullptr, nullptr, m));
    doc.Tcontroller.clear();
    Tp_back_dot& store = *doc.z_pbackdot;
    for (size_t c = 0; c < dots.size(); ++c) {
        doc.Tcontroller.emplace_back(ports, 4096, 4096, doc.Tcontroller_t.t_name);
        TController_Class& controller = doc.Tcontroller.back();
        for (size_t p = 0; p < dots[c].size(); ++p) {
            for (const auto& [column, row] : dots[c][p]) {
                z_back_Tcontroller cell = store.get_arrayback_dot_cs(row, column, {});
                if (!cell.t_array_dot)
                    cell.t_array_dot = std::make_shared<address_list>();
                cell.t_array_dot->push_back(no_address);
                controller.set_now(int32_t(c), int32_t(p), 0);
                EXPECT_TRUE(controller.item(cell));
                cell.has_cir = true;
                store.set_item(row, column, cell);
            }
        }
    }
    tcontroller_to_z_pbackdot(doc, m);
    EXPECT_TRUE(m.shown.empty());
    return doc;
}

struct dxf_entity {
    std::string name;
    std::map<int, std::string> values; // first value of each code
};

// The entities of a DXF as plain pairs, read without the program's reader.
std::vector<dxf_entity> entities_of(const std::string& dxf)
{
    std::vector<std::string> lines;
    std::stringstream in(dxf);
    std::string line;
    while (std::getline(in, line)) {
        EXPECT_TRUE(!line.empty() && line.back() == '\r') << "every line ends with CR LF";
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    std::vector<dxf_entity> out;
    bool in_entities = false;
    for (size_t i = 0; i + 1 < lines.size(); i += 2) {
        const int code = std::stoi(lines[i]);
        const std::string& value = lines[i + 1];
        if (code == 2 && value == "ENTITIES")
            in_entities = true;
        if (!in_entities)
            continue;
        if (code == 0) {
            if (value == "ENDSEC" || value == "EOF")
                break;
            out.push_back({value, {}});
        } else if (!out.empty()) {
            out.back().values.emplace(code, value);
        }
    }
    return out;
}

std::string summary(const dxf_entity& e)
{
    const auto v = [&](int code) { return e.values.count(code) ? e.values.at(code) : std::string("-"); };
    if (e.name == "LINE")
        return "LINE " + v(62) + " " + v(10) + "," + v(20) + "-" + v(11) + "," + v(21);
    if (e.name == "TEXT")
        return "TEXT " + v(62) + " " + v(10) + "," + v(20) + " " + v(1);
    return e.name + " " + v(62) + " " + v(10) + "," + v(20);
}

std::vector<std::string> summaries(const std::string& dxf)
{
    std::vector<std::string> out;
    for (const dxf_entity& e : entities_of(dxf))
        out.push_back(summary(e));
    return out;
}

} // namespace

TEST(DxfExport, HeaderIsAnR12DrawingUpToTheEntities)
{
    const std::string& t = dxf_header_template();
    EXPECT_EQ(t.rfind("  0\r\nSECTION\r\n  2\r\nHEADER\r\n  9\r\n$ACADVER\r\n  1\r\nAC1009\r\n", 0), 0u);
    EXPECT_TRUE(t.ends_with("  0\r\nSECTION\r\n  2\r\nENTITIES\r\n"));
    for (const char* part : {"$HANDLING\r\n 70\r\n1\r\n", "$INSBASE\r\n 10\r\n0.0\r\n", "$LIMMAX\r\n 10\r\n420.0\r\n",
                             "$EXTMIN\r\n 10\r\n1.0\r\n", "$CLAYER\r\n  8\r\n0\r\n", "$TEXTSTYLE\r\n  7\r\nSTANDARD\r\n",
                             "CONTINUOUS\r\n 70\r\n0\r\n  3\r\nSolid line\r\n", "$MODEL_SPACE", "$PAPER_SPACE",
                             "DIMSTYLE\r\n105\r\n", "ISO-25", "APPID"})
        EXPECT_THAT(t, HasSubstr(part));
    // No lone line feed anywhere.
    for (size_t i = 0; i < t.size(); ++i)
        if (t[i] == '\n')
            ASSERT_EQ(t[i - 1], '\r');
}

TEST(DxfExport, PortsLabelsAndColours)
{
    // Controller 0 (a KT-50, four ports): ports of 3, 0 and 2 dots;
    // controller 1: one dot in port 0 and one in port 1; controller 2
    // empty, controller 3 one dot.
    const project_document doc = wired(20, 10, 4,
                                       {{{{0, 0}, {1, 0}, {1, 1}}, {}, {{5, 5}, {6, 5}}},
                                        {{{3, 3}}, {{4, 4}}},
                                        {},
                                        {{{7, 7}}}});
    // One unit per node, the grid mirrored: row 0 of 20 rows is at Y = 19.
    const std::vector<std::string> expected = {
        // Controller 0: the empty port 1 is passed over, port 2 follows.
        "LINE      1 0,19-1,19", "LINE      1 1,19-1,18", "LINE      5 5,14-6,14",
        "TEXT      1 -1.5,19.5 C1-P1", "LINE      1 -1.5,19.5-0,19",
        "TEXT      5 3.5,14.5 C1-P3", "LINE      5 3.5,14.5-5,14",
        "CIRCLE      1 0,19", "CIRCLE      1 1,19", "CIRCLE      1 1,18", "CIRCLE      5 5,14", "CIRCLE      5 6,14",
        // Controller 1: one dot per port: no wiring, a label and leader
        // and a circle each; port 1 of controller 1 in colour 5.
        "TEXT      3 1.5,16.5 C2-P1", "LINE      3 1.5,16.5-3,16",
        "TEXT      5 2.5,15.5 C2-P2", "LINE      5 2.5,15.5-4,15",
        "CIRCLE      3 3,16", "CIRCLE      5 4,15",
        // Controller 2 has nothing wired: its label alone, below the drawing.
        "TEXT      5 -1.5,-1.5 C3-P1",
        "TEXT      2 5.5,12.5 C4-P1", "LINE      2 5.5,12.5-7,12", "CIRCLE      2 7,12",
    };
    const std::string dxf = encode_dxf(doc);
    EXPECT_EQ(summaries(dxf), expected);
    // Handles count from 200: one for a line or label, eight for a circle.
    std::vector<int> handles;
    for (const dxf_entity& e : entities_of(dxf))
        handles.push_back(std::stoi(e.values.at(5)));
    EXPECT_EQ(handles, (std::vector<int>{201, 202, 203, 204, 205, 206, 207, 215, 223, 231, 239, 247, 248, 249, 250,
                                         251, 259, 267, 268, 269, 270, 278}));
    for (const dxf_entity& e : entities_of(dxf))
        EXPECT_EQ(e.values.at(8), "0");
    EXPECT_TRUE(dxf.starts_with(dxf_header_template()));
    EXPECT_TRUE(dxf.ends_with("  0\r\nENDSEC\r\n  0\r\nEOF\r\n"));
}

TEST(DxfExport, ColourFollowsControllerPlusPort)
{
    // (controller + port) mod 4: 1 red, 3 green, 5 blue, 2 yellow.
    const project_document doc = wired(4, 4, 5, {{{{0, 0}}, {{1, 0}}, {{2, 0}}, {{3, 0}}, {{0, 1}}}, {{{1, 1}}, {{2, 1}}}});
    std::vector<std::string> colours;
    for (const dxf_entity& e : entities_of(encode_dxf(doc)))
        if (e.name == "CIRCLE")
            colours.push_back(e.values.at(62));
    EXPECT_EQ(colours, (std::vector<std::string>{"     1", "     3", "     5", "     2", "     1", "     3", "     5"}));
}

TEST(DxfExport, CoordinatesDoNotFollowTheZoom)
{
    // Whatever the zoom, a node is one unit: the dot of the last row's
    // column 0 is at (0, 0), and the import places it like any other.
    for (float jiange : {16.0f, 2.5f, 0.5f}) {
        project_document doc = wired(3, 3, 2, {{{{2, 1}, {0, 2}}}});
        doc.p_canvas.jiange = jiange;
        const std::vector<std::string> entities = summaries(encode_dxf(doc));
        EXPECT_EQ(entities.back(), "CIRCLE      1 0,0") << jiange;
        EXPECT_EQ(entities[entities.size() - 2], "CIRCLE      1 2,1") << jiange;
        scratch_folder folder;
        const import_run run = import_bytes(folder.path, "zoom.dxf", encode_dxf(doc));
        ASSERT_TRUE(run.outcome.imported);
        EXPECT_EQ(layout_of(run.doc), (layout{{{{2, 0}, {0, 1}}}})) << jiange;
        EXPECT_EQ(run.outcome.summary.placed, 2u);
        EXPECT_EQ(run.outcome.summary.circles, 2u);
    }
    EXPECT_EQ(dxf_real(12), "12");
    EXPECT_EQ(dxf_real(12.5), "12.5");
    EXPECT_EQ(dxf_real(-1.5), "-1.5");
    EXPECT_EQ(dxf_real(-0.0), "0");
}

TEST(DxfExport, FileAndMessage)
{
    scratch_folder folder;
    project_document doc = wired(3, 3, 2, {{{{0, 0}, {1, 1}}}});
    doc.s_dxf_1 = dxf_header_template();
    recording_message_sink m;
    ASSERT_TRUE(out_autocad(doc, (folder.path / "out.dxf").string(), m));
    EXPECT_EQ(read_file(folder.path / "out.dxf"), encode_dxf(doc));
    EXPECT_EQ(m.shown, (std::vector<message>{{"save dxf file ok", "warn"}}));
    EXPECT_FALSE(std::filesystem::exists(folder.path / "out.dxf.part"));
    doc.lg = "cn";
    ASSERT_TRUE(out_autocad(doc, (folder.path / "out.dxf").string(), m));
    EXPECT_EQ(m.shown.back(), (message{"保存DXF完成", "提示"}));
    // A folder that does not exist: a message, no file.
    EXPECT_FALSE(out_autocad(doc, (folder.path / "none" / "out.dxf").string(), m));
    EXPECT_THAT(m.shown.back().text, HasSubstr("out.dxf"));
}

namespace {

// A random layout: a port's dots lie in any order (or run along a row, as
// the region tools wire them); with `gaps` any port or controller (the
// last included) may be empty; without `stacks` no two dots share a node,
// with it some dots go onto nodes already wired, as multi-layer placement
// puts them, a few nodes many layers deep.
layout random_layout(std::mt19937& g, int h, int w, int ports, int t_ports, bool gaps = false, bool stacks = false)
{
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(g); };
    std::vector<std::pair<int, int>> free;
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c)
            free.emplace_back(c, r);
    if (pick(0, 1))
        std::shuffle(free.begin(), free.end(), g);
    layout l;
    size_t next = 0;
    for (int c = pick(1, 4); c > 0 && next < free.size(); --c) {
        std::vector<cell_list> controller(static_cast<size_t>(t_ports));
        const int used = pick(1, ports);
        const bool empty_controller = gaps && pick(0, 3) == 0;
        for (int p = 0; p < used && next < free.size() && !empty_controller; ++p) {
            if (gaps && pick(0, 2) == 0)
                continue;
            for (int k = pick(1, 12); k > 0 && next < free.size(); --k) {
                if (stacks && next > 0 && pick(0, 2) == 0) {
                    // A layer more on a wired node; now and then a run of them.
                    const auto node = free[size_t(pick(0, int(next) - 1))];
                    for (int n = pick(0, 5) == 0 ? pick(2, 40) : 1; n > 0; --n)
                        controller[size_t(p)].push_back(node);
                    continue;
                }
                controller[size_t(p)].push_back(free[next++]);
            }
        }
        l.push_back(controller);
    }
    // At least one dot, so that there is a drawing to import.
    if (next == 0)
        l[0][0].push_back(free[0]);
    return l;
}

layout shifted(layout l)
{
    int min_c = 1 << 30, min_r = 1 << 30;
    for (const auto& c : l)
        for (const auto& p : c)
            for (const auto& [x, y] : p)
                min_c = std::min(min_c, x), min_r = std::min(min_r, y);
    for (auto& c : l)
        for (auto& p : c)
            for (auto& [x, y] : p)
                x -= min_c, y -= min_r;
    return l;
}

// Every wired node of the grid, shifted so that the least column and row
// are 0: the addresses (controller, port, pixel) of its layers in order.
std::map<std::pair<int, int>, std::vector<std::tuple<int, int, int>>> layers_of(const project_document& doc)
{
    std::map<std::pair<int, int>, std::vector<std::tuple<int, int, int>>> nodes;
    const auto& cells = doc.z_pbackdot->z_back_dot.dot_cs;
    for (size_t i = 0; i < cells.size(); ++i) {
        if (!cells[i].t_array_dot || cells[i].t_array_dot->empty())
            continue;
        auto& layers = nodes[{int(i % size_t(doc.p_canvas.w)), int(i / size_t(doc.p_canvas.w))}];
        for (const Tcontroll_pix& a : *cells[i].t_array_dot)
            layers.emplace_back(a.tcontoller_n, a.port_n, a.pix);
    }
    if (nodes.empty())
        return nodes;
    int min_c = 1 << 30, min_r = 1 << 30;
    for (const auto& [node, layers] : nodes)
        min_c = std::min(min_c, node.first), min_r = std::min(min_r, node.second);
    std::map<std::pair<int, int>, std::vector<std::tuple<int, int, int>>> shifted_nodes;
    for (const auto& [node, layers] : nodes)
        shifted_nodes[{node.first - min_c, node.second - min_r}] = layers;
    return shifted_nodes;
}

} // namespace

TEST(DxfExport, LayersOfOneNodeAreDrawnApart)
{
    // Node (2, 1) holds three dots: C1-P1's second, C1-P2's first and
    // C2-P1's only. The first stays on the node, the others go 1/128 and
    // 2/128 of a node right; the labels and wires follow them.
    const project_document doc = wired(3, 4, 4, {{{{1, 1}, {2, 1}}, {{2, 1}, {3, 1}}}, {{{2, 1}}}});
    const std::vector<std::string> expected = {
        "LINE      1 1,1-2,1", "LINE      3 2.0078125,1-3,1",
        "TEXT      1 -0.5,1.5 C1-P1", "LINE      1 -0.5,1.5-1,1",
        "TEXT      3 0.5078125,1.5 C1-P2", "LINE      3 0.5078125,1.5-2.0078125,1",
        "CIRCLE      1 1,1", "CIRCLE      1 2,1", "CIRCLE      3 2.0078125,1", "CIRCLE      3 3,1",
        "TEXT      3 0.515625,1.5 C2-P1", "LINE      3 0.515625,1.5-2.015625,1",
        "CIRCLE      3 2.015625,1",
    };
    EXPECT_EQ(summaries(encode_dxf(doc)), expected);

    scratch_folder folder;
    const import_run run = import_bytes(folder.path, "layers.dxf", encode_dxf(doc), import_kind::dxf, 4);
    ASSERT_TRUE(run.outcome.imported) << ::testing::PrintToString(run.texts());
    EXPECT_EQ(layout_of(run.doc), shifted(layout_of(doc)));
    EXPECT_EQ(layers_of(run.doc), layers_of(doc));
    EXPECT_EQ(run.outcome.summary.placed, 5u);
    EXPECT_EQ(run.outcome.summary.duplicates, 0u);
    EXPECT_EQ(run.doc.p_canvas.layer_max, 3);
}

TEST(DxfImport, OverlappingLedsAreLayersAndNarrowTheTolerance)
{
    // Two LEDs drawn overlapping near node (2, 0), each with its chain, and
    // the same circle drawn twice elsewhere: the overlapping pair are the
    // two layers of that node, the twice-drawn circle one LED.
    scratch_folder folder;
    dxf_text d;
    d.begin();
    labelled_chain(d, "C1-P1", {0, 0}, {{2, 0}, {3, 0}});
    labelled_chain(d, "C1-P2", {0.1, -0.1}, {{2.1, -0.1}, {3, 2}});
    d.circle(3, 2);
    const import_run run = import_bytes(folder.path, "overlap.dxf", d.end(), import_kind::dxf, 3);
    ASSERT_TRUE(run.outcome.imported) << ::testing::PrintToString(run.texts());
    EXPECT_EQ(layout_of(run.doc), (layout{{{{0, 2}, {1, 2}}, {{0, 2}, {1, 0}}}}));
    EXPECT_EQ(run.outcome.summary.duplicates, 1u);
    EXPECT_EQ(run.outcome.summary.placed, 4u);
    EXPECT_EQ(run.outcome.summary.scale, 1.0);

    // The tolerance: the radius while no LEDs overlap; half the distance
    // of the closest overlapping pair, but not below r / 128; twice-drawn
    // LEDs do not count.
    struct row {
        const char* name;
        std::vector<dxf_cir> leds;
        double tolerance;
    };
    const std::vector<row> rows = {
        {"apart", {{0, 0}, {1, 0}, {1, 1}}, 0.5},
        {"drawn twice", {{0, 0}, {0, 0}, {1e-9, 0}, {1, 0}}, 0.5},
        {"overlapping", {{0, 0}, {0.2, 0.1}, {1, 0}, {1.3, 0}}, 0.1},
        {"nearly on top", {{0, 0}, {0.001, 0}, {1, 0}}, 0.5 / 128},
        {"one", {{4, 4}}, 0.5},
    };
    for (const row& r : rows)
        EXPECT_DOUBLE_EQ(match_tolerance(r.leds, 0.5), r.tolerance) << r.name;
}

TEST(DxfExport, RoundTripGivesTheSameControllersPortsAndOrder)
{
    // Random projects, with empty ports and controllers anywhere, nodes of
    // many layers, at any zoom: every controller, port and dot comes back
    // in its order and on its node, on the canvas fitted to the dots.
    scratch_folder folder;
    std::mt19937 g(12);
    const int models[] = {0, 2, 3, 4, 5, 6};
    for (int round = 0; round < 240; ++round) {
        const int t_num = models[round % 6];
        const int t_ports = int(*model_port_count(t_num));
        const int h = 1 + int(g() % 20), w = 1 + int(g() % 30);
        const layout dots = random_layout(g, h, w, t_ports, t_ports, round % 3 != 0, round % 2 == 1);
        project_document doc = wired(h, w, t_num, dots);
        const float zooms[] = {0.25f, 1.0f, 4.0f, 16.0f, 57.5f};
        doc.p_canvas.jiange = zooms[g() % 5]; // the zoom does not matter
        recording_message_sink m;
        const std::filesystem::path file = folder.path / "round.dxf";
        ASSERT_TRUE(out_autocad(doc, file.string(), m));

        import_run run;
        run.outcome = import_project(run.doc, import_kind::dxf, import_values(file.string(), t_num, 1024), nullptr,
                                     run.messages);
        ASSERT_TRUE(run.outcome.imported) << ::testing::PrintToString(run.texts());
        EXPECT_TRUE(run.messages.shown.empty()) << ::testing::PrintToString(run.texts());
        const layout expected = shifted(layout_of(doc));
        ASSERT_EQ(layout_of(run.doc), expected) << "round " << round;
        // Every node holds the same layers, in the same order.
        EXPECT_EQ(layers_of(run.doc), layers_of(doc)) << "round " << round;
        EXPECT_EQ(run.doc.p_canvas.layer_max, doc.p_canvas.layer_max) << "round " << round;
        EXPECT_EQ(run.outcome.summary.duplicates, 0u);
        size_t dots_in = 0;
        for (const auto& c : expected)
            for (const auto& p : c)
                dots_in += p.size();
        EXPECT_EQ(run.outcome.summary.placed, dots_in);
        EXPECT_EQ(run.outcome.summary.circles, dots_in);
        EXPECT_EQ(run.outcome.summary.unreached, 0u);
        EXPECT_EQ(run.outcome.summary.scale, 1.0);
        // The canvas is sized to the extent of the dots.
        int max_c = 0, max_r = 0;
        for (const auto& c : layout_of(run.doc))
            for (const auto& p : c)
                for (const auto& [x, y] : p)
                    max_c = std::max(max_c, x), max_r = std::max(max_r, y);
        EXPECT_EQ(run.doc.p_canvas.w, max_c + 1);
        EXPECT_EQ(run.doc.p_canvas.h, max_r + 1);
        // And the import's own export reads back the same again.
        EXPECT_EQ(summaries(encode_dxf(run.doc)).size(), summaries(encode_dxf(doc)).size());
    }
}

TEST(DxfExport, RoundTripOfRegionsPlacedOnSeveralLayers)
{
    // Projects made as a user makes them: with "多层布点" on, regions
    // filled over each other in every pattern, so that their nodes hold
    // one, two or more dots. The import gives back every dot on its node,
    // in its port and order, and every node's layers in their order.
    scratch_folder folder;
    std::mt19937 g(7);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(g); };
    int layered = 0;
    for (int round = 0; round < 60; ++round) {
        project_document doc = small_project(pick(1, 7), pick(1, 7), 8, 16);
        tool_state tools;
        doc.lg = "en";
        set_multi_layer(doc, true);
        for (int fill = pick(1, 4); fill > 0; --fill) {
            const int x = pick(0, doc.p_canvas.w - 1), y = pick(0, doc.p_canvas.h - 1);
            tools.m_info_s = {x, y};
            tools.m_info_e = {pick(x + 1, doc.p_canvas.w), pick(y + 1, doc.p_canvas.h)};
            set_auto_m(doc, tools, pick(1, 4));
        }
        ASSERT_GE(doc.p_canvas.layer_max, 1) << "round " << round;
        layered += doc.p_canvas.layer_max > 1;
        const std::filesystem::path file = folder.path / "layers.dxf";
        recording_message_sink m;
        ASSERT_TRUE(out_autocad(doc, file.string(), m));
        import_run run;
        run.outcome = import_project(run.doc, import_kind::dxf, import_values(file.string(), 5, 1024), nullptr,
                                     run.messages);
        ASSERT_TRUE(run.outcome.imported) << ::testing::PrintToString(run.texts());
        EXPECT_TRUE(run.messages.shown.empty()) << ::testing::PrintToString(run.texts());
        ASSERT_EQ(layout_of(run.doc), shifted(layout_of(doc))) << "round " << round;
        EXPECT_EQ(layers_of(run.doc), layers_of(doc)) << "round " << round;
        EXPECT_EQ(run.doc.p_canvas.layer_max, doc.p_canvas.layer_max) << "round " << round;
        EXPECT_EQ(run.outcome.summary.duplicates, 0u);
        EXPECT_EQ(run.outcome.summary.unreached, 0u);
        EXPECT_EQ(run.outcome.summary.scale, 1.0);
    }
    EXPECT_GT(layered, 20); // most projects have nodes of several layers
}

TEST(DxfInterop, OurDrawingPassesEzdxfAudit)
{
    SKIP_WITHOUT_EZDXF();
    scratch_folder folder;
    std::mt19937 g(3);
    const project_document doc = wired(40, 60, 5, random_layout(g, 40, 60, 8, 8, false, true));
    recording_message_sink m;
    const std::filesystem::path file = folder.path / "ours.dxf";
    ASSERT_TRUE(out_autocad(doc, file.string(), m));
    size_t circles = 0, lines = 0, labels = 0;
    std::set<std::string> texts;
    for (const dxf_entity& e : entities_of(read_file(file))) {
        circles += e.name == "CIRCLE";
        lines += e.name == "LINE";
        if (e.name == "TEXT")
            ++labels, texts.insert(e.values.at(1));
    }
    std::string out;
    const int status = run_ezdxf(folder.path, "import ezdxf\n"
                                              "doc = ezdxf.readfile('" + file.string() + "')\n"
                                              "auditor = doc.audit()\n"
                                              "for e in auditor.errors: print('ERROR', e.message)\n"
                                              "msp = doc.modelspace()\n"
                                              "print('version', doc.dxfversion)\n"
                                              "print('errors', len(auditor.errors))\n"
                                              "print('counts', len(msp.query('CIRCLE')), len(msp.query('LINE')), "
                                              "len(msp.query('TEXT')))\n"
                                              "print('radii', sorted(set(c.dxf.radius for c in msp.query('CIRCLE'))))\n"
                                              "for t in sorted(msp.query('TEXT'), key=lambda t: t.dxf.text): "
                                              "print('text', t.dxf.text)\n",
                                 out);
    ASSERT_EQ(status, 0) << out;
    EXPECT_THAT(out, HasSubstr("version AC1009\n"));
    EXPECT_THAT(out, HasSubstr("errors 0\n"));
    EXPECT_THAT(out, HasSubstr("counts " + std::to_string(circles) + " " + std::to_string(lines) + " " +
                               std::to_string(labels) + "\n"));
    EXPECT_THAT(out, HasSubstr("radii [0.5]\n"));
    for (const std::string& t : texts)
        EXPECT_THAT(out, HasSubstr("text " + t + "\n"));
    EXPECT_GT(circles, 10u);
}

TEST(DxfInterop, EzdxfDrawingsImportAsTheirWiringSays)
{
    SKIP_WITHOUT_EZDXF();
    scratch_folder folder;
    // R2000: lightweight polylines (one with a width, which puts group
    // codes between the vertices), MTEXT labels (one formatted), a title
    // that names no port, a stray LED; R12: TEXT labels, a chain of LINEs
    // and a 2-D POLYLINE.
    const std::string script =
        "import ezdxf, sys\n"
        "folder = sys.argv[1] if len(sys.argv) > 1 else '" + folder.path.string() + "'\n"
        "d = ezdxf.new('R2000')\n"
        "m = d.modelspace()\n"
        "m.add_mtext('C1-P1', dxfattribs={'insert': (0, 10), 'char_height': 1})\n"
        "m.add_lwpolyline([(0, 10), (2, 10), (3, 10), (4, 11)])\n"
        "m.add_mtext('{\\\\fArial|b1;C2-P1}', dxfattribs={'insert': (0, 5)})\n"
        "m.add_lwpolyline([(0, 5, 0.1, 0.1, 0), (2, 5, 0.1, 0.2, 0), (2, 6, 0, 0, 0), (3, 6, 0, 0, 0)], "
        "format='xyseb')\n"
        "for p in [(2, 10), (3, 10), (4, 11), (2, 5), (2, 6), (3, 6), (9, 2)]:\n"
        "    m.add_circle(p, 0.5)\n"
        "m.add_text('Facade A', dxfattribs={'insert': (20, 20)})\n"
        "d.saveas(folder + '/r2000.dxf')\n"
        "d = ezdxf.new('R12')\n"
        "m = d.modelspace()\n"
        "m.add_text('C1-P1', dxfattribs={'insert': (1, 1)})\n"
        "m.add_line((1, 1), (2, 1))\n"
        "m.add_line((2, 1), (2, 2))\n"
        "m.add_line((2, 2), (3, 2))\n"
        "m.add_text('C1-P2', dxfattribs={'insert': (1, 4)})\n"
        "m.add_polyline2d([(1, 4), (2, 4), (3, 4), (3, 5)])\n"
        "for p in [(2, 1), (2, 2), (3, 2), (2, 4), (3, 4), (3, 5)]:\n"
        "    m.add_circle(p, 0.4)\n"
        "d.saveas(folder + '/r12.dxf')\n";
    std::string out;
    ASSERT_EQ(run_ezdxf(folder.path, script, out), 0) << out;

    import_run r2000;
    r2000.outcome = import_project(r2000.doc, import_kind::dxf, import_values((folder.path / "r2000.dxf").string()),
                                   nullptr, r2000.messages);
    ASSERT_TRUE(r2000.outcome.imported) << ::testing::PrintToString(r2000.texts());
    // x' = x - 2, y' = 11 - y.
    EXPECT_EQ(layout_of(r2000.doc), (layout{{{{0, 1}, {1, 1}, {2, 0}}}, {{{0, 6}, {0, 5}, {1, 5}}}}));
    EXPECT_EQ(r2000.doc.p_canvas.h, 10);
    EXPECT_EQ(r2000.doc.p_canvas.w, 8);
    EXPECT_EQ(r2000.outcome.summary.unreached, 1u);

    import_run r12;
    r12.outcome = import_project(r12.doc, import_kind::dxf, import_values((folder.path / "r12.dxf").string(), 3),
                                 nullptr, r12.messages);
    ASSERT_TRUE(r12.outcome.imported) << ::testing::PrintToString(r12.texts());
    // x' = x - 2, y' = 5 - y; KT-40 has two ports.
    EXPECT_EQ(layout_of(r12.doc), (layout{{{{0, 4}, {0, 3}, {1, 3}}, {{0, 1}, {1, 1}, {1, 0}}}}));
}

TEST(DxfInterop, BareCodesAndLineFeedsImportAlike)
{
    // A writer of our own that pads nothing and ends lines with LF only,
    // against the same drawing padded with CR LF.
    scratch_folder folder;
    std::vector<layout> got;
    for (bool padded : {true, false}) {
        dxf_text d;
        d.padded = padded;
        d.eol = padded ? "\r\n" : "\n";
        d.begin();
        labelled_chain(d, "C1-P1", {1, 1}, {{2, 1}, {3, 1}, {3, 2}});
        d.text(1, 6, "C2-P1", "MTEXT");
        d.polyline({{1, 6}, {2, 6}, {2, 5}});
        d.circle(2, 6).circle(2, 5);
        const import_run run = import_bytes(folder.path, padded ? "padded.dxf" : "bare.dxf", d.end());
        ASSERT_TRUE(run.outcome.imported) << ::testing::PrintToString(run.texts());
        got.push_back(layout_of(run.doc));
    }
    EXPECT_EQ(got[0], got[1]);
    EXPECT_EQ(got[0], (layout{{{{0, 5}, {1, 5}, {1, 4}}}, {{{0, 0}, {0, 1}}}}));
}

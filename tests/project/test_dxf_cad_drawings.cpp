// Drawings as CAD programs write them, made by an independent writer
// (ezdxf): R12 and R2000, wiring as LINE, POLYLINE or LWPOLYLINE, labels
// as TEXT with every justification or MTEXT with every attachment, on the
// first LED or with a leader line, LEDs as circles or as inserted blocks
// with scale and rotation, drawn in grid units or in millimetres at a
// 50 or 100 mm pitch, an LED at the drawing's origin, an outline and a
// hole circle drawn last. Each drawing is imported and compared with the
// wiring the test drew.
#include "test_dxf_support.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <sstream>

using ::testing::HasSubstr;

namespace {

struct cad_chain {
    int c = 1, p = 1;
    std::vector<std::pair<int, int>> nodes; // (column, row) in wiring order
};

struct cad_case {
    std::string name;
    std::string version = "R2000"; // or "R12"
    std::string wiring = "LWPOLYLINE"; // "LINE", "POLYLINE"
    std::string text = "TEXT";     // or "MTEXT"
    std::string align = "LEFT";    // TEXT: an ezdxf alignment; MTEXT: attachment point 1 to 9
    bool on_first_led = false;     // the label on the first LED, no leader line
    double pitch = 1.0;            // drawing units between neighbouring nodes
    double radius = 0.5;           // of an LED
    bool blocks = false;           // LEDs as insertions of a block
    double block_scale = 1.0;
    double block_rotation = 0.0;
    bool outline_and_hole = false; // drawn last
    bool millimetres = false;
    std::vector<cad_chain> chains;
};

// Chains wired as an installer does: mostly from a node to a neighbour,
// now and then across to another free node. Controllers 1 to 3, ports 1
// to 8, each (controller, port) once.
std::vector<cad_chain> random_chains(std::mt19937& g)
{
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(g); };
    const int w = 12, h = 9;
    std::set<std::pair<int, int>> used;
    std::set<std::pair<int, int>> ports;
    std::vector<cad_chain> chains;
    for (int n = pick(1, 4); n > 0; --n) {
        cad_chain chain;
        do {
            chain.c = pick(1, 3);
            chain.p = pick(1, 8);
        } while (!ports.insert({chain.c, chain.p}).second);
        std::pair<int, int> at;
        do {
            at = {pick(0, w - 1), pick(0, h - 1)};
        } while (used.count(at));
        for (int k = pick(1, 14); k > 0; --k) {
            used.insert(at);
            chain.nodes.push_back(at);
            std::vector<std::pair<int, int>> next;
            for (const auto& [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
                const std::pair<int, int> q{at.first + dx, at.second + dy};
                if (q.first >= 0 && q.first < w && q.second >= 0 && q.second < h && !used.count(q))
                    next.push_back(q);
            }
            if (!next.empty() && pick(0, 5) != 0) {
                at = next[size_t(pick(0, int(next.size()) - 1))];
            } else {
                if (used.size() >= size_t(w * h))
                    break;
                do {
                    at = {pick(0, w - 1), pick(0, h - 1)};
                } while (used.count(at));
            }
        }
        chains.push_back(chain);
    }
    return chains;
}

// What the import should make of the chains: controllers 1 to the highest
// named, each with `ports` ports, the nodes shifted to the canvas corner.
layout intended(const std::vector<cad_chain>& chains, int ports)
{
    int min_c = 1 << 30, min_r = 1 << 30, controllers = 0;
    for (const cad_chain& ch : chains) {
        controllers = std::max(controllers, ch.c);
        for (const auto& [x, y] : ch.nodes)
            min_c = std::min(min_c, x), min_r = std::min(min_r, y);
    }
    layout l(static_cast<size_t>(controllers), std::vector<cell_list>(static_cast<size_t>(ports)));
    for (const cad_chain& ch : chains)
        for (const auto& [x, y] : ch.nodes)
            l[size_t(ch.c - 1)][size_t(ch.p - 1)].emplace_back(x - min_c, y - min_r);
    return l;
}

std::string num(double v)
{
    std::ostringstream s;
    s.precision(17);
    s << v;
    return s.str();
}

std::string point(double x, double y)
{
    return "(" + num(x) + ", " + num(y) + ")";
}

// The ezdxf script that draws the case into `file`. The second LED of the
// first chain lies at the drawing's origin.
std::string draw_script(const cad_case& k, const std::string& file)
{
    const std::pair<int, int> origin = k.chains[0].nodes.size() > 1 ? k.chains[0].nodes[1] : k.chains[0].nodes[0];
    const auto X = [&](int column) { return k.pitch * (column - origin.first); };
    const auto Y = [&](int row) { return -k.pitch * (row - origin.second); };
    std::string s;
    s += "d = ezdxf.new('" + k.version + "')\n";
    s += "m = d.modelspace()\n";
    if (k.millimetres && k.version != "R12")
        s += "d.header['$INSUNITS'] = 4\n";
    if (k.blocks) {
        // The block's base point is not its circle's centre, so that
        // scale and rotation move the LED.
        s += "b = d.blocks.new(name='LED', base_point=(2, 3))\n";
        s += "b.add_circle((3, 3), " + num(k.radius / k.block_scale) + ")\n";
        s += "b.add_line((2.5, 3), (3.5, 3))\n";
    }
    std::vector<std::pair<double, double>> leds;
    for (const cad_chain& ch : k.chains) {
        const std::string label = "C" + std::to_string(ch.c) + "-P" + std::to_string(ch.p);
        const double x0 = X(ch.nodes[0].first), y0 = Y(ch.nodes[0].second);
        // A leader label sits off the first LED by one and a half pitches
        // left and half a pitch up, where no LED or wire end is.
        const double lx = k.on_first_led ? x0 : x0 - 1.5 * k.pitch;
        const double ly = k.on_first_led ? y0 : y0 + 0.5 * k.pitch;
        const double height = 0.4 * k.pitch;
        if (k.text == "MTEXT") {
            s += "m.add_mtext('" + label + "', dxfattribs={'insert': " + point(lx, ly) + ", 'char_height': " +
                 num(height) + ", 'attachment_point': " + k.align + "})\n";
        } else {
            s += "t = m.add_text('" + label + "', dxfattribs={'height': " + num(height) + "})\n";
            if (k.align == "ALIGNED" || k.align == "FIT") {
                s += "t.set_placement(" + point(lx, ly) + ", " + point(lx + 3 * k.pitch, ly) +
                     ", align=TextEntityAlignment." + k.align + ")\n";
            } else {
                s += "t.set_placement(" + point(lx, ly) + ", align=TextEntityAlignment." + k.align + ")\n";
                // As CAD programs write it: the first point is where the
                // text's baseline starts, well away from the label's place.
                if (k.align != "LEFT")
                    s += "t.dxf.insert = " + point(lx - 2.7 * k.pitch, ly - 0.35 * k.pitch) + "\n";
            }
        }
        std::vector<std::pair<double, double>> path;
        if (!k.on_first_led)
            path.emplace_back(lx, ly);
        for (const auto& [column, row] : ch.nodes) {
            path.emplace_back(X(column), Y(row));
            leds.emplace_back(X(column), Y(row));
        }
        if (path.size() > 1) {
            std::string points;
            for (const auto& [x, y] : path)
                points += (points.empty() ? "" : ", ") + point(x, y);
            if (k.wiring == "LWPOLYLINE")
                s += "m.add_lwpolyline([" + points + "])\n";
            else if (k.wiring == "POLYLINE")
                s += "m.add_polyline2d([" + points + "])\n";
            else
                for (size_t i = 0; i + 1 < path.size(); ++i)
                    s += "m.add_line(" + point(path[i].first, path[i].second) + ", " +
                         point(path[i + 1].first, path[i + 1].second) + ")\n";
        }
    }
    for (const auto& [x, y] : leds) {
        if (k.blocks) {
            // The circle lies one block unit right of the base point.
            const double a = k.block_rotation * std::acos(-1.0) / 180.0;
            const double ix = x - std::cos(a) * k.block_scale, iy = y - std::sin(a) * k.block_scale;
            s += "m.add_blockref('LED', " + point(ix, iy) + ", dxfattribs={'xscale': " + num(k.block_scale) +
                 ", 'yscale': " + num(k.block_scale) + ", 'rotation': " + num(k.block_rotation) + "})\n";
        } else {
            s += "m.add_circle(" + point(x, y) + ", " + num(k.radius) + ")\n";
        }
    }
    if (k.outline_and_hole) {
        // An outline around the whole, and a mounting hole on an LED.
        s += "m.add_circle(" + point(X(6), Y(4)) + ", " + num(16 * k.radius) + ")\n";
        s += "m.add_circle(" + point(leds.back().first, leds.back().second) + ", " + num(k.radius / 5) + ")\n";
    }
    s += "d.saveas('" + file + "')\n";
    return s;
}

std::vector<cad_case> cases(std::mt19937& g)
{
    std::vector<cad_case> out;
    const char* text_aligns[] = {"LEFT",        "CENTER",        "RIGHT",        "ALIGNED",     "MIDDLE",
                                 "FIT",         "BOTTOM_LEFT",   "BOTTOM_CENTER", "BOTTOM_RIGHT", "MIDDLE_LEFT",
                                 "MIDDLE_CENTER", "MIDDLE_RIGHT", "TOP_LEFT",      "TOP_CENTER",   "TOP_RIGHT"};
    int n = 0;
    // Every TEXT justification, in R12 (LINE or POLYLINE wiring) and in
    // R2000 (LWPOLYLINE), on the first LED or with a leader.
    for (const char* align : text_aligns) {
        for (const char* version : {"R12", "R2000"}) {
            cad_case k;
            k.name = "text_" + std::string(align) + "_" + version;
            k.version = version;
            k.wiring = k.version == "R12" ? (n % 2 ? "POLYLINE" : "LINE") : "LWPOLYLINE";
            k.align = align;
            k.on_first_led = n % 3 == 0;
            k.outline_and_hole = n % 4 == 1;
            k.chains = random_chains(g);
            out.push_back(k);
            ++n;
        }
    }
    // Every MTEXT attachment point.
    for (int a = 1; a <= 9; ++a) {
        cad_case k;
        k.name = "mtext_" + std::to_string(a);
        k.text = "MTEXT";
        k.align = std::to_string(a);
        k.wiring = a % 2 ? "LWPOLYLINE" : "LINE";
        k.on_first_led = a % 2 == 0;
        k.outline_and_hole = a % 3 == 0;
        k.chains = random_chains(g);
        out.push_back(k);
    }
    // LEDs as blocks, scaled and rotated.
    const double scales[] = {1.0, 0.5, 2.0, 1.3};
    const double turns[] = {0.0, 30.0, 90.0, 217.0};
    for (int b = 0; b < 8; ++b) {
        cad_case k;
        k.name = "blocks_" + std::to_string(b);
        k.version = b % 2 ? "R12" : "R2000";
        k.wiring = b % 2 ? "POLYLINE" : "LWPOLYLINE";
        k.text = b % 2 ? "TEXT" : "MTEXT";
        k.align = b % 2 ? "MIDDLE_CENTER" : "5";
        k.on_first_led = b % 4 < 2;
        k.blocks = true;
        k.block_scale = scales[b % 4];
        k.block_rotation = turns[(b + 1) % 4];
        k.radius = 0.3;
        k.outline_and_hole = b >= 4;
        k.chains = random_chains(g);
        out.push_back(k);
    }
    // Millimetres at a 50 or 100 mm pitch.
    for (int m = 0; m < 6; ++m) {
        cad_case k;
        k.name = "mm_" + std::to_string(m);
        k.millimetres = true;
        k.pitch = m % 2 ? 100.0 : 50.0;
        k.radius = m % 2 ? 8.0 : 5.0;
        k.version = m % 3 == 2 ? "R12" : "R2000";
        k.wiring = m % 3 == 2 ? "LINE" : "LWPOLYLINE";
        k.text = m % 3 == 1 ? "MTEXT" : "TEXT";
        k.align = m % 3 == 1 ? "7" : "BOTTOM_CENTER";
        k.on_first_led = m < 3;
        k.blocks = m >= 4;
        k.block_scale = 2.0;
        k.block_rotation = 45.0;
        k.outline_and_hole = m % 2 == 0;
        k.chains = random_chains(g);
        out.push_back(k);
    }
    return out;
}

} // namespace

TEST(DxfCadDrawings, ImportAsTheWiringTheyDraw)
{
    SKIP_WITHOUT_EZDXF();
    scratch_folder folder;
    std::mt19937 g(2026);
    const std::vector<cad_case> all = cases(g);
    std::string script = "import ezdxf\nfrom ezdxf.enums import TextEntityAlignment\n";
    for (const cad_case& k : all)
        script += draw_script(k, (folder.path / (k.name + ".dxf")).string());
    std::string out;
    ASSERT_EQ(run_ezdxf(folder.path, script, out), 0) << out;

    const int kt60 = 5; // eight ports
    for (const cad_case& k : all) {
        import_run run;
        run.outcome = import_project(run.doc, import_kind::dxf,
                                     import_values((folder.path / (k.name + ".dxf")).string(), kt60, 1024), nullptr,
                                     run.messages);
        ASSERT_TRUE(run.outcome.imported) << k.name << ": " << ::testing::PrintToString(run.texts());
        const layout expected = intended(k.chains, 8);
        EXPECT_EQ(layout_of(run.doc), expected) << k.name;
        size_t leds = 0;
        for (const cad_chain& ch : k.chains)
            leds += ch.nodes.size();
        const dxf_placement_summary& s = run.outcome.summary;
        EXPECT_EQ(s.placed, leds) << k.name;
        EXPECT_EQ(s.circles, leds) << k.name;
        EXPECT_EQ(s.unreached, 0u) << k.name;
        EXPECT_TRUE(s.ignored.empty()) << k.name;
        EXPECT_EQ(s.not_leds, k.outline_and_hole ? 2u : 0u) << k.name;
        EXPECT_DOUBLE_EQ(s.scale, k.pitch) << k.name;
        EXPECT_DOUBLE_EQ(s.led_radius, k.radius) << k.name;
        EXPECT_TRUE(run.messages.shown.empty()) << k.name << ": " << ::testing::PrintToString(run.texts());
    }
}

TEST(DxfCadDrawings, AScaleGivenOverridesTheProposal)
{
    // A 50 mm pitch read at 25 mm per node: every LED on every other node.
    SKIP_WITHOUT_EZDXF();
    scratch_folder folder;
    cad_case k;
    k.name = "mm";
    k.pitch = 50;
    k.radius = 5;
    k.chains = {{1, 1, {{0, 0}, {1, 0}, {2, 0}, {2, 1}}}, {1, 2, {{0, 2}, {1, 2}}}};
    std::string out;
    ASSERT_EQ(run_ezdxf(folder.path,
                        "import ezdxf\nfrom ezdxf.enums import TextEntityAlignment\n" +
                            draw_script(k, (folder.path / "mm.dxf").string()),
                        out),
              0)
        << out;
    for (const char* scale : {"", "50", "25", "100000"}) {
        import_run run;
        import_form form = import_values((folder.path / "mm.dxf").string(), 3);
        form.scale = scale;
        run.outcome = import_project(run.doc, import_kind::dxf, form, nullptr, run.messages);
        ASSERT_TRUE(run.outcome.imported) << scale;
        EXPECT_DOUBLE_EQ(run.outcome.summary.proposed_scale, 50) << scale;
        const std::string s = scale;
        if (s == "25")
            EXPECT_EQ(layout_of(run.doc), (layout{{{{0, 0}, {2, 0}, {4, 0}, {4, 2}}, {{0, 4}, {2, 4}}}}));
        else if (s == "100000")
            // Every LED on one node: the chains still wire all of them,
            // several to a node.
            EXPECT_EQ(run.outcome.summary.placed, 6u);
        else
            EXPECT_EQ(layout_of(run.doc), (layout{{{{0, 0}, {1, 0}, {2, 0}, {2, 1}}, {{0, 2}, {1, 2}}}})) << scale;
    }
    // A scale that is no number is refused before the file is read.
    import_run bad;
    import_form form = import_values((folder.path / "mm.dxf").string(), 3);
    form.scale = "fifty";
    EXPECT_FALSE(import_project(bad.doc, import_kind::dxf, form, nullptr, bad.messages).imported);
    EXPECT_THAT(bad.texts().at(0), HasSubstr("must be a positive number, not \"fifty\""));
}

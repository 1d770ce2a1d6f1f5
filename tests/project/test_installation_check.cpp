#include "installation_check.h"

#include "canvas.h"
#include "project_file.h"
#include "project_file_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// --------------------------------------------------------------- chip timing

struct timing_case {
    const char* name;
    const char* description;
    int lamp;
    double rate_hz;
    int bits_per_pixel;
    int64_t largest_in_tick;
    const char* source;
};

class ChipTimingTable : public ::testing::TestWithParam<timing_case> {};

TEST_P(ChipTimingTable, RateBitsAndLargestPortWithinTheTick)
{
    const timing_case& c = GetParam();
    const chip_timing t = timing_for_chip({0, c.name, c.description, 16, 2});
    EXPECT_DOUBLE_EQ(t.data_rate_hz, c.rate_hz);
    EXPECT_EQ(bits_per_pixel(t, c.lamp), c.bits_per_pixel);
    EXPECT_EQ(largest_pixels_within_tick(t, c.lamp), c.largest_in_tick);
    EXPECT_EQ(t.source, c.source);
    // The largest count fits the tick and one more does not.
    EXPECT_LE(port_frame_seconds(t, c.lamp, c.largest_in_tick), playback_tick_seconds + 1e-12);
    EXPECT_GT(port_frame_seconds(t, c.lamp, c.largest_in_tick + 1), playback_tick_seconds);
}

INSTANTIATE_TEST_SUITE_P(
    Chips, ChipTimingTable,
    ::testing::Values(
        // (30 ms - 280 us) x 800 kHz / 24 bits = 990.7
        timing_case{"WS2811", "", 0, 800000, 24, 990, "table"},
        timing_case{"WS2811", "", 2, 800000, 8, 2972, "table"},
        timing_case{"SK6812RGBW", "Single-wire NRZ, 800 kHz, RGBW LED", 1, 800000, 32, 743, "catalogue"},
        timing_case{"UCS1903", "单线归零码，UCS19xx时序，RGB三通道", 0, 800000, 24, 990, "table"},
        timing_case{"WS2811", "单线归零码，400kHz", 0, 400000, 24, 495, "catalogue"},
        timing_case{"WS2801", "Two-wire (clock and data), three channels, 8 bits each", 0, 1000000, 24, 1229,
                    "catalogue"},
        timing_case{"LPD6803", "两线制（时钟加数据），每色5位", 0, 1000000, 16, 1873, "catalogue"},
        timing_case{"DMX512标准", "DMX512 protocol, 250 kbps, RS-485 differential output", 0, 250000, 33, 226,
                    "catalogue"},
        timing_case{"NEWCHIP", "", 0, 800000, 24, 990, "default"},
        timing_case{"NEWCHIP", "", 1, 800000, 32, 743, "default"}));

// ---------------------------------------------------------------- projects

// A KT-50 project (4 ports of 512 RGB pixels) on a rows x columns canvas,
// one controller per entry of `ports`, each port wired along the rows from
// the next free node with the addresses its dots should carry.
project_document wired_project(int rows, int columns, const std::vector<std::vector<int>>& ports,
                               const char* chip = "WS2811", int lamp = 0, int64_t limit = 512)
{
    project_document doc;
    doc.lg = "en";
    doc.P_ic = {0, chip, "", 16, 2};
    doc.p_canvas.h = rows;
    doc.p_canvas.w = columns;
    doc.Tcontroller_t = {"KT-50", 4, lamp, 4, limit, limit, "", 0, 0, 0};
    int node = 0;
    for (size_t c = 0; c < ports.size(); ++c) {
        TController_Class controller(4, limit, limit, "KT-50");
        for (size_t p = 0; p < ports[c].size(); ++p)
            for (int k = 0; k < ports[c][p]; ++k, ++node) {
                z_back_Tcontroller d = port_dot(node % columns, node / columns, 0, 0);
                d.t_array = {int32_t(c), int32_t(p), k};
                controller.portlist[p].dot_cs.push_back(d);
                controller.portlist[p].dot.push_back({});
            }
        doc.Tcontroller.push_back(controller);
    }
    return doc;
}

z_back_Tcontroller& dot(project_document& doc, int c, int p, int k)
{
    return doc.Tcontroller[size_t(c)].portlist[size_t(p)].dot_cs[size_t(k)];
}

struct expected_fault {
    wiring_fault_kind kind;
    check_location at;
};

std::vector<std::pair<wiring_fault_kind, check_location>> faults_of(const installation_report& r)
{
    std::vector<std::pair<wiring_fault_kind, check_location>> out;
    for (const wiring_fault& f : r.faults)
        out.push_back({f.kind, f.at});
    return out;
}

std::vector<std::pair<wiring_fault_kind, check_location>> sorted(
    std::vector<std::pair<wiring_fault_kind, check_location>> v)
{
    std::sort(v.begin(), v.end(), [](const auto& a, const auto& b) {
        return std::tuple(int(a.first), a.second.controller, a.second.port, a.second.pixel, a.second.row,
                          a.second.column) < std::tuple(int(b.first), b.second.controller, b.second.port,
                                                        b.second.pixel, b.second.row, b.second.column);
    });
    return v;
}

using wk = wiring_fault_kind;

// ---------------------------------------------------------- budgets, totals

TEST(InstallationCheck, PortBudgetsAgainstTheLimitAndTheTick)
{
    struct budget_case {
        int pixels;
        bool over_limit;
        bool too_slow;
    };
    // WS2811 RGB refreshes 990 pixels in a tick; the model exports 1024.
    for (const budget_case& c : {budget_case{1, false, false}, budget_case{990, false, false},
                                 budget_case{991, false, true}, budget_case{1024, false, true},
                                 budget_case{1025, true, true}}) {
        SCOPED_TRACE(c.pixels);
        const project_document doc = wired_project(40, 40, {{c.pixels}}, "WS2811", 0, 1024);
        const installation_report r = check_installation(doc);
        ASSERT_EQ(r.ports.size(), 4u);
        const port_budget& b = r.ports[0];
        EXPECT_EQ(b.pixels, c.pixels);
        EXPECT_EQ(b.limit, 1024);
        EXPECT_EQ(b.over_limit, c.over_limit);
        EXPECT_EQ(b.too_slow, c.too_slow);
        EXPECT_EQ(b.largest_in_tick, 990);
        EXPECT_EQ(b.refresh_hz >= 1.0 / playback_tick_seconds, !c.too_slow);
        EXPECT_EQ(r.has_problems(), c.over_limit || c.too_slow);
        EXPECT_TRUE(r.faults.empty());
    }
}

TEST(InstallationCheck, FirstAndLastPixelOfEveryPortWithTheirGridPlaces)
{
    const project_document doc = wired_project(10, 8, {{3, 12}});
    const installation_report r = check_installation(doc);
    ASSERT_EQ(r.ports.size(), 4u);
    EXPECT_EQ(r.ports[0].first, (check_location{1, 1, 1, 0, 0}));
    EXPECT_EQ(r.ports[0].last, (check_location{1, 1, 3, 0, 2}));
    EXPECT_EQ(r.ports[1].first, (check_location{1, 2, 1, 0, 3}));
    EXPECT_EQ(r.ports[1].last, (check_location{1, 2, 12, 1, 6})); // node 14
    EXPECT_EQ(r.ports[2].pixels, 0);
}

TEST(InstallationCheck, TotalsPerControllerAndProject)
{
    struct totals_case {
        int lamp;
        int64_t limit;
        int channels_per_pixel;
        int64_t frame_bytes; // 4 ports x limit x bytes per pixel
    };
    for (const totals_case& c : {totals_case{0, 512, 3, 4 * 512 * 3}, totals_case{1, 384, 4, 4 * 384 * 4},
                                 totals_case{2, 1536, 1, 4 * 1536}}) {
        SCOPED_TRACE(c.lamp);
        const project_document doc = wired_project(30, 30, {{5, 7, 0, 1}, {9}}, "WS2811", c.lamp, c.limit);
        const installation_report r = check_installation(doc);
        ASSERT_EQ(r.controllers.size(), 2u);
        EXPECT_EQ(r.controllers[0].pixels, 13);
        EXPECT_EQ(r.controllers[0].channels, 13 * c.channels_per_pixel);
        EXPECT_EQ(r.controllers[0].ports_used, 3);
        EXPECT_EQ(r.controllers[0].sd_bytes_per_frame, c.frame_bytes);
        EXPECT_NEAR(r.controllers[0].sd_bytes_per_second, c.frame_bytes / 0.030, 1e-6);
        EXPECT_EQ(r.controllers[1].pixels, 9);
        EXPECT_EQ(r.controllers[1].ports_used, 1);
        EXPECT_EQ(r.project.pixels, 22);
        EXPECT_EQ(r.project.channels, 22 * c.channels_per_pixel);
        EXPECT_EQ(r.project.ports_used, 4);
        EXPECT_EQ(r.project.sd_bytes_per_frame, 2 * c.frame_bytes);
        EXPECT_NEAR(r.project.sd_bytes_per_second, 2 * c.frame_bytes / 0.030, 1e-6);
        // Port 3 of controller 1 is empty before a used one.
        EXPECT_EQ(faults_of(r), (std::vector<std::pair<wk, check_location>>{
                                    {wk::empty_port_before_used, {1, 3}}}));
    }
}

// ------------------------------------------------------------ wiring faults

struct fault_case {
    const char* what;
    void (*make)(project_document&);
    std::vector<std::pair<wk, check_location>> expected;
};

class WiringFaults : public ::testing::TestWithParam<fault_case> {};

// Two controllers on a 6 x 5 canvas: 4 and 3 dots in ports 1 and 2 of the
// first (nodes 0-6), 2 in port 1 of the second (nodes 7 and 8).
TEST_P(WiringFaults, EachFaultWithWhereItIs)
{
    const fault_case& c = GetParam();
    project_document doc = wired_project(6, 5, {{4, 3}, {2}});
    c.make(doc);
    const installation_report r = check_installation(doc);
    EXPECT_EQ(sorted(faults_of(r)), sorted(c.expected)) << c.what;
    EXPECT_EQ(r.has_problems(), !c.expected.empty());
    for (const wiring_fault& f : r.faults)
        EXPECT_FALSE(f.text.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Projects, WiringFaults,
    ::testing::Values(
        fault_case{"nothing wrong", [](project_document&) {}, {}},
        fault_case{"dot past the last column",
                   [](project_document& d) { dot(d, 0, 1, 2).dot_t.x = 5; },
                   {{wk::off_grid, {1, 2, 3, 1, 5}}}},
        fault_case{"dot below the last row and one left of the grid",
                   [](project_document& d) {
                       dot(d, 1, 0, 0).dot_t.y = 6;
                       dot(d, 0, 0, 3).dot_t.x = -1;
                   },
                   {{wk::off_grid, {2, 1, 1, 6, 2}}, {wk::off_grid, {1, 1, 4, 0, -1}}}},
        fault_case{"two dots with one address",
                   [](project_document& d) { dot(d, 0, 0, 2).t_array = {0, 0, 1}; },
                   // pixel 3 carries pixel 2's address, so pixel 3 has none
                   {{wk::duplicate_address, {1, 1, 3, 0, 2}}, {wk::unlisted_dot, {1, 1, 3, 0, 2}}}},
        fault_case{"a dot naming a pixel its port does not have",
                   [](project_document& d) { dot(d, 1, 0, 1).t_array = {1, 0, 7}; },
                   {{wk::missing_dot, {2, 1, 2, 1, 3}}, {wk::unlisted_dot, {2, 1, 2, 1, 3}}}},
        fault_case{"a dot naming a controller that does not exist",
                   [](project_document& d) { dot(d, 0, 1, 0).t_array = {5, 0, 0}; },
                   {{wk::missing_dot, {1, 2, 1, 0, 4}}, {wk::unlisted_dot, {1, 2, 1, 0, 4}}}},
        fault_case{"an empty port followed by a used one",
                   [](project_document& d) {
                       auto& ports = d.Tcontroller[1].portlist;
                       ports[3] = ports[0];
                       ports[0] = {};
                       for (auto& x : ports[3].dot_cs)
                           x.t_array.port_n = 3;
                   },
                   {{wk::empty_port_before_used, {2, 1}}, {wk::empty_port_before_used, {2, 2}},
                    {wk::empty_port_before_used, {2, 3}}}},
        fault_case{"a controller with no dots",
                   [](project_document& d) { d.Tcontroller.push_back(TController_Class(4, 512, 512, "KT-50")); },
                   {{wk::empty_controller, {3}}}},
        fault_case{"several at once",
                   [](project_document& d) {
                       d.Tcontroller.insert(d.Tcontroller.begin(), TController_Class(4, 512, 512, "KT-50"));
                       for (size_t c = 1; c < 3; ++c)
                           for (auto& port : d.Tcontroller[c].portlist)
                               for (auto& x : port.dot_cs)
                                   x.t_array.tcontoller_n += 1;
                       dot(d, 2, 0, 1).dot_t.x = 40;
                   },
                   {{wk::empty_controller, {1}}, {wk::off_grid, {3, 1, 2, 1, 40}}}}),
    [](const ::testing::TestParamInfo<fault_case>& info) { return "case" + std::to_string(info.index); });

// A project in memory has its grid: there the cells are what list the dots.
TEST(InstallationCheck, GridCellsListTheDotsOfAProjectInMemory)
{
    project_document doc = wired_project(6, 5, {{4, 3}});
    tool_state tools;
    recording_message_sink messages;
    set_canvas_defaults(doc.p_canvas, 800, 600);
    doc.p_canvas.h = 6;
    doc.p_canvas.w = 5;
    doc.p_canvas.jiange = 16;
    auto controllers = doc.Tcontroller;
    ASSERT_TRUE(new_canvas(doc, nullptr, nullptr, messages));
    doc.Tcontroller = controllers;
    tcontroller_to_z_pbackdot(doc, messages);
    ASSERT_TRUE(messages.shown.empty());
    ASSERT_EQ(doc.z_pbackdot->z_back_dot.dot_cs.size(), 30u);
    EXPECT_TRUE(check_installation(doc).faults.empty());

    // A click on a place selects what lies there.
    ASSERT_TRUE(select_check_location(doc, tools, {1, 2, 2, 1, 0}));
    ASSERT_EQ(doc.select_dot.size(), 1u);
    EXPECT_EQ(doc.select_dot[0].dot_cs.t_array, (Tcontroll_pix{0, 1, 1}));
    ASSERT_TRUE(select_check_location(doc, tools, {1, 3}));
    EXPECT_EQ(doc.select_dot.size(), 7u);
    EXPECT_FALSE(select_check_location(doc, tools, {1, 1, 1, 0, 7}));
    EXPECT_TRUE(doc.select_dot.empty());

    auto& cells = doc.z_pbackdot->z_back_dot.dot_cs;
    // Node (0, 1) forgets pixel 2 and lists a pixel port 2 does not have;
    // node (5, 4), empty, lists pixel 1 of port 1, which lies at (0, 0).
    cells[1].t_array_dot = std::make_shared<address_list>(address_list{{0, 1, 9}});
    cells[5 * 5 + 4].t_array_dot = std::make_shared<address_list>(address_list{{0, 0, 0}});
    // Node (1, 0) lists its own dot twice.
    cells[5].t_array_dot->push_back(cells[5].t_array_dot->front());
    const installation_report r = check_installation(doc);
    EXPECT_EQ(sorted(faults_of(r)), sorted({{wk::unlisted_dot, {1, 1, 2, 0, 1}},
                                            {wk::missing_dot, {-1, -1, -1, 0, 1}},
                                            {wk::missing_dot, {-1, -1, -1, 5, 4}},
                                            {wk::duplicate_address, {-1, -1, -1, 1, 0}}}));
}

// ------------------------------------------------------------- the command

struct command_result {
    int code;
    std::string out, err;
};

command_result run_check(std::vector<std::string> args)
{
    args.insert(args.begin(), {"veltorpix", "check"});
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    std::FILE* o = std::tmpfile();
    std::FILE* e = std::tmpfile();
    const int code = check_command(int(argv.size()), argv.data(), o, e);
    auto slurp = [](std::FILE* f) {
        std::string s;
        std::rewind(f);
        for (int ch; (ch = std::fgetc(f)) != EOF;)
            s += char(ch);
        std::fclose(f);
        return s;
    };
    return {code, slurp(o), slurp(e)};
}

void put16(std::string& bytes, size_t at, int v)
{
    bytes[at] = char((v >> 8) & 0xff);
    bytes[at + 1] = char(v & 0xff);
}

TEST(CheckCommand, ReadsTheFileAndNamesEveryFaultPutInIt)
{
    scratch_folder folder;
    const std::string path = (folder.path / "lift.qv").string();
    project_document doc = wired_project(6, 5, {{4, 3}, {2}});
    doc.Tcontroller.push_back(TController_Class(4, 512, 512, "KT-50"));
    doc.ZTcolor_list = {{0, {}}};
    recording_message_sink messages;
    ASSERT_TRUE(save_project(doc, path, messages));

    // The clean project but for its empty controller.
    command_result r = run_check({path});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.out.find("empty_controller: controller 3 has no dots"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("C1 P1: 4 of 512 pixels"), std::string::npos) << r.out;

    // Damage the dots as a hand-edited or foreign file might: dot 6 (port 2,
    // pixel 2) to column 9, and dot 9 (controller 2, pixel 2) carrying
    // controller 2 pixel 1's address.
    const auto bin = folder.path / "dat" / "tcontroller.bin";
    std::string bytes = read_file(bin);
    ASSERT_EQ(bytes.size(), 9 * dot_record_size);
    put16(bytes, 5 * dot_record_size + 10, 9);
    put16(bytes, 8 * dot_record_size + 22, 0);
    write_file(bin, bytes);

    r = run_check({path, "--json"});
    EXPECT_EQ(r.code, 1);
    for (const char* expected :
         {R"({"kind": "off_grid", "at": {"controller": 1, "port": 2, "pixel": 2, "row": 1, "column": 9})",
          R"({"kind": "duplicate_address", "at": {"controller": 2, "port": 1, "pixel": 2, "row": 1, "column": 3})",
          R"({"kind": "unlisted_dot", "at": {"controller": 2, "port": 1, "pixel": 2, "row": 1, "column": 3})",
          R"({"kind": "empty_controller", "at": {"controller": 3, "port": -1)", R"("ok": false)"})
        EXPECT_NE(r.out.find(expected), std::string::npos) << expected << "\n" << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '{') - 0, std::count(r.out.begin(), r.out.end(), '}'));
}

TEST(CheckCommand, ExitCodes)
{
    scratch_folder folder;
    const std::string path = (folder.path / "ok.qv").string();
    project_document doc = wired_project(6, 5, {{4, 3}});
    doc.ZTcolor_list = {{0, {}}};
    recording_message_sink messages;
    ASSERT_TRUE(save_project(doc, path, messages));

    command_result r = run_check({path});
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("No wiring faults."), std::string::npos);
    r = run_check({path, "--json"});
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find(R"("ok": true)"), std::string::npos);

    r = run_check({(folder.path / "none.qv").string()});
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("none.qv"), std::string::npos) << r.err;
    EXPECT_EQ(run_check({}).code, 2);
    EXPECT_EQ(run_check({path, "--jsn"}).code, 2);
    EXPECT_EQ(run_check({path, path}).code, 2);
}

} // namespace

namespace {

// Projects wired as the tools wire them, several dots on a node now and
// then, saved and read back: the check finds no address faults in them.
TEST(CheckCommand, ProjectsWiredByTheToolsHaveNoAddressFaults)
{
    scratch_folder folder;
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE(seed);
        project_document doc = random_project(seed);
        const std::string path = (folder.path / ("p" + std::to_string(seed) + ".qv")).string();
        recording_message_sink messages;
        ASSERT_TRUE(save_project(doc, path, messages));
        for (const wiring_fault& f : check_installation(doc).faults)
            EXPECT_TRUE(f.kind == wk::empty_port_before_used || f.kind == wk::empty_controller) << f.text;
        project_document read;
        std::vector<std::string> problems;
        std::string error;
        ASSERT_TRUE(read_project_for_check(read, path, problems, error)) << error;
        EXPECT_TRUE(problems.empty());
        for (const wiring_fault& f : check_installation(read).faults)
            EXPECT_TRUE(f.kind == wk::empty_port_before_used || f.kind == wk::empty_controller) << f.text;
    }
}

} // namespace

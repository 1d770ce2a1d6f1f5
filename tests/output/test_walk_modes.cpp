// Walk-mode frames against a plain model: a list of lit addresses with their
// colours, mapped to grid nodes by the test itself.
#include "walk_modes.h"
#include "frame_store.h"
#include "sd_project.h"

#include <gtest/gtest.h>

#include <map>
#include <tuple>

using namespace sd_test;

namespace {

// Two controllers, three ports each of capacity 5, on an 8 x 8 grid; port p
// of controller c holds p + 2 dots on row 4c + p.
project_document walk_project(int rgb_class = 0)
{
    project_document doc = make_project("KT-20", rgb_class, 3, 5, 16, 0, 8, 8);
    for (int c = 0; c < 2; ++c) {
        TController_Class& k = add_controller(doc);
        for (int p = 0; p < 3; ++p)
            for (int x = 0; x < p + 2; ++x)
                add_dot(k, p, x, 4 * c + p);
    }
    return doc;
}

using address = std::tuple<int, int, int>; // controller, port, pixel

// The frame a model of lit addresses gives: every dot (c, p, x) of the
// project sits on node (row 4c + p, column x).
frame model_frame(const std::map<address, t_color>& lit)
{
    frame f(64);
    for (const auto& [a, colour] : lit) {
        const auto [c, p, x] = a;
        f[static_cast<size_t>((4 * c + p) * 8 + x)] = colour;
    }
    return f;
}

constexpr t_color white{255, 255, 255, 255};

} // namespace

TEST(WalkModes, FramesMatchTheModelForEveryScope)
{
    const project_document doc = walk_project();
    const t_color red{255, 0, 0, 0}, green{0, 255, 0, 0};
    struct scope {
        int controller, port;
    };
    for (const scope s : {scope{-1, -1}, scope{1, -1}, scope{0, 2}, scope{-1, 0}}) {
        auto in = [&](int c, int p) { return (s.controller < 0 || s.controller == c) && (s.port < 0 || s.port == p); };
        for (const walk_mode mode : {walk_mode::identify, walk_mode::chase, walk_mode::pixel, walk_mode::full}) {
            for (const int64_t position : {0, 1, 3}) {
                walk_request r;
                r.mode = mode;
                r.controller = s.controller;
                r.port = s.port;
                r.position = position;
                r.blink_on = position != 1;
                r.colour = walk_colour::green;
                r.level = 100;
                std::map<address, t_color> lit;
                for (int c = 0; c < 2; ++c)
                    for (int p = 0; p < 3; ++p) {
                        if (!in(c, p))
                            continue;
                        for (int x = 0; x < p + 2; ++x) {
                            if (mode == walk_mode::identify)
                                lit[{c, p, x}] = x == 0 ? (r.blink_on ? white : t_color{}) : (c == 0 ? red : green);
                            else if (mode == walk_mode::full)
                                lit[{c, p, x}] = {0, 100, 0, 0};
                            else if (x == position)
                                lit[{c, p, x}] = white;
                        }
                    }
                EXPECT_EQ(walk_frame(doc, r), model_frame(lit))
                    << "mode " << static_cast<int>(mode) << " scope " << s.controller << "," << s.port << " position "
                    << position;
            }
        }
    }
}

TEST(WalkModes, WhiteAtALevelIsEveryChannel)
{
    const project_document doc = walk_project(1);
    walk_request r;
    r.mode = walk_mode::full;
    r.colour = walk_colour::white;
    r.level = 40;
    const frame f = walk_frame(doc, r);
    EXPECT_EQ(f[0], (t_color{40, 40, 40, 40}));
    EXPECT_EQ(f[7], t_color{}); // no dot there
}

TEST(WalkModes, ChaseLoopsOverTheLongestPortInScope)
{
    const project_document doc = walk_project();
    EXPECT_EQ(longest_port(doc, -1, -1), 4);
    EXPECT_EQ(longest_port(doc, 0, 0), 2);
    EXPECT_EQ(chase_position(0, 10.0, 4), 0);
    EXPECT_EQ(chase_position(250, 10.0, 4), 2);
    EXPECT_EQ(chase_position(450, 10.0, 4), 0); // 4 steps: round again
    EXPECT_EQ(chase_position(1000, 10.0, 0), 0);
    EXPECT_TRUE(identify_blink_on(0));
    EXPECT_FALSE(identify_blink_on(300));
    EXPECT_TRUE(identify_blink_on(520));
}

TEST(WalkModes, RequestsOutsideTheProjectAreRefused)
{
    const project_document doc = walk_project();
    struct row {
        int controller, port;
        int64_t pixel;
        bool ok;
    };
    const row rows[] = {{-1, -1, 3, true}, {2, -1, 0, false}, {0, 3, 0, false},
                        {0, 0, 2, false},  {0, 0, 1, true},   {-1, -1, -1, false}};
    for (const row& r : rows) {
        walk_request q;
        q.mode = walk_mode::pixel;
        q.controller = r.controller;
        q.port = r.port;
        q.position = r.pixel;
        EXPECT_EQ(!check_walk_request(doc, q, "en").has_value(), r.ok) << r.controller << " " << r.port << " " << r.pixel;
    }
}

TEST(TestEffect, PatternsInOrderAsANewCurrentEffect)
{
    project_document doc = walk_project();
    doc.ZTcolor_list.push_back({0, {blank_frame(doc)}});
    doc.ZTColor_n = 0;
    test_effect_options o;
    o.blink_frames = 2;
    o.frames_per_colour = 3;
    o.level = 200;
    o.controller = 1;
    ASSERT_FALSE(add_test_effect(doc, o));
    ASSERT_EQ(doc.ZTcolor_list.size(), 2u);
    EXPECT_EQ(doc.ZTColor_n, 1);
    const std::vector<frame>& frames = doc.ZTcolor_list[1].ZTcolor;
    ASSERT_EQ(frames.size(), 8u * 2 + 4 + 4 * 3);
    ASSERT_EQ(frames.size(), test_effect_frame_count(doc, o));

    walk_request r;
    r.controller = 1;
    r.mode = walk_mode::identify;
    size_t at = 0;
    for (int phase = 0; phase < 8; ++phase) {
        r.blink_on = phase % 2 == 0;
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(frames[at++], walk_frame(doc, r)) << "identify phase " << phase;
    }
    r.mode = walk_mode::chase;
    for (int64_t x = 0; x < 4; ++x) {
        r.position = x;
        EXPECT_EQ(frames[at++], walk_frame(doc, r)) << "chase " << x;
    }
    r.mode = walk_mode::full;
    r.level = 200;
    for (const walk_colour c : {walk_colour::red, walk_colour::green, walk_colour::blue, walk_colour::white}) {
        r.colour = c;
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(frames[at++], walk_frame(doc, r));
    }
    // Controller 0 stays dark throughout.
    for (const frame& f : frames)
        EXPECT_EQ(f[0], t_color{});
}

TEST(TestEffect, RefusedWithoutPixelsInScope)
{
    project_document doc = make_project("KT-20", 0, 3, 5, 16, 0, 8, 8);
    add_controller(doc);
    doc.ZTcolor_list.push_back({0, {}});
    doc.lg = "en";
    const auto problem = add_test_effect(doc, {});
    ASSERT_TRUE(problem);
    EXPECT_EQ(doc.ZTcolor_list.size(), 1u);
}

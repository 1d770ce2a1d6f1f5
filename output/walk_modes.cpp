#include "walk_modes.h"

#include "Tcontroller_c.h"
#include "frame_store.h"

#include <algorithm>
#include <cmath>

namespace {

bool in_scope(int32_t wanted, size_t index)
{
    return wanted < 0 || static_cast<size_t>(wanted) == index;
}

// The frame entry of a dot, or -1 off the grid (the SD card's rule).
int64_t node_of(const project_document& doc, const z_back_Tcontroller& dot, size_t cells)
{
    const double v = std::trunc(static_cast<double>(dot.dot_t.y) * doc.p_canvas.w + static_cast<double>(dot.dot_t.x));
    if (!(v >= 0.0 && v < static_cast<double>(cells)))
        return -1;
    return static_cast<int64_t>(v);
}

// Full-brightness port colour: the palette's halves become full levels. W
// lamps have no colour, so a port shows a dim white beside its bright
// blinking start.
t_color port_colour(const project_document& doc, size_t controller)
{
    if (doc.Tcontroller_t.RGB_Class == 2)
        return {0, 0, 0, 64};
    const gl_color c = port_palette_color(static_cast<int32_t>(controller));
    auto level = [](float v) { return static_cast<uint8_t>(std::clamp(v * 2.0f, 0.0f, 1.0f) * 255.0f + 0.5f); };
    return {level(c.r), level(c.g), level(c.b), 0};
}

constexpr t_color white{255, 255, 255, 255};

t_color full_colour(walk_colour colour, uint8_t level)
{
    switch (colour) {
    case walk_colour::red: return {level, 0, 0, 0};
    case walk_colour::green: return {0, level, 0, 0};
    case walk_colour::blue: return {0, 0, level, 0};
    case walk_colour::white: return {level, level, level, level};
    }
    return {};
}

} // namespace

frame walk_frame(const project_document& doc, const walk_request& r)
{
    frame f = make_frame(doc.p_canvas);
    const size_t cells = f.size();
    const t_color full = full_colour(r.colour, r.level);
    for (size_t c = 0; c < doc.Tcontroller.size(); ++c) {
        if (!in_scope(r.controller, c))
            continue;
        const t_color own = port_colour(doc, c);
        const auto& ports = doc.Tcontroller[c].portlist;
        for (size_t p = 0; p < ports.size(); ++p) {
            if (!in_scope(r.port, p))
                continue;
            const std::vector<z_back_Tcontroller>& dots = ports[p].dot_cs;
            auto light = [&](int64_t x, const t_color& colour) {
                if (x < 0 || x >= static_cast<int64_t>(dots.size()))
                    return;
                const int64_t node = node_of(doc, dots[static_cast<size_t>(x)], cells);
                if (node >= 0)
                    f[static_cast<size_t>(node)] = colour;
            };
            switch (r.mode) {
            case walk_mode::identify:
                for (int64_t x = 1; x < static_cast<int64_t>(dots.size()); ++x)
                    light(x, own);
                light(0, r.blink_on ? white : t_color{});
                break;
            case walk_mode::chase:
            case walk_mode::pixel: light(r.position, white); break;
            case walk_mode::full:
                for (int64_t x = 0; x < static_cast<int64_t>(dots.size()); ++x)
                    light(x, full);
                break;
            }
        }
    }
    return f;
}

int64_t longest_port(const project_document& doc, int32_t controller, int32_t port)
{
    int64_t longest = 0;
    for (size_t c = 0; c < doc.Tcontroller.size(); ++c) {
        if (!in_scope(controller, c))
            continue;
        const auto& ports = doc.Tcontroller[c].portlist;
        for (size_t p = 0; p < ports.size(); ++p)
            if (in_scope(port, p))
                longest = std::max(longest, static_cast<int64_t>(ports[p].dot_cs.size()));
    }
    return longest;
}

int64_t chase_position(int64_t elapsed_ms, double pixels_per_second, int64_t length)
{
    if (length <= 0 || !(pixels_per_second > 0.0) || elapsed_ms < 0)
        return 0;
    const double steps = std::floor(static_cast<double>(elapsed_ms) * pixels_per_second / 1000.0);
    return static_cast<int64_t>(std::fmod(steps, static_cast<double>(length)));
}

bool identify_blink_on(int64_t elapsed_ms)
{
    return elapsed_ms >= 0 && elapsed_ms % 500 < 250;
}

std::optional<message> check_walk_request(const project_document& doc, const walk_request& r, std::string_view lg)
{
    if (r.controller >= 0 && static_cast<size_t>(r.controller) >= doc.Tcontroller.size())
        return bilingual_message(lg, "没有控制器 " + std::to_string(r.controller + 1),
                                 "The project has no controller " + std::to_string(r.controller + 1) + ".");
    if (r.port >= 0 && r.port >= doc.Tcontroller_t.port_n)
        return bilingual_message(lg, "没有端口 " + std::to_string(r.port + 1),
                                 "A controller has no port " + std::to_string(r.port + 1) + ".");
    if (r.mode == walk_mode::pixel) {
        const int64_t longest = longest_port(doc, r.controller, r.port);
        if (r.position < 0 || r.position >= longest)
            return bilingual_message(lg,
                                     "像素 " + std::to_string(r.position + 1) + " 超出端口（最多 " +
                                         std::to_string(longest) + " 点）",
                                     "Pixel " + std::to_string(r.position + 1) + " lies beyond the ports chosen (" +
                                         std::to_string(longest) + " pixels at most).");
    }
    return std::nullopt;
}

uint64_t test_effect_frame_count(const project_document& doc, const test_effect_options& o)
{
    const uint64_t blink = static_cast<uint64_t>(std::max(o.blink_frames, 1));
    const uint64_t colour = static_cast<uint64_t>(std::max(o.frames_per_colour, 1));
    return 8 * blink + static_cast<uint64_t>(longest_port(doc, o.controller, o.port)) + 4 * colour;
}

std::vector<frame> test_effect_frames(const project_document& doc, const test_effect_options& o)
{
    std::vector<frame> frames;
    frames.reserve(static_cast<size_t>(test_effect_frame_count(doc, o)));
    walk_request r;
    r.controller = o.controller;
    r.port = o.port;
    r.level = o.level;
    const int32_t blink = std::max(o.blink_frames, 1);
    r.mode = walk_mode::identify;
    for (int phase = 0; phase < 8; ++phase) {
        r.blink_on = phase % 2 == 0;
        const frame f = walk_frame(doc, r);
        frames.insert(frames.end(), static_cast<size_t>(blink), f);
    }
    r.mode = walk_mode::chase;
    const int64_t longest = longest_port(doc, o.controller, o.port);
    for (int64_t x = 0; x < longest; ++x) {
        r.position = x;
        frames.push_back(walk_frame(doc, r));
    }
    r.mode = walk_mode::full;
    for (const walk_colour c : {walk_colour::red, walk_colour::green, walk_colour::blue, walk_colour::white}) {
        r.colour = c;
        const frame f = walk_frame(doc, r);
        frames.insert(frames.end(), static_cast<size_t>(std::max(o.frames_per_colour, 1)), f);
    }
    return frames;
}

std::optional<message> add_test_effect(project_document& doc, const test_effect_options& o)
{
    const std::string_view lg = doc.lg;
    if (canvas_cells(doc.p_canvas) == 0)
        return bilingual_message(lg, "没有画布", "There is no canvas to make the test effect for.");
    walk_request scope;
    scope.controller = o.controller;
    scope.port = o.port;
    if (const auto problem = check_walk_request(doc, scope, lg))
        return problem;
    if (longest_port(doc, o.controller, o.port) == 0)
        return bilingual_message(lg, "所选范围内没有点", "No pixels are wired where the test effect should run.");
    const uint64_t bytes = test_effect_frame_count(doc, o) * canvas_cells(doc.p_canvas) * sizeof(t_color);
    if (!fits_in_memory(bytes))
        return bilingual_message(lg, "内存不足，无法生成测试效果",
                                 "The test effect (" + std::to_string(bytes >> 20) +
                                     " MB of frames) does not fit in memory; choose one controller or port.");
    std::vector<frame> frames = test_effect_frames(doc, o);
    add_effect(doc);
    tcolor_list_class* effect = current_effect(doc);
    if (!effect)
        return bilingual_message(lg, "无法添加效果", "The test effect could not be added.");
    effect->ZTcolor = std::move(frames);
    return std::nullopt;
}

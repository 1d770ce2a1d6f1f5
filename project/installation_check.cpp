#include "installation_check.h"

#include "p_back_dot.h"
#include "project_file.h"
#include "selection.h"

#include <algorithm>
#include <limits>
#include <cctype>
#include <cmath>
#include <map>
#include <regex>
#include <string_view>
#include <tuple>

namespace {

std::string lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool starts_with_any(const std::string& name, std::initializer_list<std::string_view> prefixes)
{
    return std::any_of(prefixes.begin(), prefixes.end(),
                       [&](std::string_view p) { return name.rfind(p, 0) == 0; });
}

// Common families by the chip's name. The single-wire 800 kHz families take
// the longest latch in use (280 µs) so that no port is promised too much.
bool timing_from_table(const std::string& name_in, chip_timing& t)
{
    std::string name = name_in;
    for (char& c : name)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (starts_with_any(name, {"WS281", "SK6812", "SM1670", "GS82", "UCS19", "UCS29", "TM18", "TM19"})) {
        t.data_rate_hz = 800000.0, t.bits_per_channel = 8, t.overhead_bits_per_pixel = 0, t.reset_seconds = 280e-6;
        return true;
    }
    if (starts_with_any(name, {"WS2801"})) {
        t.data_rate_hz = 1000000.0, t.bits_per_channel = 8, t.overhead_bits_per_pixel = 0, t.reset_seconds = 500e-6;
        return true;
    }
    if (starts_with_any(name, {"APA102", "SK9822", "P9813"})) {
        // A flag or brightness byte before every pixel; the frame ends with
        // clock edges rather than a pause.
        t.data_rate_hz = 1000000.0, t.bits_per_channel = 8, t.overhead_bits_per_pixel = 8, t.reset_seconds = 32e-6;
        return true;
    }
    if (starts_with_any(name, {"LPD6803"})) {
        t.data_rate_hz = 1000000.0, t.bits_per_channel = 5, t.overhead_bits_per_pixel = 1, t.reset_seconds = 32e-6;
        return true;
    }
    if (name.find("DMX") != std::string::npos) {
        // Each channel is a slot of start bit, 8 data bits and 2 stop bits;
        // break, mark-after-break and the start code precede the frame.
        t.data_rate_hz = 250000.0, t.bits_per_channel = 11, t.overhead_bits_per_pixel = 0, t.reset_seconds = 144e-6;
        return true;
    }
    return false;
}

std::string place(const check_location& a)
{
    std::string s;
    auto add = [&](const std::string& part) { s += (s.empty() ? "" : ", ") + part; };
    if (a.controller >= 0)
        add("controller " + std::to_string(a.controller));
    if (a.port >= 0)
        add("port " + std::to_string(a.port));
    if (a.pixel >= 0)
        add("pixel " + std::to_string(a.pixel));
    if (a.row >= 0 || a.column >= 0)
        add("row " + std::to_string(a.row) + ", column " + std::to_string(a.column));
    return s;
}

std::string place_cn(const check_location& a)
{
    std::string s;
    auto add = [&](const std::string& part) { s += (s.empty() ? "" : "，") + part; };
    if (a.controller >= 0)
        add("控制器 " + std::to_string(a.controller));
    if (a.port >= 0)
        add("端口 " + std::to_string(a.port));
    if (a.pixel >= 0)
        add("第 " + std::to_string(a.pixel) + " 点");
    if (a.row >= 0 || a.column >= 0)
        add("第 " + std::to_string(a.row) + " 行第 " + std::to_string(a.column) + " 列");
    return s;
}

std::string address_text_cn(const Tcontroll_pix& a)
{
    return "控制器 " + std::to_string(int64_t(a.tcontoller_n) + 1) + "，端口 " +
           std::to_string(int64_t(a.port_n) + 1) + "，第 " + std::to_string(int64_t(a.pix) + 1) + " 点";
}

std::string address_text(const Tcontroll_pix& a)
{
    return "controller " + std::to_string(int64_t(a.tcontoller_n) + 1) + ", port " +
           std::to_string(int64_t(a.port_n) + 1) + ", pixel " + std::to_string(int64_t(a.pix) + 1);
}

int64_t grid_index(double value) { return static_cast<int64_t>(std::trunc(value)); }

check_location dot_location(size_t c, size_t p, size_t k, const z_back_Tcontroller& d)
{
    return {int64_t(c) + 1, int64_t(p) + 1, int64_t(k) + 1, grid_index(d.dot_t.y), grid_index(d.dot_t.x)};
}

std::string json_string(std::string_view s)
{
    std::string out = "\"";
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

std::string number(double v, int decimals)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, v);
    return buffer;
}

std::string location_json(const check_location& a)
{
    return "{\"controller\": " + std::to_string(a.controller) + ", \"port\": " + std::to_string(a.port) +
           ", \"pixel\": " + std::to_string(a.pixel) + ", \"row\": " + std::to_string(a.row) +
           ", \"column\": " + std::to_string(a.column) + "}";
}

std::string totals_json(const totals& t)
{
    return "{\"pixels\": " + std::to_string(t.pixels) + ", \"channels\": " + std::to_string(t.channels) +
           ", \"ports_used\": " + std::to_string(t.ports_used) +
           ", \"sd_bytes_per_frame\": " + std::to_string(t.sd_bytes_per_frame) +
           ", \"sd_bytes_per_second\": " + number(t.sd_bytes_per_second, 0) + "}";
}

} // namespace

chip_timing timing_for_chip(const ic_class& chip)
{
    chip_timing t;
    t.source = timing_from_table(chip.com_name, t) ? "table" : "default";
    const std::string text = lower(chip.dedescribe);
    std::smatch m;
    static const std::regex rate(R"((\d+(?:\.\d+)?)\s*(khz|mhz|kbps|mbps|kbit/s|mbit/s))");
    if (std::regex_search(text, m, rate)) {
        const double value = std::stod(m[1].str());
        const bool mega = m[2].str()[0] == 'm';
        t.data_rate_hz = value * (mega ? 1e6 : 1e3);
        t.source = "catalogue";
    }
    static const std::regex bits_en(R"((\d+)[\s-]*bits?\s+(each|per\s+colou?r|per\s+channel))");
    static const std::regex bits_cn("每色\\s*(\\d+)\\s*位");
    if (std::regex_search(text, m, bits_en) || std::regex_search(chip.dedescribe, m, bits_cn)) {
        const int bits = std::stoi(m[1].str());
        if (bits >= 1 && bits <= 32) {
            t.bits_per_channel = bits;
            t.source = "catalogue";
        }
    }
    return t;
}

int channels_per_pixel(int rgb_class)
{
    switch (rgb_class) {
    case 1: return 4;
    case 2: return 1;
    default: return 3;
    }
}

int bits_per_pixel(const chip_timing& t, int rgb_class)
{
    return channels_per_pixel(rgb_class) * t.bits_per_channel + t.overhead_bits_per_pixel;
}

double port_frame_seconds(const chip_timing& t, int rgb_class, int64_t pixels)
{
    return double(pixels) * bits_per_pixel(t, rgb_class) / t.data_rate_hz + t.reset_seconds;
}

int64_t largest_pixels_within_tick(const chip_timing& t, int rgb_class)
{
    const double room = playback_tick_seconds - t.reset_seconds;
    if (room <= 0 || t.data_rate_hz <= 0)
        return 0;
    // A hair of slack so that an exact fit is not lost to rounding.
    return static_cast<int64_t>(std::floor(room * t.data_rate_hz / bits_per_pixel(t, rgb_class) + 1e-9));
}

const char* fault_kind_name(wiring_fault_kind kind)
{
    switch (kind) {
    case wiring_fault_kind::unlisted_dot: return "unlisted_dot";
    case wiring_fault_kind::missing_dot: return "missing_dot";
    case wiring_fault_kind::duplicate_address: return "duplicate_address";
    case wiring_fault_kind::off_grid: return "off_grid";
    case wiring_fault_kind::empty_port_before_used: return "empty_port_before_used";
    case wiring_fault_kind::empty_controller: return "empty_controller";
    }
    return "unknown";
}

bool installation_report::has_problems() const
{
    return !faults.empty() || !reading_problems.empty() ||
           std::any_of(ports.begin(), ports.end(), [](const port_budget& p) { return p.over_limit || p.too_slow; });
}

installation_report check_installation(const project_document& doc)
{
    installation_report r;
    const tcontrooler_type& type = doc.Tcontroller_t;
    r.timing = timing_for_chip(doc.P_ic);
    const int lamp = type.RGB_Class;
    const int64_t in_tick = largest_pixels_within_tick(r.timing, lamp);
    const int64_t h = doc.p_canvas.h, w = doc.p_canvas.w;
    const int64_t bytes_per_pixel = lamp == 1 ? 4 : lamp == 2 ? 1 : 3;
    // The counts come from a file: a product or sum past int64 stays at its
    // largest value instead of wrapping.
    const auto saturating_product = [](int64_t a, int64_t b) {
        int64_t out = 0;
        return __builtin_mul_overflow(a, b, &out) ? std::numeric_limits<int64_t>::max() : out;
    };
    const int64_t frame_bytes =
        saturating_product(saturating_product(std::max<int64_t>(type.port_n, 0), std::max<int64_t>(type.port_nmax, 0)),
                           bytes_per_pixel);

    auto add_fault = [&](wiring_fault_kind kind, const check_location& at, std::string text, std::string text_cn) {
        r.faults.push_back({kind, at, std::move(text), std::move(text_cn)});
    };

    // Budgets, totals and the port and controller faults.
    for (size_t c = 0; c < doc.Tcontroller.size(); ++c) {
        const auto& ports = doc.Tcontroller[c].portlist;
        totals t;
        size_t last_used = 0;
        bool any = false;
        for (size_t p = 0; p < ports.size(); ++p) {
            const size_t n = std::min(ports[p].dot_cs.size(), ports[p].dot.size());
            port_budget b;
            b.controller = int64_t(c) + 1;
            b.port = int64_t(p) + 1;
            b.pixels = int64_t(n);
            b.limit = type.port_nmax;
            b.largest_in_tick = in_tick;
            if (n) {
                b.refresh_hz = 1.0 / port_frame_seconds(r.timing, lamp, b.pixels);
                b.over_limit = b.pixels > b.limit;
                b.too_slow = b.pixels > in_tick;
                b.first = dot_location(c, p, 0, ports[p].dot_cs[0]);
                b.last = dot_location(c, p, n - 1, ports[p].dot_cs[n - 1]);
                t.ports_used++;
                last_used = p;
                any = true;
            }
            t.pixels += b.pixels;
            r.ports.push_back(b);
        }
        t.channels = t.pixels * channels_per_pixel(lamp);
        t.sd_bytes_per_frame = frame_bytes;
        t.sd_bytes_per_second = double(frame_bytes) / playback_tick_seconds;
        r.controllers.push_back(t);
        r.project.pixels += t.pixels;
        r.project.channels += t.channels;
        r.project.ports_used += t.ports_used;
        if (__builtin_add_overflow(r.project.sd_bytes_per_frame, t.sd_bytes_per_frame, &r.project.sd_bytes_per_frame))
            r.project.sd_bytes_per_frame = std::numeric_limits<int64_t>::max();
        r.project.sd_bytes_per_second += t.sd_bytes_per_second;

        const check_location controller_at{int64_t(c) + 1};
        if (!any) {
            add_fault(wiring_fault_kind::empty_controller, controller_at,
                      "controller " + std::to_string(c + 1) + " has no dots",
                      "控制器 " + std::to_string(c + 1) + " 没有点");
            continue;
        }
        for (size_t p = 0; p < last_used; ++p)
            if (std::min(ports[p].dot_cs.size(), ports[p].dot.size()) == 0)
                add_fault(wiring_fault_kind::empty_port_before_used, {int64_t(c) + 1, int64_t(p) + 1},
                          "controller " + std::to_string(c + 1) + ", port " + std::to_string(p + 1) +
                              " is empty but a later port is used (the card pads it)",
                          "控制器 " + std::to_string(c + 1) + "，端口 " + std::to_string(p + 1) +
                              " 是空的，但后面的端口有点（SD卡为它补空）");
    }

    // Which dots exist, and where.
    auto dot_of = [&](const Tcontroll_pix& a) -> const z_back_Tcontroller* {
        if (a.tcontoller_n < 0 || size_t(a.tcontoller_n) >= doc.Tcontroller.size())
            return nullptr;
        const auto& ports = doc.Tcontroller[size_t(a.tcontoller_n)].portlist;
        if (a.port_n < 0 || size_t(a.port_n) >= ports.size())
            return nullptr;
        const auto& port = ports[size_t(a.port_n)];
        if (a.pix < 0 || size_t(a.pix) >= std::min(port.dot_cs.size(), port.dot.size()))
            return nullptr;
        return &port.dot_cs[size_t(a.pix)];
    };
    auto on_grid = [&](const z_back_Tcontroller& d) {
        const double col = std::trunc(d.dot_t.x), row = std::trunc(d.dot_t.y);
        return col >= 0 && col < double(w) && row >= 0 && row < double(h);
    };

    // Each listing names an address from some place: a grid cell, or (with
    // no grid) the dot record that carries it.
    struct listing {
        Tcontroll_pix address;
        check_location from;
    };
    std::vector<listing> listings;
    const std::vector<z_back_Tcontroller>* cells = nullptr;
    if (doc.z_pbackdot && w > 0 && h > 0 && int64_t(doc.z_pbackdot->z_back_dot.dot_cs.size()) == w * h)
        cells = &doc.z_pbackdot->z_back_dot.dot_cs;
    if (cells) {
        for (size_t i = 0; i < cells->size(); ++i) {
            const auto& list = (*cells)[i].t_array_dot;
            if (!list)
                continue;
            for (const Tcontroll_pix& a : *list)
                listings.push_back({a, {-1, -1, -1, int64_t(i) / w, int64_t(i) % w}});
        }
    } else {
        for (size_t c = 0; c < doc.Tcontroller.size(); ++c) {
            const auto& ports = doc.Tcontroller[c].portlist;
            for (size_t p = 0; p < ports.size(); ++p)
                for (size_t k = 0; k < std::min(ports[p].dot_cs.size(), ports[p].dot.size()); ++k)
                    listings.push_back({ports[p].dot_cs[k].t_array, dot_location(c, p, k, ports[p].dot_cs[k])});
        }
    }

    std::map<std::tuple<int32_t, int32_t, int32_t>, std::vector<check_location>> named;
    for (const listing& l : listings) {
        const z_back_Tcontroller* d = dot_of(l.address);
        // A cell lists a dot only where that dot lies.
        const bool found = d && (!cells || (on_grid(*d) && grid_index(d->dot_t.y) == l.from.row &&
                                            grid_index(d->dot_t.x) == l.from.column));
        if (!found) {
            add_fault(wiring_fault_kind::missing_dot, l.from,
                      place(l.from) + " names " + address_text(l.address) + ", where there is no such dot",
                      place_cn(l.from) + " 指向 " + address_text_cn(l.address) + "，但那里没有这个点");
            continue;
        }
        auto& where = named[{l.address.tcontoller_n, l.address.port_n, l.address.pix}];
        if (!where.empty())
            add_fault(wiring_fault_kind::duplicate_address, l.from,
                      place(l.from) + " has the address " + address_text(l.address) + ", as " +
                          place(where.front()) + " has",
                      place_cn(l.from) + " 的地址 " + address_text_cn(l.address) + " 与 " + place_cn(where.front()) +
                          " 相同");
        where.push_back(l.from);
    }

    for (size_t c = 0; c < doc.Tcontroller.size(); ++c) {
        const auto& ports = doc.Tcontroller[c].portlist;
        for (size_t p = 0; p < ports.size(); ++p)
            for (size_t k = 0; k < std::min(ports[p].dot_cs.size(), ports[p].dot.size()); ++k) {
                const z_back_Tcontroller& d = ports[p].dot_cs[k];
                const check_location at = dot_location(c, p, k, d);
                if (!on_grid(d)) {
                    add_fault(wiring_fault_kind::off_grid, at,
                              place(at) + " lies outside the " + std::to_string(h) + " x " + std::to_string(w) +
                                  " grid",
                              place_cn(at) + " 在 " + std::to_string(h) + " x " + std::to_string(w) + " 画布之外");
                    continue;
                }
                if (!named.count({int32_t(c), int32_t(p), int32_t(k)}))
                    add_fault(wiring_fault_kind::unlisted_dot, at,
                              place(at) + " is listed by no grid cell: it has no address",
                              place_cn(at) + " 不在任何格点的地址表中：它没有地址");
            }
    }

    std::stable_sort(r.faults.begin(), r.faults.end(), [](const wiring_fault& a, const wiring_fault& b) {
        return std::tuple(a.at.controller, a.at.port, a.at.pixel, a.at.row, a.at.column, int(a.kind)) <
               std::tuple(b.at.controller, b.at.port, b.at.pixel, b.at.row, b.at.column, int(b.kind));
    });
    return r;
}

bool select_check_location(project_document& doc, tool_state& tools, const check_location& at)
{
    if (!doc.z_pbackdot || doc.z_pbackdot->z_back_dot.dot_cs.empty())
        return false;
    select_clear(doc, tools);
    if (at.row >= 0 && at.row < doc.p_canvas.h && at.column >= 0 && at.column < doc.p_canvas.w) {
        // The panel shows every fault whatever the select tool's layer mode.
        uint8_t& type = doc.p_canvas.select_type;
        const uint8_t kept = type;
        if (type == 0)
            type = 1;
        set_select_cir(doc, tools, {int(at.column), int(at.row)}, {int(at.column) + 1, int(at.row) + 1});
        type = kept;
        return !doc.select_dot.empty();
    }
    if (at.pixel < 0 && at.controller >= 1 && at.controller <= int64_t(doc.Tcontroller.size()))
        return highlight_controller(doc, int(at.controller) - 1) && !doc.select_dot.empty();
    return false;
}

std::string report_text(const project_document& doc, const installation_report& r)
{
    const tcontrooler_type& type = doc.Tcontroller_t;
    std::string s;
    s += "Chip " + (doc.P_ic.com_name.empty() ? std::string("(none)") : doc.P_ic.com_name) + ": " +
         number(r.timing.data_rate_hz / 1000.0, 0) + " kHz, " +
         std::to_string(bits_per_pixel(r.timing, type.RGB_Class)) + " bits per pixel, reset " +
         number(r.timing.reset_seconds * 1e6, 0) + " us (" + r.timing.source + ")\n";
    s += "Model " + type.t_name + ": " + std::to_string(type.port_n) + " ports of " +
         std::to_string(type.port_nmax) + " pixels; a port refreshes at most " +
         std::to_string(largest_pixels_within_tick(r.timing, type.RGB_Class)) + " pixels every " +
         number(playback_tick_seconds * 1000, 0) + " ms\n";
    for (const port_budget& b : r.ports) {
        if (!b.pixels)
            continue;
        s += "  C" + std::to_string(b.controller) + " P" + std::to_string(b.port) + ": " +
             std::to_string(b.pixels) + " of " + std::to_string(b.limit) + " pixels, " +
             number(b.refresh_hz, 1) + " Hz, first row " + std::to_string(b.first.row) + " column " +
             std::to_string(b.first.column) + ", last row " + std::to_string(b.last.row) + " column " +
             std::to_string(b.last.column);
        if (b.over_limit)
            s += "  OVER LIMIT (the card drops pixels past " + std::to_string(b.limit) + ")";
        if (b.too_slow)
            s += "  TOO SLOW (at most " + std::to_string(b.largest_in_tick) + " pixels within the tick)";
        s += "\n";
    }
    for (size_t c = 0; c < r.controllers.size(); ++c) {
        const totals& t = r.controllers[c];
        s += "Controller " + std::to_string(c + 1) + ": " + std::to_string(t.pixels) + " pixels, " +
             std::to_string(t.channels) + " channels, " + std::to_string(t.ports_used) + " ports used, " +
             std::to_string(t.sd_bytes_per_frame) + " SD bytes per frame, " + number(t.sd_bytes_per_second, 0) +
             " per second\n";
    }
    s += "Project: " + std::to_string(r.project.pixels) + " pixels, " + std::to_string(r.project.channels) +
         " channels, " + std::to_string(r.project.ports_used) + " ports used, " +
         number(r.project.sd_bytes_per_second, 0) + " SD bytes per second\n";
    for (const std::string& p : r.reading_problems)
        s += "Damaged: " + p + "\n";
    if (r.faults.empty())
        s += "No wiring faults.\n";
    else
        s += std::to_string(r.faults.size()) + " wiring fault" + (r.faults.size() == 1 ? "" : "s") + ":\n";
    for (const wiring_fault& f : r.faults)
        s += "  " + std::string(fault_kind_name(f.kind)) + ": " + f.text + "\n";
    return s;
}

std::string report_json(const project_document& doc, const installation_report& r)
{
    const tcontrooler_type& type = doc.Tcontroller_t;
    std::string j = "{\n";
    j += "  \"chip\": {\"name\": " + json_string(doc.P_ic.com_name) +
         ", \"data_rate_hz\": " + number(r.timing.data_rate_hz, 0) +
         ", \"bits_per_pixel\": " + std::to_string(bits_per_pixel(r.timing, type.RGB_Class)) +
         ", \"reset_us\": " + number(r.timing.reset_seconds * 1e6, 0) + ", \"source\": " +
         json_string(r.timing.source) + "},\n";
    j += "  \"tick_ms\": " + number(playback_tick_seconds * 1000, 0) + ",\n";
    j += "  \"pixels_per_port_limit\": " + std::to_string(type.port_nmax) + ",\n";
    j += "  \"largest_pixels_within_tick\": " +
         std::to_string(largest_pixels_within_tick(r.timing, type.RGB_Class)) + ",\n";
    j += "  \"ports\": [";
    for (size_t i = 0; i < r.ports.size(); ++i) {
        const port_budget& b = r.ports[i];
        j += std::string(i ? "," : "") + "\n    {\"controller\": " + std::to_string(b.controller) +
             ", \"port\": " + std::to_string(b.port) + ", \"pixels\": " + std::to_string(b.pixels) +
             ", \"limit\": " + std::to_string(b.limit) + ", \"refresh_hz\": " + number(b.refresh_hz, 2) +
             ", \"over_limit\": " + (b.over_limit ? "true" : "false") +
             ", \"too_slow\": " + (b.too_slow ? "true" : "false") +
             ", \"largest_pixels_within_tick\": " + std::to_string(b.largest_in_tick) +
             ", \"first\": " + location_json(b.first) + ", \"last\": " + location_json(b.last) + "}";
    }
    j += r.ports.empty() ? "],\n" : "\n  ],\n";
    j += "  \"controllers\": [";
    for (size_t c = 0; c < r.controllers.size(); ++c)
        j += std::string(c ? "," : "") + "\n    " + totals_json(r.controllers[c]);
    j += r.controllers.empty() ? "],\n" : "\n  ],\n";
    j += "  \"project\": " + totals_json(r.project) + ",\n";
    j += "  \"damage\": [";
    for (size_t i = 0; i < r.reading_problems.size(); ++i)
        j += std::string(i ? ", " : "") + json_string(r.reading_problems[i]);
    j += "],\n  \"faults\": [";
    for (size_t i = 0; i < r.faults.size(); ++i)
        j += std::string(i ? "," : "") + "\n    {\"kind\": " + json_string(fault_kind_name(r.faults[i].kind)) +
             ", \"at\": " + location_json(r.faults[i].at) + ", \"text\": " + json_string(r.faults[i].text) + "}";
    j += r.faults.empty() ? "],\n" : "\n  ],\n";
    j += std::string("  \"ok\": ") + (r.has_problems() ? "false" : "true") + "\n}\n";
    return j;
}

bool read_project_for_check(project_document& doc, const std::string& path, std::vector<std::string>& problems,
                            std::string& error)
{
    doc.lg = "en";
    recording_message_sink messages;
    open_options options;
    options.frames = false;
    options.grid = false;
    options.keep_off_canvas = true;
    const open_status status = open_project(doc, path, nullptr, messages, options);
    if (status == open_status::not_opened) {
        for (const message& m : messages.shown)
            error += (error.empty() ? "" : "\n") + m.text;
        if (error.empty())
            error = "The project " + path + " could not be read.";
        return false;
    }
    if (status == open_status::incomplete)
        for (const message& m : messages.shown)
            problems.push_back(m.text);
    return true;
}

int check_command(int argc, char** argv, std::FILE* out, std::FILE* err,
                  const std::function<void(project_document&)>& describe)
{
    std::string path;
    bool json = false;
    bool wrong = argc < 3;
    for (int i = 2; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--json")
            json = true;
        else if (!a.empty() && a[0] != '-' && path.empty())
            path = a;
        else
            wrong = true;
    }
    if (wrong || path.empty()) {
        std::fprintf(err, "usage: %s check FILE.qv [--json]\n", argc > 0 ? argv[0] : "veltorpix");
        return 2;
    }
    project_document doc;
    std::vector<std::string> problems;
    std::string error;
    if (!read_project_for_check(doc, path, problems, error)) {
        std::fprintf(err, "veltorpix: %s\n", error.c_str());
        return 2;
    }
    if (describe)
        describe(doc);
    installation_report r = check_installation(doc);
    r.reading_problems = std::move(problems);
    const std::string text = json ? report_json(doc, r) : report_text(doc, r);
    std::fputs(text.c_str(), out);
    if (std::fflush(out) != 0)
        return 2;
    return r.has_problems() ? 1 : 0;
}

// Small projects for the SD-card tests: a model, a lamp type, a chip, ports
// filled with dots on chosen grid nodes, and effects of frames. Nothing of
// the canvas machinery is needed: the writers read the controllers' port
// lists, the grid width and the frames.
#pragma once

#include "ic.h"
#include "project_document.h"
#include "sd_tables.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace sd_test {

inline int model_index(std::string_view name)
{
    for (int i = 0; i < model_count; ++i)
        if (controller_models[static_cast<size_t>(i)] == name)
            return i;
    return -1;
}

// An empty project of the model: h x w grid, n ports of m pixels, no
// controllers and no effects yet.
inline project_document make_project(std::string_view model, int rgb_class, int64_t n, int64_t m,
                                     int32_t chip, int32_t ff = 0, int32_t h = 8, int32_t w = 8)
{
    project_document doc;
    doc.Tcontroller.clear();
    doc.ZTcolor_list.clear();
    doc.Tcontroller_t.t_name = std::string(model);
    doc.Tcontroller_t.t_num = model_index(model);
    doc.Tcontroller_t.RGB_Class = rgb_class;
    doc.Tcontroller_t.port_n = n;
    doc.Tcontroller_t.port_nmax = m;
    doc.Tcontroller_t.port_nmax_t = m;
    doc.P_ic.com_name = "chip";
    doc.P_ic.controllerID = chip;
    doc.P_ic.ff_chip = ff;
    doc.p_canvas.h = h;
    doc.p_canvas.w = w;
    return doc;
}

inline TController_Class& add_controller(project_document& doc)
{
    const tcontrooler_type& t = doc.Tcontroller_t;
    doc.Tcontroller.emplace_back(t.port_n, t.port_nmax, t.port_nmax_t, t.t_name);
    doc.Tcontroller.back().now_port_fix = {static_cast<int32_t>(doc.Tcontroller.size() - 1), 0, 0};
    return doc.Tcontroller.back();
}

// Appends a dot on grid node (column x, row y) to port p.
inline void add_dot(TController_Class& c, int p, int x, int y)
{
    z_back_Tcontroller rec;
    rec.dot_t = {static_cast<float>(x), static_cast<float>(y), 0.0f};
    rec.has_cir = true;
    tcontroller_cc& port = c.portlist.at(static_cast<size_t>(p));
    rec.t_array = {c.now_port_fix.tcontoller_n, p, static_cast<int32_t>(port.dot_cs.size())};
    port.dot_cs.push_back(rec);
    port.dot.push_back(z_back_array_class{});
}

// A frame of the project's grid, every node black.
inline frame blank_frame(const project_document& doc)
{
    return frame(static_cast<size_t>(doc.p_canvas.h) * static_cast<size_t>(doc.p_canvas.w));
}

inline void set_node(const project_document& doc, frame& f, int x, int y, t_color c)
{
    f.at(static_cast<size_t>(y) * static_cast<size_t>(doc.p_canvas.w) + static_cast<size_t>(x)) = c;
}

inline tcolor_list_class& add_effect(project_document& doc)
{
    doc.ZTcolor_list.push_back(tcolor_list_class{static_cast<int32_t>(doc.ZTcolor_list.size()), {}});
    return doc.ZTcolor_list.back();
}

inline std::vector<uint8_t> read_file(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A fresh folder below the test temporary folder, removed at the end.
class temp_folder {
public:
    temp_folder()
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        static int made = 0;
        std::string name = std::string("veltorpix_sd_") + info->test_suite_name() + "_" + info->name() +
                           "_" + std::to_string(::getpid()) + "_" + std::to_string(++made);
        for (char& c : name)
            if (c == '/')
                c = '_';
        path_ = std::filesystem::temp_directory_path() / name;
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~temp_folder()
    {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

inline channel_tables identity_tables(bool pwm = false)
{
    return setgamaa(1.0, {255, 255, 255, 255}, pwm);
}

} // namespace sd_test

// Projects for the project-file tests, built record by record so that every
// byte they save is known.
#pragma once

#include "canvas.h"
#include "project_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

inline std::string bytes_of(std::initializer_list<int> values)
{
    std::string s;
    for (int v : values)
        s += static_cast<char>(static_cast<uint8_t>(v));
    return s;
}

inline std::string read_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A folder of its own for one test, removed afterwards.
struct scratch_folder {
    scratch_folder()
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        path = std::filesystem::temp_directory_path() /
               ("veltorpix_" + std::string(info->test_suite_name()) + "_" + info->name() + "_" +
                std::to_string(::getpid()));
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~scratch_folder() { std::filesystem::remove_all(path); }
    std::filesystem::path path;
};

inline z_back_Tcontroller port_dot(int column, int row, float x, float y)
{
    z_back_Tcontroller d;
    d.pix = {x, y, 0.5f};
    d.dot_t = {float(column), float(row), 0.5f};
    return d;
}

// One controller of two ports holding 3 and 0 dots on a 4 x 320 canvas
// (the third dot at column 300, row 2), two effects of 2 and 0 frames and a
// remark of two lines. Every field the files carry has a known value.
inline project_document small_saved_project()
{
    project_document doc;
    doc.lg = "en";
    doc.P_ic = {3, "UCS1903", "", 12, 1};
    doc.p_canvas.h = 4;
    doc.p_canvas.w = 320;
    doc.p_canvas.jiange = 10;
    doc.Tcontroller_t = {"控制器", 5, 1, 2, 1024, 16, "第一行\nsecond", 0, 0, 3};

    TController_Class controller(2, 1024, 16, "控制器");
    tcontroller_cc& port = controller.portlist[0];
    port.color = {0.5f, 0.0f, 0.0f, 0.5f};
    port.dot_cs = {port_dot(0, 0, 100, 100), port_dot(1, 0, 110.7f, 100), port_dot(300, 2, 3100, 120)};
    port.dot = {{{100, 100, 0.5f}, {1, 0, 1, 0.5f}},
                {{110.7f, 100, 0.5f}, {0.5f, 0, 0, 0.5f}},
                {{3100, 120, 0.5f}, {0.5f, 0.2f, 1, 0.5f}}};
    for (int k = 0; k < 3; ++k) {
        z_back_Tcontroller& d = port.dot_cs[size_t(k)];
        d.t_array = {0, 0, k};
        d.layer = 1;
        d.has_cir = true;
    }
    port.dot_cs[1].d_size = 9;
    port.dot_cs[2].display = true;
    port.dot_cs[2].Invalid = true;
    doc.Tcontroller.push_back(controller);

    frame a(4 * 320), b(4 * 320);
    a[0] = {1, 2, 3, 4};
    b[4 * 320 - 1] = {250, 251, 252, 253};
    doc.ZTcolor_list = {{0, {a, b}}, {1, {}}};
    return doc;
}

// A random wired project: dots through the controllers as the layout tools
// place them (several per cell now and then), frames of random colours in
// three effects, and now and then a background picture.
inline project_document random_project(uint32_t seed)
{
    std::mt19937 random(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    project_document doc;
    doc.lg = "en";
    set_canvas_defaults(doc.p_canvas, 900, 700);
    doc.p_canvas.h = pick(1, 24);
    doc.p_canvas.w = pick(1, 40);
    doc.p_canvas.jiange = 16;
    doc.P_ic = {pick(-5, 50), "芯片" + std::to_string(seed), "", pick(0, 99), pick(0, 3)};
    doc.Tcontroller_t = {"KT-" + std::to_string(pick(1, 62)), pick(0, 6), pick(0, 2), pick(1, 8), 1024, pick(1, 6),
                         "备注 " + std::to_string(seed) + "\r\nline two\nthree", 0, 0, 0};
    recording_message_sink messages;
    const rgb_bitmap* picture = nullptr;
    rgb_bitmap bitmap{doc.p_canvas.w, doc.p_canvas.h, {}};
    if (pick(0, 1)) {
        for (int i = 0; i < 3 * doc.p_canvas.w * doc.p_canvas.h; ++i)
            bitmap.bgr.push_back(uint8_t(pick(0, 255)));
        picture = &bitmap;
    }
    EXPECT_TRUE(new_canvas(doc, nullptr, picture, messages));

    Tp_back_dot& store = *doc.z_pbackdot;
    const int dots = pick(0, 60);
    for (int n = 0; n < dots; ++n) {
        const int row = pick(0, doc.p_canvas.h - 1), column = pick(0, doc.p_canvas.w - 1);
        z_back_Tcontroller cell = store.get_arrayback_dot_cs(row, column, {});
        cell.d_size = uint8_t(pick(0, 20));
        cell.display = pick(0, 1);
        if (!cell.t_array_dot)
            cell.t_array_dot = std::make_shared<address_list>();
        cell.t_array_dot->push_back(no_address);
        tcontrooler_type& t = doc.Tcontroller_t;
        while (!doc.Tcontroller[size_t(t.d_point)].item(cell))
            store.add_tcontroller(doc);
        cell.t_array = cell.t_array_dot->back();
        cell.has_cir = true;
        cell.layer = int(cell.t_array_dot->size());
        store.set_item(row, column, cell);
    }
    tcontroller_to_z_pbackdot(doc, messages);

    const size_t cells = size_t(doc.p_canvas.h) * size_t(doc.p_canvas.w);
    doc.ZTcolor_list.clear();
    for (int e = 0; e < 3; ++e) {
        tcolor_list_class effect{e, {}};
        const int frames = pick(0, 4);
        for (int k = 0; k < frames; ++k) {
            frame f(cells);
            for (t_color& c : f)
                c = {uint8_t(pick(0, 255)), uint8_t(pick(0, 255)), uint8_t(pick(0, 255)), uint8_t(pick(0, 255))};
            effect.ZTcolor.push_back(f);
        }
        doc.ZTcolor_list.push_back(effect);
    }
    EXPECT_TRUE(messages.shown.empty());
    return doc;
}

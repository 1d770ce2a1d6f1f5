// The writers on small projects: the worked examples of the frame encoding,
// the folder tree, header-only files, and what happens when a file cannot be
// written, the export is cancelled or the settings name a bad folder.
#include "sd_export.h"
#include "sd_project.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

namespace fs = std::filesystem;
using namespace sd_test;

namespace {

sd_export_settings settings_with(const channel_tables& tables, const char* order = "RGBW")
{
    sd_export_settings s;
    s.tables = tables;
    s.rgb_ord = *parse_order(order, 1);
    s.seed = 1;
    s.sync = false; // the bytes matter here, not the disk's cache
    return s;
}

std::vector<uint8_t> first_block_bytes(const fs::path& file, size_t count)
{
    const std::vector<uint8_t> bytes = read_file(file);
    EXPECT_GE(bytes.size(), 512 + count) << file;
    if (bytes.size() < 512 + count)
        return {};
    return {bytes.begin() + 512, bytes.begin() + 512 + static_cast<std::ptrdiff_t>(count)};
}

// One port, pixel 0 = (255, 0, 0), pixel 1 = (1, 2, 3).
project_document two_pixel_project(std::string_view model, int32_t chip)
{
    project_document doc = make_project(model, 0, 1, 512, chip);
    TController_Class& c = add_controller(doc);
    add_dot(c, 0, 0, 0);
    add_dot(c, 0, 1, 0);
    frame f = blank_frame(doc);
    set_node(doc, f, 0, 0, {255, 0, 0, 0});
    set_node(doc, f, 1, 0, {1, 2, 3, 0});
    add_effect(doc).ZTcolor.push_back(f);
    return doc;
}

TEST(SdWriter, FirstBytesOfKt20Kt10AndPwm)
{
    struct c {
        const char* model;
        int32_t chip;
        bool pwm;
        std::vector<uint8_t> bytes;
    };
    const c cases[] = {
        {"KT-20", 16, false, {0xFF, 0x00, 0x00, 0x80, 0x40, 0xC0}},
        {"KT-10", 16, false, {0xFF, 0x00, 0x00, 0x01, 0x02, 0x03}},
        {"KT-10", 16, true, {0x00, 0xFF, 0xFF, 0xFE, 0xFD, 0xFC}},
        {"KT-30", 16, false, {0xFF, 0x00, 0x00, 0x80, 0x40, 0xC0}},
    };
    for (const c& k : cases) {
        temp_folder dir;
        const project_document doc = two_pixel_project(k.model, k.chip);
        const sd_export_result r = out_bin(doc, dir.path(), settings_with(identity_tables(k.pwm)));
        ASSERT_EQ(r.status, sd_export_status::written) << k.model;
        const fs::path file = dir.path() / "1" / "0.bin";
        EXPECT_EQ(first_block_bytes(file, 6), k.bytes) << k.model << (k.pwm ? " PWM" : "");
        EXPECT_EQ(fs::file_size(file), 512u + 1536u);
        // The rest of the port is padded with the off value.
        const std::vector<uint8_t> all = read_file(file);
        for (size_t i = 512 + 6; i < all.size(); ++i)
            ASSERT_EQ(all[i], k.pwm ? 0xFF : 0x00) << k.model << " byte " << i;
    }
}

TEST(SdWriter, Kt40InterleavesThePortsChannelByChannel)
{
    project_document doc = make_project("KT-40", 0, 2, 512, 16);
    TController_Class& c = add_controller(doc);
    add_dot(c, 0, 0, 0);
    add_dot(c, 1, 1, 0);
    frame f = blank_frame(doc);
    set_node(doc, f, 0, 0, {10, 20, 30, 0});
    set_node(doc, f, 1, 0, {40, 50, 60, 0});
    add_effect(doc).ZTcolor.push_back(f);
    temp_folder dir;
    ASSERT_EQ(out_bin(doc, dir.path(), settings_with(identity_tables())).status, sd_export_status::written);
    const channel_table& r = bit_reversal_table();
    EXPECT_EQ(first_block_bytes(dir.path() / "1" / "0.bin", 6),
              (std::vector<uint8_t>{r[10], r[40], r[20], r[50], r[30], r[60]}));
}

TEST(SdWriter, Kt62ListsItsPortsLastFirst)
{
    for (const char* model : {"KT-60", "KT-62"}) {
        project_document doc = make_project(model, 0, 8, 512, 151);
        TController_Class& c = add_controller(doc);
        frame f = blank_frame(doc);
        for (int p = 0; p < 8; ++p) {
            add_dot(c, p, p, 0);
            add_dot(c, p, p, 1);
            // Port p: pixel 0 red p+1, green 100+p; pixel 1 blue 200+p.
            set_node(doc, f, p, 0, {static_cast<uint8_t>(p + 1), static_cast<uint8_t>(100 + p), 0, 0});
            set_node(doc, f, p, 1, {0, 0, static_cast<uint8_t>(200 + p), 0});
        }
        add_effect(doc).ZTcolor.push_back(f);
        temp_folder dir;
        ASSERT_EQ(out_bin(doc, dir.path(), settings_with(identity_tables())).status,
                  sd_export_status::written);
        const std::vector<uint8_t> block = first_block_bytes(dir.path() / "1" / "0.bin", 48);
        const channel_table& r = bit_reversal_table();
        const bool last_first = std::string_view(model) == "KT-62";
        for (int i = 0; i < 8; ++i) {
            const int port = last_first ? 7 - i : i;
            EXPECT_EQ(block[static_cast<size_t>(i)], r[static_cast<size_t>(port + 1)]) << model << " CH1 " << i;
            EXPECT_EQ(block[static_cast<size_t>(8 + i)], r[static_cast<size_t>(100 + port)]) << model << " CH2 " << i;
            EXPECT_EQ(block[static_cast<size_t>(16 + i)], 0) << model << " CH3 " << i;
            EXPECT_EQ(block[static_cast<size_t>(24 + 16 + i)], r[static_cast<size_t>(200 + port)])
                << model << " pixel 1 CH3 " << i;
        }
    }
}

TEST(SdWriter, RgbwAndWPixels)
{
    // RGBW: four bytes per pixel, CH4 from w. W: each channel carries the
    // white level of one pixel of a group of three.
    {
        project_document doc = make_project("KT-10", 1, 1, 6, 16);
        TController_Class& c = add_controller(doc);
        add_dot(c, 0, 0, 0);
        frame f = blank_frame(doc);
        set_node(doc, f, 0, 0, {1, 2, 3, 4});
        add_effect(doc).ZTcolor.push_back(f);
        temp_folder dir;
        ASSERT_EQ(out_bin(doc, dir.path(), settings_with(identity_tables(), "WRGB")).status,
                  sd_export_status::written);
        EXPECT_EQ(first_block_bytes(dir.path() / "1" / "0.bin", 8),
                  (std::vector<uint8_t>{4, 1, 2, 3, 0, 0, 0, 0}));
    }
    {
        project_document doc = make_project("KT-10", 2, 1, 9, 16);
        TController_Class& c = add_controller(doc);
        for (int x = 0; x < 4; ++x) // a second group with one pixel
            add_dot(c, 0, x, 0);
        frame f = blank_frame(doc);
        for (int x = 0; x < 4; ++x)
            set_node(doc, f, x, 0, {99, 99, 99, static_cast<uint8_t>(10 * (x + 1))});
        add_effect(doc).ZTcolor.push_back(f);
        for (const bool pwm : {false, true}) {
            temp_folder dir;
            ASSERT_EQ(out_bin(doc, dir.path(), settings_with(identity_tables(pwm), "BGRW")).status,
                      sd_export_status::written);
            const uint8_t off = pwm ? 255 : 0;
            auto v = [&](int level) { return static_cast<uint8_t>(pwm ? 255 - level : level); };
            // Group 0: channels carry pixels 2, 1, 0; group 1 has only pixel 3.
            EXPECT_EQ(first_block_bytes(dir.path() / "1" / "0.bin", 9),
                      (std::vector<uint8_t>{v(30), v(20), v(10), off, off, v(40), off, off, off}));
        }
    }
}

TEST(SdWriter, PortWithFewerDotsIsPaddedInEveryFrame)
{
    project_document doc = make_project("KT-20", 0, 1, 8, 16, 0, 4, 4);
    TController_Class& c = add_controller(doc);
    for (int x = 0; x < 5; ++x)
        add_dot(c, 0, x % 4, x / 4);
    tcolor_list_class& e = add_effect(doc);
    for (int k = 0; k < 3; ++k) {
        frame f = blank_frame(doc);
        for (t_color& col : f)
            col = {static_cast<uint8_t>(k + 1), 7, 9, 0};
        e.ZTcolor.push_back(f);
    }
    for (const bool pwm : {false, true}) {
        temp_folder dir;
        ASSERT_EQ(out_bin(doc, dir.path(), settings_with(identity_tables(pwm))).status,
                  sd_export_status::written);
        const std::vector<uint8_t> all = read_file(dir.path() / "1" / "0.bin");
        ASSERT_EQ(all.size(), 512u + 3 * 24);
        for (size_t f = 0; f < 3; ++f)
            for (size_t i = 0; i < 24; ++i) {
                const uint8_t got = all[512 + f * 24 + i];
                if (i >= 15)
                    EXPECT_EQ(got, pwm ? 0xFF : 0x00) << "frame " << f << " byte " << i;
                else
                    EXPECT_NE(got, pwm ? 0xFF : 0x00) << "frame " << f << " byte " << i;
            }
    }
}

TEST(SdWriter, FolderTreeAndFrameCountsPerEffect)
{
    project_document doc = make_project("KT-30", 0, 1, 170, 16);
    for (int k = 0; k < 2; ++k) {
        TController_Class& c = add_controller(doc);
        add_dot(c, 0, k, 0);
    }
    add_effect(doc).ZTcolor.assign(10, blank_frame(doc));
    add_effect(doc).ZTcolor.assign(25, blank_frame(doc));
    add_effect(doc); // no frames: the header alone
    temp_folder dir;
    const sd_export_result r = out_bin(doc, dir.path(), settings_with(identity_tables()));
    ASSERT_EQ(r.status, sd_export_status::written);
    const fs::path& d = dir.path();
    EXPECT_EQ(r.files, (std::vector<fs::path>{d / "1/0.bin", d / "1/1.bin", d / "1/2.bin",
                                              d / "2/0.bin", d / "2/1.bin", d / "2/2.bin"}));
    const uint64_t l = 170 * 3;
    const uint64_t frames[] = {10, 25, 0};
    uint64_t total = 0;
    for (int c = 1; c <= 2; ++c)
        for (int e = 0; e < 3; ++e) {
            const std::vector<uint8_t> bytes = read_file(d / std::to_string(c) / (std::to_string(e) + ".bin"));
            ASSERT_EQ(bytes.size(), 512 + frames[e] * l);
            const size_t b = bytes[0];
            EXPECT_EQ(bytes[b + 7], frames[e]);
            EXPECT_EQ(bytes[b + 4], c == 1 ? 2 : 3);
            total += bytes.size();
        }
    EXPECT_EQ(r.bytes, total);
    // Nothing else was made.
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::recursive_directory_iterator(d))
        ++entries;
    EXPECT_EQ(entries, 2u + 6u);
}

TEST(SdWriter, UnsupportedChipGivesHeaderOnlyFiles)
{
    for (const sd_model_format& f : sd_model_formats()) {
        project_document doc = make_project(f.name, 0, f.stride ? f.stride : 1, 170, 9999);
        TController_Class& c = add_controller(doc);
        add_dot(c, 0, 0, 0);
        add_effect(doc).ZTcolor.assign(4, blank_frame(doc));
        add_effect(doc).ZTcolor.assign(70000 / 1000, blank_frame(doc));
        temp_folder dir;
        const sd_export_result r = out_bin(doc, dir.path(), settings_with(identity_tables()));
        ASSERT_EQ(r.status, sd_export_status::written) << f.name;
        ASSERT_EQ(r.files.size(), 2u);
        for (const fs::path& file : r.files) {
            const std::vector<uint8_t> bytes = read_file(file);
            EXPECT_EQ(bytes.size(), 512u) << f.name;
            EXPECT_EQ(bytes[511], bytes[509] ^ bytes[510]) << f.name;
        }
    }
}

TEST(SdWriter, SeventyThousandFramesInTheHeaders)
{
    for (const char* model : {"KT-10", "KT-20"}) {
        project_document doc = make_project(model, 0, 1, 170, 16, 0, 1, 1);
        add_controller(doc); // no dots: every block is off values
        add_effect(doc).ZTcolor.assign(70000, frame(1));
        temp_folder dir;
        ASSERT_EQ(out_bin(doc, dir.path(), settings_with(identity_tables())).status,
                  sd_export_status::written);
        const std::vector<uint8_t> bytes = read_file(dir.path() / "1" / "0.bin");
        ASSERT_EQ(bytes.size(), 512u + 70000u * 510u);
        if (std::string_view(model) == "KT-10") {
            EXPECT_EQ(bytes[1], 0x01);
            EXPECT_EQ(bytes[2], 0x11);
            EXPECT_EQ(bytes[3], 0x70);
        } else {
            const size_t b = bytes[0];
            EXPECT_EQ(bytes[b + 23], 0x01);
            EXPECT_EQ(bytes[b + 6], 0x11);
            EXPECT_EQ(bytes[b + 7], 0x70);
        }
    }
}

TEST(SdWriter, ModelWithoutWriterWritesNothing)
{
    project_document doc = two_pixel_project("KT-20", 16);
    doc.Tcontroller_t.t_num = 7;
    temp_folder dir;
    EXPECT_EQ(out_bin(doc, dir.path(), settings_with(identity_tables())).status, sd_export_status::no_writer);
    EXPECT_TRUE(fs::is_empty(dir.path()));
    // The model is chosen by its place in the table, not by the name shown.
    doc.Tcontroller_t.t_num = 1;
    doc.Tcontroller_t.t_name = "PX-200";
    EXPECT_EQ(out_bin(doc, dir.path(), settings_with(identity_tables())).status, sd_export_status::written);
}

TEST(SdWriter, ControllerFoldersAreRebuilt)
{
    project_document doc = two_pixel_project("KT-20", 16);
    temp_folder dir;
    fs::create_directories(dir.path() / "1" / "old");
    std::ofstream(dir.path() / "1" / "7.bin") << "stale";
    std::ofstream(dir.path() / "keep.txt") << "mine";
    ASSERT_EQ(out_bin(doc, dir.path(), settings_with(identity_tables())).status, sd_export_status::written);
    EXPECT_FALSE(fs::exists(dir.path() / "1" / "old"));
    EXPECT_FALSE(fs::exists(dir.path() / "1" / "7.bin"));
    EXPECT_TRUE(fs::exists(dir.path() / "1" / "0.bin"));
    EXPECT_TRUE(fs::exists(dir.path() / "keep.txt"));
}

// ---- Hostile or inconsistent projects ----

TEST(SdWriter, DotsOffTheGridAndShortFramesAreOff)
{
    project_document doc = make_project("KT-20", 0, 1, 4, 16, 0, 2, 2);
    TController_Class& c = add_controller(doc);
    add_dot(c, 0, 1, 1);  // node 3
    add_dot(c, 0, 5, 9);  // far off the grid
    add_dot(c, 0, -1, 0); // negative
    add_dot(c, 0, 0, 0);
    tcolor_list_class& e = add_effect(doc);
    frame full = blank_frame(doc);
    for (t_color& col : full)
        col = {0x0F, 0x0F, 0x0F, 0};
    e.ZTcolor.push_back(full);
    e.ZTcolor.push_back(frame(2, t_color{0x01, 0x01, 0x01, 0})); // shorter than the grid
    e.ZTcolor.push_back(frame{});
    temp_folder dir;
    ASSERT_EQ(out_bin(doc, dir.path(), settings_with(identity_tables())).status, sd_export_status::written);
    const std::vector<uint8_t> all = read_file(dir.path() / "1" / "0.bin");
    ASSERT_EQ(all.size(), 512u + 3 * 12);
    const std::vector<uint8_t> block0(all.begin() + 512, all.begin() + 524);
    const std::vector<uint8_t> block1(all.begin() + 524, all.begin() + 536);
    const std::vector<uint8_t> block2(all.begin() + 536, all.end());
    EXPECT_EQ(block0, (std::vector<uint8_t>{0xF0, 0xF0, 0xF0, 0, 0, 0, 0, 0, 0, 0xF0, 0xF0, 0xF0}));
    EXPECT_EQ(block1, (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x80, 0x80}));
    EXPECT_EQ(block2, std::vector<uint8_t>(12, 0));
}

TEST(SdWriter, ControllerWithFewerPortsIsPaddedNotMixedWithTheOneBefore)
{
    project_document doc = make_project("KT-40", 0, 2, 3, 16, 0, 2, 2);
    TController_Class& a = add_controller(doc);
    add_dot(a, 0, 0, 0);
    add_dot(a, 1, 1, 0);
    TController_Class& b = add_controller(doc);
    b.portlist.resize(1); // a project file may hold a controller short of ports
    add_dot(b, 0, 0, 1);
    frame f = blank_frame(doc);
    for (t_color& col : f)
        col = {1, 1, 1, 0};
    add_effect(doc).ZTcolor.push_back(f);
    temp_folder dir;
    ASSERT_EQ(out_bin(doc, dir.path(), settings_with(identity_tables())).status, sd_export_status::written);
    const std::vector<uint8_t> block = first_block_bytes(dir.path() / "2" / "0.bin", 18);
    EXPECT_EQ(block, (std::vector<uint8_t>{0x80, 0, 0x80, 0, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(SdWriter, ProjectsThatDoNotFitAreRefusedBeforeAnythingIsWritten)
{
    struct c {
        const char* name;
        void (*spoil)(project_document&);
        const char* says;
    };
    const c cases[] = {
        {"lamp type", [](project_document& d) { d.Tcontroller_t.RGB_Class = 3; }, "lamp type"},
        {"no ports", [](project_document& d) { d.Tcontroller_t.port_n = 0; }, "ports"},
        {"block too large", [](project_document& d) { d.Tcontroller_t.port_nmax = 30000; }, "pixels per port"},
        {"no pixels", [](project_document& d) { d.Tcontroller_t.port_nmax = 0; }, "pixels per port"},
        {"W dot past the block",
         [](project_document& d) {
             // Two ports of 4: the group of pixel 3 of port 2 begins at
             // byte 9 of an 8-byte block.
             d.Tcontroller_t.RGB_Class = 2;
             d.Tcontroller_t.port_n = 2;
             d.Tcontroller_t.port_nmax = 4;
             d.Tcontroller[0].portlist.resize(2);
             for (int x = 0; x < 4; ++x)
                 add_dot(d.Tcontroller[0], 1, x, 1);
         },
         "Controller 1, port 2 has 4 dots; the W frame block of KT-20 (4 pixels per port) holds only 3"},
        {"planar stride",
         [](project_document& d) {
             d.Tcontroller_t.t_num = 3;
             d.Tcontroller_t.port_n = 1;
         },
         "KT-40 files hold 2 ports"},
        {"controller with more ports",
         [](project_document& d) { d.Tcontroller[0].portlist.resize(2); },
         "Controller 1 has 2 ports"},
    };
    for (const c& k : cases) {
        project_document doc = two_pixel_project("KT-20", 16);
        k.spoil(doc);
        temp_folder dir;
        sd_export_settings s = settings_with(identity_tables());
        s.lg = "en";
        const sd_export_result r = out_bin(doc, dir.path(), s);
        EXPECT_EQ(r.status, sd_export_status::failed) << k.name;
        ASSERT_TRUE(r.problem) << k.name;
        EXPECT_NE(r.problem->text.find(k.says), std::string::npos) << k.name << ": " << r.problem->text;
        EXPECT_EQ(r.problem->caption, "warn");
        EXPECT_TRUE(fs::is_empty(dir.path())) << k.name;
    }
    project_document doc = two_pixel_project("KT-20", 16);
    sd_export_settings s = settings_with(identity_tables());
    s.rgb_ord[0].ID = 1; // two channels on green
    temp_folder dir;
    EXPECT_EQ(out_bin(doc, dir.path(), s).status, sd_export_status::failed);
}

// ---- Failures, cancelling, the export folder ----

TEST(SdWriter, FolderThatCannotBeMadeIsReportedAndNothingIsLeft)
{
    project_document doc = two_pixel_project("KT-20", 16);
    temp_folder dir;
    const fs::path blocked = dir.path() / "card";
    std::ofstream(blocked) << "a file where the card folder should be";
    sd_export_settings s = settings_with(identity_tables());
    s.lg = "en";
    const sd_export_result r = out_bin(doc, blocked, s);
    ASSERT_EQ(r.status, sd_export_status::failed);
    ASSERT_TRUE(r.problem);
    EXPECT_NE(r.problem->text.find("Cannot create the folder"), std::string::npos) << r.problem->text;
    EXPECT_NE(r.problem->text.find(blocked.string()), std::string::npos) << r.problem->text;
    EXPECT_TRUE(r.files.empty());
    EXPECT_EQ(read_file(blocked).size(), 38u);
}

TEST(SdWriter, WriteFailureNamesTheFileAndRemovesWhatWasWritten)
{
    project_document doc = make_project("KT-60", 0, 8, 512, 151);
    TController_Class& c = add_controller(doc);
    add_dot(c, 0, 0, 0);
    add_effect(doc).ZTcolor.assign(1, blank_frame(doc)); // 512 + 12288 bytes
    add_effect(doc).ZTcolor.assign(3, blank_frame(doc)); // 512 + 3 x 12288 bytes
    temp_folder dir;

    // No file may grow beyond 20 000 bytes: the first file is complete, the
    // second cannot be finished.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    small.rlim_cur = 20000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    sd_export_settings s = settings_with(identity_tables());
    s.lg = "en";
    const sd_export_result r = out_bin(doc, dir.path(), s);
    setrlimit(RLIMIT_FSIZE, &old);

    ASSERT_EQ(r.status, sd_export_status::failed);
    ASSERT_TRUE(r.problem);
    EXPECT_NE(r.problem->text.find("Cannot write the file"), std::string::npos) << r.problem->text;
    EXPECT_NE(r.problem->text.find((dir.path() / "1" / "1.bin").string()), std::string::npos)
        << r.problem->text;
    EXPECT_TRUE(r.files.empty());
    EXPECT_TRUE(fs::is_empty(dir.path())) << "the files written before the failure are gone";
}

TEST(SdWriter, ProgressCountsBlocksAndFilesAndCancelRemovesEverything)
{
    project_document doc = make_project("KT-20", 0, 1, 512, 16);
    for (int k = 0; k < 3; ++k) {
        TController_Class& c = add_controller(doc);
        add_dot(c, 0, k, 0);
    }
    add_effect(doc).ZTcolor.assign(5, blank_frame(doc));
    add_effect(doc).ZTcolor.assign(2, blank_frame(doc));
    temp_folder dir;
    std::vector<sd_progress> seen;
    const sd_export_result whole = out_bin(doc, dir.path(), settings_with(identity_tables()),
                                           [&](const sd_progress& p) {
                                               seen.push_back(p);
                                               return true;
                                           });
    ASSERT_EQ(whole.status, sd_export_status::written);
    ASSERT_EQ(seen.size(), 3u * (2 + 5 + 2));
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].done, i + 1);
        EXPECT_EQ(seen[i].total, seen.size());
    }

    for (const uint64_t stop_at : {1u, 9u, 15u, 26u}) {
        temp_folder cancelled;
        std::ofstream(cancelled.path() / "keep.txt") << "mine";
        const sd_export_result r = out_bin(doc, cancelled.path(), settings_with(identity_tables()),
                                           [&](const sd_progress& p) { return p.done < stop_at; });
        EXPECT_EQ(r.status, sd_export_status::cancelled) << stop_at;
        EXPECT_TRUE(r.files.empty());
        std::vector<fs::path> left;
        for (const auto& entry : fs::recursive_directory_iterator(cancelled.path()))
            left.push_back(entry.path());
        EXPECT_EQ(left, std::vector<fs::path>{cancelled.path() / "keep.txt"}) << stop_at;
    }
}

// ---- The export folder (z_savepath) ----

TEST(SdExport, FolderNameMustBePlain)
{
    EXPECT_TRUE(is_plain_folder_name("SD"));
    EXPECT_TRUE(is_plain_folder_name("卡 1"));
    for (const char* bad : {"", ".", "..", "a/b", "/", "a\\b", "..\\x", "/tmp"})
        EXPECT_FALSE(is_plain_folder_name(bad)) << bad;
    EXPECT_EQ(z_savepath("/media/card", "SD"), "/media/card/SD");
}

TEST(SdExport, BadFolderNameDeletesNothing)
{
    project_document doc = two_pixel_project("KT-20", 16);
    for (const char* bad : {"", " ", ".", "..", "../x", "a/b", "a\\b"}) {
        temp_folder dir;
        fs::create_directories(dir.path() / "chosen" / "1");
        std::ofstream(dir.path() / "chosen" / "1" / "mine.txt") << "mine";
        std::ofstream(dir.path() / "outside.txt") << "mine";
        sd_export_request req;
        req.chosen_folder = (dir.path() / "chosen").string();
        req.z_path = bad;
        bool asked = false;
        req.ask = [&](const message&) {
            asked = true;
            return existing_folder_answer::delete_it;
        };
        sd_export_settings s = settings_with(identity_tables());
        s.lg = "en";
        const sd_export_result r = export_sd_card(doc, req, s);
        EXPECT_EQ(r.status, sd_export_status::failed) << bad;
        ASSERT_TRUE(r.problem);
        EXPECT_NE(r.problem->text.find("not a plain folder name"), std::string::npos) << r.problem->text;
        EXPECT_NE(r.problem->text.find("config.ini"), std::string::npos);
        EXPECT_FALSE(asked);
        EXPECT_TRUE(fs::exists(dir.path() / "chosen" / "1" / "mine.txt")) << bad;
        EXPECT_TRUE(fs::exists(dir.path() / "outside.txt")) << bad;
    }
}

TEST(SdExport, ExistingFolderQuestion)
{
    // Yes: the folder is replaced whole. No: it stays as it is and nothing
    // is written. No one to ask: its controller folders are replaced.
    const struct {
        existing_folder_answer answer;
        sd_export_status status;
        bool other_stays;
        uintmax_t card_size;
    } cases[] = {
        {existing_folder_answer::delete_it, sd_export_status::written, false, 512 + 1536},
        {existing_folder_answer::keep_it, sd_export_status::declined, true, 3},
        {existing_folder_answer::replace_controller_folders, sd_export_status::written, true, 512 + 1536},
    };
    project_document doc = two_pixel_project("KT-20", 16);
    for (const auto& c : cases) {
        temp_folder dir;
        const fs::path sd = dir.path() / "SD";
        fs::create_directories(sd / "1");
        std::ofstream(sd / "other.txt") << "mine";
        std::ofstream(sd / "1" / "0.bin") << "old";
        sd_export_request req;
        req.chosen_folder = dir.path().string();
        req.z_path = "SD";
        std::vector<message> asked;
        req.ask = [&](const message& m) {
            asked.push_back(m);
            EXPECT_EQ(fs::file_size(sd / "1" / "0.bin"), 3u) << "asked after writing began";
            return c.answer;
        };
        const sd_export_result r = export_sd_card(doc, req, settings_with(identity_tables()));
        ASSERT_EQ(r.status, c.status);
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0], (message{"SD文件夹存在是否删除?", "提示"}));
        EXPECT_EQ(fs::exists(sd / "other.txt"), c.other_stays);
        EXPECT_EQ(fs::file_size(sd / "1" / "0.bin"), c.card_size);
        size_t entries = 0;
        for (const auto& e : fs::directory_iterator(dir.path()))
            entries += e.path().filename() == "SD" ? 1 : 100; // nothing else: no hidden folder left
        EXPECT_EQ(entries, 1u);
    }
}

TEST(SdExport, NewFolderIsMadeAndNotAskedAbout)
{
    project_document doc = two_pixel_project("KT-50", 3);
    doc.Tcontroller_t.port_n = 4;
    doc.Tcontroller[0].portlist.resize(4);
    temp_folder dir;
    sd_export_request req;
    req.chosen_folder = dir.path().string();
    req.z_path = " SD ";
    req.ask = [](const message&) -> existing_folder_answer {
        ADD_FAILURE() << "asked about a folder that did not exist";
        return existing_folder_answer::keep_it;
    };
    ASSERT_EQ(export_sd_card(doc, req, settings_with(identity_tables())).status, sd_export_status::written);
    EXPECT_TRUE(fs::exists(dir.path() / "SD" / "1" / "0.bin"));
}

TEST(SdExport, Kt10WritesIntoTheChosenFolderItself)
{
    project_document doc = two_pixel_project("KT-10", 16);
    temp_folder dir;
    sd_export_request req;
    req.chosen_folder = dir.path().string();
    req.z_path = "../not/used";
    ASSERT_EQ(export_sd_card(doc, req, settings_with(identity_tables())).status, sd_export_status::written);
    EXPECT_TRUE(fs::exists(dir.path() / "1" / "0.bin"));
}

TEST(SdExport, NothingHappensWithoutAFolderOrAWriter)
{
    project_document doc = two_pixel_project("KT-20", 16);
    sd_export_request req;
    req.z_path = "SD";
    EXPECT_EQ(export_sd_card(doc, req, settings_with(identity_tables())).status, sd_export_status::no_folder);
    temp_folder dir;
    fs::create_directories(dir.path() / "SD");
    req.chosen_folder = dir.path().string();
    req.ask = [](const message&) -> existing_folder_answer {
        ADD_FAILURE() << "asked without a writer";
        return existing_folder_answer::delete_it;
    };
    doc.Tcontroller_t.t_num = -1;
    EXPECT_EQ(export_sd_card(doc, req, settings_with(identity_tables())).status, sd_export_status::no_writer);
    EXPECT_TRUE(fs::exists(dir.path() / "SD"));
}

TEST(SdExport, CancelledExportTakesAwayTheFolderItMade)
{
    project_document doc = two_pixel_project("KT-20", 16);
    temp_folder dir;
    sd_export_request req;
    req.chosen_folder = dir.path().string();
    req.z_path = "SD";
    req.progress = [](const sd_progress&) { return false; };
    EXPECT_EQ(export_sd_card(doc, req, settings_with(identity_tables())).status, sd_export_status::cancelled);
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(SdExport, Messages)
{
    EXPECT_EQ(out_ok_message(), (message{"OUT OK", "warn"}));
    EXPECT_EQ(existing_folder_question("SD"), (message{"SD文件夹存在是否删除?", "提示"}));
    EXPECT_EQ(existing_folder_question("SD", "en"), (message{"The folder SD exists already. Delete it?", "warn"}));
}

} // namespace

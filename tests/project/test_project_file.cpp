#include "project_file_fixtures.h"
#include "layout_checks.h"

#include "frame_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

std::string all_text(const recording_message_sink& messages)
{
    std::string s;
    for (const message& m : messages.shown)
        s += m.text + "\n";
    return s;
}

// The bytes of the small project, written out by hand.
const std::string small_text = bytes_of({}) + "3\r\nUCS1903\r\n12\r\n1\r\n4\r\n320\r\n" +
                               bytes_of({0xBF, 0xD8, 0xD6, 0xC6, 0xC6, 0xF7}) + // 控制器
                               "\r\n5\r\n1\r\n2\r\n1024\r\n16\r\n"
                               "1\r\n2\r\n2\r\n0\r\n"
                               "3\r\n127\r\n0\r\n0\r\n127\r\n"
                               "0\r\n0\r\n0\r\n0\r\n127\r\n" +
                               bytes_of({0xB5, 0xDA, 0xD2, 0xBB, 0xD0, 0xD0}) + // 第一行
                               "\r\nsecond";

const std::string small_dots = bytes_of({
    // dot 0: screen (100, 100), magenta, column 0, row 0, pixel 0
    0x00, 0x64, 0x00, 0x64, 1, 0xFF, 0x00, 0xFF, 0, 0, 0x00, 0x00, 0x00, 0x00, 1, 0, 0, 1,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0, 0,
    // dot 1: screen (110.7 -> 110, 100), red, size 9, column 1, pixel 1
    0x00, 0x6E, 0x00, 0x64, 1, 0x7F, 0x00, 0x00, 0, 9, 0x00, 0x01, 0x00, 0x00, 1, 0, 0, 1,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0, 0,
    // dot 2: screen (3100, 120), (0.5, 0.2, 1), column 300, row 2, shown and invalid
    0x0C, 0x1C, 0x00, 0x78, 1, 0x7F, 0x33, 0xFF, 0, 0, 0x01, 0x2C, 0x00, 0x02, 1, 1, 1, 1,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x01, 0, 0,
});

} // namespace

TEST(ProjectFile, SixteenBitFieldsAreHighByteFirst)
{
    struct Case {
        int64_t value;
        uint8_t high, low;
    };
    for (const Case c : {Case{0, 0, 0}, Case{300, 0x01, 0x2C}, Case{2, 0, 2}, Case{65535, 0xFF, 0xFF},
                         Case{65536 + 5, 0, 5}, Case{-5, 0xFF, 0xFB}}) {
        uint8_t out[2];
        put_u16(out, c.value);
        EXPECT_EQ(out[0], c.high) << c.value;
        EXPECT_EQ(out[1], c.low) << c.value;
    }
    const uint8_t in[2] = {0x01, 0x2C};
    EXPECT_EQ(get_u16(in), 300);
}

TEST(ProjectFile, SmallProjectIsSavedByteForByte)
{
    const project_document doc = small_saved_project();
    const project_bytes files = encode_project(doc);
    EXPECT_EQ(files.text, small_text);
    ASSERT_EQ(files.dat.at("tcontroller.bin").size(), 84u);
    EXPECT_EQ(files.dat.at("tcontroller.bin"), small_dots);
    EXPECT_EQ(files.dat.at("tcontroller.bin").substr(2 * 28 + 10, 4), bytes_of({0x01, 0x2C, 0x00, 0x02}));

    std::string frames(2 * 4 * 320 * 4, '\0');
    frames.replace(0, 4, bytes_of({1, 2, 3, 4}));
    frames.replace(frames.size() - 4, 4, bytes_of({250, 251, 252, 253}));
    EXPECT_EQ(files.dat.at("mov0.bin"), frames);
    EXPECT_EQ(files.dat.at("mov1.bin"), ""); // an effect without frames: an empty file
    EXPECT_EQ(files.dat.count("bmp.bin"), 0u); // no background picture

    // The same bytes reach the disk.
    scratch_folder folder;
    recording_message_sink messages;
    ASSERT_TRUE(save_project(doc, (folder.path / "small.qv").string(), messages)) << all_text(messages);
    EXPECT_EQ(read_file(folder.path / "small.qv"), small_text);
    EXPECT_EQ(read_file(folder.path / "dat" / "tcontroller.bin"), small_dots);
    EXPECT_EQ(read_file(folder.path / "dat" / "mov0.bin"), frames);
    EXPECT_TRUE(fs::exists(folder.path / "dat" / "mov1.bin"));
    EXPECT_EQ(fs::file_size(folder.path / "dat" / "mov1.bin"), 0u);
    EXPECT_FALSE(fs::exists(folder.path / "dat" / "bmp.bin"));
    for (const auto& entry : fs::recursive_directory_iterator(folder.path))
        EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
}

TEST(ProjectFile, SmallProjectOpensAsItWasSaved)
{
    project_document doc;
    doc.lg = "en";
    doc.p_canvas.w_width = 800;
    doc.p_canvas.w_height = 600;
    recording_message_sink messages;
    ASSERT_EQ(open_project_bytes(doc, encode_project(small_saved_project()), "/x/small.qv", nullptr, messages),
              open_status::opened)
        << all_text(messages);
    EXPECT_TRUE(messages.shown.empty());

    EXPECT_EQ(doc.p_savepath, "/x/small.qv");
    EXPECT_EQ(doc.P_ic.com_name, "UCS1903");
    EXPECT_EQ(doc.P_ic.controllerID, 12);
    EXPECT_EQ(doc.Tcontroller_t.t_name, "控制器");
    EXPECT_EQ(doc.Tcontroller_t.RGB_Class, 1);
    EXPECT_EQ(doc.Tcontroller_t.port_nmax_t, 16);
    EXPECT_EQ(doc.Tcontroller_t.beiz, "第一行\nsecond");
    EXPECT_EQ(doc.p_canvas.h, 4);
    EXPECT_EQ(doc.p_canvas.w, 320);
    EXPECT_FLOAT_EQ(doc.p_canvas.jiange, 16.0f); // whatever it was when saving
    EXPECT_EQ(doc.p_canvas.can_w, 320 * 16);

    ASSERT_EQ(doc.Tcontroller.size(), 1u);
    const auto& ports = doc.Tcontroller[0].portlist;
    ASSERT_EQ(ports.size(), 2u);
    ASSERT_EQ(ports[0].dot.size(), 3u);
    EXPECT_TRUE(ports[1].dot.empty());
    EXPECT_FLOAT_EQ(ports[0].color.r, 127 / 255.0f);
    EXPECT_FLOAT_EQ(ports[0].color.a, 127 / 255.0f);
    const z_back_Tcontroller& third = ports[0].dot_cs[2];
    EXPECT_EQ(third.dot_t.x, 300);
    EXPECT_EQ(third.dot_t.y, 2);
    EXPECT_TRUE(third.display);
    EXPECT_TRUE(third.Invalid);
    EXPECT_FALSE(third.sel_bool);
    EXPECT_EQ(ports[0].dot_cs[1].d_size, 9);
    EXPECT_FLOAT_EQ(ports[0].dot[2].color.g, 0.2f);
    EXPECT_EQ(ports[0].dot[2].color.a, 0.0f);
    // The rebuild: addresses, magenta first dot, positions from the grid.
    EXPECT_EQ(ports[0].dot[0].color.r, 1.0f);
    EXPECT_EQ(ports[0].dot[0].color.b, 1.0f);
    EXPECT_EQ(third.t_array, (Tcontroll_pix{0, 0, 2}));
    const m_Tpoint node = node_position(doc.p_canvas, 2, 300);
    EXPECT_FLOAT_EQ(third.pix.x, node.x);
    EXPECT_FLOAT_EQ(ports[0].dot[2].pix.y, node.y);
    expect_layout_invariants(doc);

    ASSERT_EQ(doc.ZTcolor_list.size(), 2u);
    EXPECT_EQ(doc.ZTcolor_list[0].zt_n, 2);
    ASSERT_EQ(doc.ZTcolor_list[0].ZTcolor.size(), 2u);
    EXPECT_EQ(doc.ZTcolor_list[0].ZTcolor, small_saved_project().ZTcolor_list[0].ZTcolor);
    EXPECT_TRUE(doc.ZTcolor_list[1].ZTcolor.empty());
    EXPECT_EQ(doc.ZTColor_n, 0);
    EXPECT_EQ(doc.TotalFrames, 2);
    EXPECT_EQ(doc.TotalFrames_d, 1);
    EXPECT_TRUE(doc.bmp_dat.empty());
}

// A remark of several lines opens with its line breaks (each as '\n',
// whatever the file's line end) and is saved back exactly as it was read.
TEST(ProjectFile, RemarkKeepsItsLineBreaks)
{
    struct Case {
        std::string in_file, opened, saved;
    };
    const Case cases[] = {
        {"one line", "one line", "one line"},
        {"a\r\nb\r\nc", "a\nb\nc", "a\r\nb\r\nc"},
        {"a\r\n\r\nb", "a\n\nb", "a\r\n\r\nb"}, // an empty line between
        {"\r\nfirst empty\r\n", "\nfirst empty\n", "\r\nfirst empty\r\n"},
        {"unix\nlines", "unix\nlines", "unix\r\nlines"},
        {"old\rmac", "old\nmac", "old\r\nmac"},
        {"mixed\n\r\r\n", "mixed\n\n\n", "mixed\r\n\r\n\r\n"},
        {bytes_of({0xB5, 0xDA, 0xD2, 0xBB, 0xD0, 0xD0}) + "\r\n" + bytes_of({0xB5, 0xDA, 0xB6, 0xFE}), "第一行\n第二",
         bytes_of({0xB5, 0xDA, 0xD2, 0xBB, 0xD0, 0xD0}) + "\r\n" + bytes_of({0xB5, 0xDA, 0xB6, 0xFE})},
    };
    const std::string before_remark = small_text.substr(0, small_text.size() - std::string("\xB5\xDA\xD2\xBB\xD0\xD0\r\nsecond").size());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opened);
        project_bytes files = encode_project(small_saved_project());
        files.text = before_remark + c.in_file;
        project_document doc;
        doc.lg = "en";
        recording_message_sink messages;
        ASSERT_EQ(open_project_bytes(doc, files, "small.qv", nullptr, messages), open_status::opened)
            << all_text(messages);
        EXPECT_EQ(doc.Tcontroller_t.beiz, c.opened);
        EXPECT_EQ(encode_project(doc).text, before_remark + c.saved);
    }
}

// Saving, opening and saving again gives the same files, and the opened
// project holds what the saved one held.
TEST(ProjectFile, RandomProjectsSurviveTheRoundTrip)
{
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        const project_document doc = random_project(seed);
        scratch_folder folder;
        const std::string path = (folder.path / "random.qv").string();
        recording_message_sink messages;
        ASSERT_TRUE(save_project(doc, path, messages)) << all_text(messages);

        project_document opened;
        opened.lg = "en";
        opened.p_canvas.w_width = 900;
        opened.p_canvas.w_height = 700;
        ASSERT_EQ(open_project(opened, path, nullptr, messages), open_status::opened) << all_text(messages);
        expect_layout_invariants(opened);

        EXPECT_EQ(opened.P_ic.ID, doc.P_ic.ID);
        EXPECT_EQ(opened.P_ic.com_name, doc.P_ic.com_name);
        EXPECT_EQ(opened.Tcontroller_t.t_num, doc.Tcontroller_t.t_num);
        EXPECT_EQ(opened.Tcontroller_t.port_n, doc.Tcontroller_t.port_n);
        EXPECT_EQ(opened.Tcontroller_t.beiz, "备注 " + std::to_string(seed) + "\nline two\nthree");
        ASSERT_EQ(opened.Tcontroller.size(), doc.Tcontroller.size());
        for (size_t c = 0; c < doc.Tcontroller.size(); ++c) {
            for (size_t p = 0; p < doc.Tcontroller[c].portlist.size(); ++p) {
                const tcontroller_cc& a = doc.Tcontroller[c].portlist[p];
                const tcontroller_cc& b = opened.Tcontroller[c].portlist[p];
                ASSERT_EQ(a.dot.size(), b.dot.size());
                for (size_t k = 0; k < a.dot.size(); ++k) {
                    EXPECT_EQ(a.dot_cs[k].dot_t.x, b.dot_cs[k].dot_t.x);
                    EXPECT_EQ(a.dot_cs[k].dot_t.y, b.dot_cs[k].dot_t.y);
                    EXPECT_EQ(a.dot_cs[k].d_size, b.dot_cs[k].d_size);
                    EXPECT_EQ(a.dot_cs[k].display, b.dot_cs[k].display);
                    EXPECT_EQ(a.dot_cs[k].layer, b.dot_cs[k].layer);
                    EXPECT_EQ(a.dot_cs[k].t_array, b.dot_cs[k].t_array);
                    // Colours are kept as bytes.
                    EXPECT_EQ(int(a.dot[k].color.r * 255), int(b.dot[k].color.r * 255));
                    EXPECT_EQ(int(a.dot[k].color.g * 255), int(b.dot[k].color.g * 255));
                }
            }
        }
        ASSERT_EQ(opened.ZTcolor_list.size(), doc.ZTcolor_list.size());
        for (size_t n = 0; n < doc.ZTcolor_list.size(); ++n)
            EXPECT_EQ(opened.ZTcolor_list[n].ZTcolor, doc.ZTcolor_list[n].ZTcolor);
        ASSERT_EQ(opened.bmp_dat.size(), doc.bmp_dat.size());
        for (size_t i = 0; i < doc.bmp_dat.size(); ++i) {
            EXPECT_EQ(opened.bmp_dat[i].color.r, doc.bmp_dat[i].color.r);
            EXPECT_EQ(opened.bmp_dat[i].color.b, doc.bmp_dat[i].color.b);
        }

        // The second save gives the files of the first, except the screen
        // positions (the spacing is 16 after opening).
        const project_bytes first = encode_project(doc);
        const project_bytes second = encode_project(opened);
        EXPECT_EQ(second.text, first.text);
        ASSERT_EQ(second.dat.size(), first.dat.size());
        for (const auto& [name, bytes] : first.dat) {
            std::string a = bytes, b = second.dat.at(name);
            ASSERT_EQ(a.size(), b.size()) << name;
            if (name == "tcontroller.bin")
                for (size_t r = 0; r < a.size(); r += 28)
                    for (size_t i = 0; i < 4; ++i)
                        a[r + i] = b[r + i] = 0;
            EXPECT_EQ(a, b) << name;
        }
        EXPECT_TRUE(messages.shown.empty());
    }
}

namespace {

struct damage_case {
    const char* what;
    std::function<void(project_bytes&)> damage;
    open_status status;
    std::vector<std::string> said; // parts of the messages
};

} // namespace

// Every kind of damage is reported naming the file and the problem; a
// damaged header leaves the open project alone, later damage keeps what
// could be read. Nothing throws and nothing reads past the bytes given.
TEST(ProjectFile, DamagedProjectsAreReported)
{
    auto set_line = [](project_bytes& f, int number, const std::string& value) {
        size_t start = 0;
        for (int n = 1; n < number; ++n)
            start = f.text.find("\r\n", start) + 2;
        f.text.replace(start, f.text.find("\r\n", start) - start, value);
    };
    const damage_case cases[] = {
        {"text cut in the header", [](project_bytes& f) { f.text.resize(f.text.find("320")); },
         open_status::not_opened, {"Cannot open the project small.qv", "ends before line 6 (canvas columns)"}},
        {"columns not a number", [&](project_bytes& f) { set_line(f, 6, "3x0"); }, open_status::not_opened,
         {"line 6 (canvas columns) \"3x0\" is not a number"}},
        {"a canvas too large", [&](project_bytes& f) { set_line(f, 5, "99999"); }, open_status::not_opened,
         {"line 5 (canvas rows) 99999 is not from 0 to 2048"}},
        {"nine ports", [&](project_bytes& f) { set_line(f, 10, "9"); }, open_status::not_opened,
         {"line 10 (ports) 9"}},
        {"effects past the end", [&](project_bytes& f) { set_line(f, 14, "2147483647"); }, open_status::not_opened,
         {"line 27 (frame count) \"第一行\" is not a number"}},
        {"tcontroller.bin cut", [](project_bytes& f) { f.dat["tcontroller.bin"].resize(50); },
         open_status::incomplete, {"The project small.qv is incomplete", "dat/tcontroller.bin holds 1 of the 3 dots"}},
        {"tcontroller.bin missing", [](project_bytes& f) { f.dat.erase("tcontroller.bin"); }, open_status::incomplete,
         {"no file tcontroller.bin", "dat/tcontroller.bin is missing"}},
        {"dat missing", [](project_bytes& f) { f.has_dat = false; }, open_status::incomplete,
         {"controllers but the folder dat is missing", "No layout information", "frames of effect 1 were not read"}},
        {"mov0.bin cut", [](project_bytes& f) { f.dat["mov0.bin"].resize(4 * 320 * 4 + 100); },
         open_status::incomplete, {"dat/mov0.bin holds 1 of the 2 frames listed in small.qv"}},
        {"mov0.bin missing", [](project_bytes& f) { f.dat.erase("mov0.bin"); }, open_status::incomplete,
         {"dat/mov0.bin is missing"}},
        {"a dot off the canvas",
         [](project_bytes& f) {
             f.dat["tcontroller.bin"][28 + 10] = char(0xFF);
             f.dat["tcontroller.bin"][28 + 11] = char(0xFF);
         },
         open_status::incomplete, {"places 1 dots outside the 4 x 320 canvas", "pixel 2 at column 65535"}},
        {"a billion dots", [&](project_bytes& f) { set_line(f, 17, "1000000000"); }, open_status::incomplete,
         {"dat/tcontroller.bin holds 3 of the 1000000000 dots"}},
        // Each count is a valid 64-bit number; their sum is not.
        {"dot counts past 2^63",
         [&](project_bytes& f) {
             set_line(f, 17, "9223372036854775807");
             set_line(f, 22, "27");
         },
         open_status::incomplete, {"dat/tcontroller.bin holds 3 of the 9223372036854775834 dots listed in small.qv"}},
        {"dot counts past 2^64",
         [&](project_bytes& f) {
             set_line(f, 17, "9223372036854775807");
             set_line(f, 22, "9223372036854775807");
             set_line(f, 13, "2");
             f.text.insert(f.text.rfind("127\r\n") + 5, "9223372036854775807\r\n0\r\n0\r\n0\r\n0\r\n"
                                                           "9223372036854775807\r\n0\r\n0\r\n0\r\n0\r\n");
         },
         open_status::incomplete,
         {"dat/tcontroller.bin holds 3 of the 36893488147419103228 dots listed in small.qv"}},
        {"a billion frames", [&](project_bytes& f) { set_line(f, 15, "1000000000"); }, open_status::incomplete,
         {"dat/mov0.bin holds 2 of the 1000000000 frames"}},
        {"endless controllers", [&](project_bytes& f) { set_line(f, 13, "2147483647"); }, open_status::incomplete,
         {"ends within the port lines of controller 2"}},
        {"port line not a number", [&](project_bytes& f) { set_line(f, 20, "red"); }, open_status::incomplete,
         {"line 20 of small.qv \"red\" is not valid port data"}},
        {"no effects",
         [](project_bytes& f) {
             const size_t at = f.text.find("1\r\n2\r\n2\r\n0\r\n3\r\n");
             f.text.replace(at, 12, "1\r\n0\r\n");
             f.dat.erase("mov0.bin");
             f.dat.erase("mov1.bin");
         },
         open_status::incomplete,
         {"small.qv lists no effect"}},
    };
    for (const damage_case& c : cases) {
        SCOPED_TRACE(c.what);
        project_bytes files = encode_project(small_saved_project());
        c.damage(files);

        // The project open before: one controller with one dot.
        project_document doc = small_project(3, 3, 1, 4);
        doc.lg = "en";
        z_back_Tcontroller dot;
        dot.dot_t = {1, 1, 0};
        ASSERT_TRUE(doc.Tcontroller[0].item(dot));
        recording_message_sink messages;
        open_status status = open_status::opened;
        ASSERT_NO_THROW(status = open_project_bytes(doc, files, "/p/small.qv", nullptr, messages));
        EXPECT_EQ(status, c.status);
        const std::string said = all_text(messages);
        for (const std::string& part : c.said)
            EXPECT_TRUE(contains(said, part)) << "missing \"" << part << "\" in\n" << said;

        if (status == open_status::not_opened) {
            EXPECT_EQ(doc.p_canvas.w, 3);
            ASSERT_EQ(doc.Tcontroller.size(), 1u);
            EXPECT_EQ(doc.Tcontroller[0].portlist[0].dot.size(), 1u);
            EXPECT_TRUE(doc.p_savepath.empty());
        } else {
            EXPECT_EQ(doc.p_savepath, "/p/small.qv");
            EXPECT_FALSE(doc.ZTcolor_list.empty());
            EXPECT_EQ(doc.TotalFrames, current_frame_count(doc));
            if (!doc.Tcontroller.empty())
                expect_layout_invariants(doc);
            // The remark is never made of port lines.
            EXPECT_TRUE(doc.Tcontroller_t.beiz.empty() || doc.Tcontroller_t.beiz == "第一行\nsecond")
                << doc.Tcontroller_t.beiz;
        }
    }
}

TEST(ProjectFile, DamageMessagesFollowTheLanguage)
{
    project_bytes files = encode_project(small_saved_project());
    files.dat["tcontroller.bin"].resize(30);
    project_document doc;
    recording_message_sink messages;
    EXPECT_EQ(open_project_bytes(doc, files, "small.qv", nullptr, messages), open_status::incomplete);
    ASSERT_FALSE(messages.shown.empty());
    EXPECT_EQ(messages.shown.back().caption, "提示");
    EXPECT_TRUE(contains(messages.shown.back().text, "项目 small.qv 不完整"));
    EXPECT_TRUE(contains(messages.shown.back().text, "dat/tcontroller.bin 只有 1 个点"));
}

TEST(ProjectFile, BackgroundPictureComesBack)
{
    project_document doc = small_saved_project();
    doc.p_canvas.h = 2;
    doc.p_canvas.w = 3;
    doc.Tcontroller.clear();
    doc.ZTcolor_list = {{0, {}}};
    doc.bmp_dat.resize(6);
    for (size_t i = 0; i < 6; ++i)
        doc.bmp_dat[i].color = {i / 255.0f, 0.5f, 1.0f, 0.0f};
    const project_bytes files = encode_project(doc);
    ASSERT_EQ(files.dat.at("bmp.bin").size(), 54u);
    // Node 5 is column 2, row 1.
    EXPECT_EQ(files.dat.at("bmp.bin").substr(45, 9), bytes_of({0, 2, 0, 1, 0, 5, 127, 255, 0}));

    project_document opened;
    recording_message_sink messages;
    ASSERT_EQ(open_project_bytes(opened, files, "bg.qv", nullptr, messages), open_status::opened);
    ASSERT_EQ(opened.bmp_dat.size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_FLOAT_EQ(opened.bmp_dat[i].color.r, i / 255.0f);
        EXPECT_FLOAT_EQ(opened.z_pbackdot->z_back_dot.dot[i].color.g, 127 / 255.0f);
    }

    // A short background is reported and keeps the nodes it has.
    project_bytes cut = files;
    cut.dat["bmp.bin"].resize(20);
    project_document partial;
    partial.lg = "en";
    EXPECT_EQ(open_project_bytes(partial, cut, "bg.qv", nullptr, messages), open_status::incomplete);
    EXPECT_TRUE(contains(messages.shown.back().text, "dat/bmp.bin holds the background of 2 of the 6 nodes"));
    EXPECT_FLOAT_EQ(partial.bmp_dat[1].color.r, 1 / 255.0f);
}

TEST(ProjectFile, SavingReplacesEveryFileWholeAndDropsAnOldBackground)
{
    scratch_folder folder;
    const std::string path = (folder.path / "p.qv").string();
    recording_message_sink messages;
    project_document big = small_saved_project();
    big.bmp_dat.resize(4 * 320);
    for (int k = 0; k < 5; ++k)
        big.ZTcolor_list[0].ZTcolor.push_back(frame(4 * 320, t_color{9, 9, 9, 9}));
    big.Tcontroller_t.beiz = std::string(5000, 'x');
    ASSERT_TRUE(save_project(big, path, messages));
    ASSERT_TRUE(fs::exists(folder.path / "dat" / "bmp.bin"));

    const project_document small = small_saved_project();
    ASSERT_TRUE(save_project(small, path, messages));
    const project_bytes expected = encode_project(small);
    EXPECT_EQ(read_file(path), expected.text);
    EXPECT_EQ(read_file(folder.path / "dat" / "mov0.bin"), expected.dat.at("mov0.bin"));
    EXPECT_FALSE(fs::exists(folder.path / "dat" / "bmp.bin")); // it would come back on opening
    EXPECT_TRUE(messages.shown.empty());
}

TEST(ProjectFile, AFailedSaveSaysWhichFileAndLeavesTheOldProject)
{
    scratch_folder folder;
    const std::string path = (folder.path / "p.qv").string();
    recording_message_sink messages;
    const project_document first = small_saved_project();
    ASSERT_TRUE(save_project(first, path, messages));
    const project_bytes before = encode_project(first);

    project_document second = small_saved_project();
    second.Tcontroller_t.beiz = "changed";
    second.ZTcolor_list[0].ZTcolor.pop_back();

    // mov1.bin cannot be written: its temporary name is taken by a folder.
    fs::create_directories(folder.path / "dat" / "mov1.bin.tmp");
    EXPECT_FALSE(save_project(second, path, messages));
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_TRUE(contains(messages.shown[0].text, "Saving failed: cannot write"));
    EXPECT_TRUE(contains(messages.shown[0].text, (folder.path / "dat" / "mov1.bin").string()));
    EXPECT_TRUE(contains(messages.shown[0].text, "left as it was"));
    EXPECT_EQ(read_file(path), before.text);
    EXPECT_EQ(read_file(folder.path / "dat" / "tcontroller.bin"), before.dat.at("tcontroller.bin"));
    EXPECT_EQ(read_file(folder.path / "dat" / "mov0.bin"), before.dat.at("mov0.bin"));
    EXPECT_FALSE(fs::exists(folder.path / "dat" / "mov0.bin.tmp"));
    EXPECT_FALSE(fs::exists(folder.path / "p.qv.tmp"));

    // The dat folder cannot be made: a file has its name.
    scratch_folder other;
    write_file(other.path / "dat", "not a folder");
    messages.shown.clear();
    EXPECT_FALSE(save_project(second, (other.path / "q.qv").string(), messages));
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_TRUE(contains(messages.shown[0].text, (other.path / "dat").string()));
    EXPECT_FALSE(fs::exists(other.path / "q.qv"));

    messages.shown.clear();
    project_document unnamed = small_saved_project();
    EXPECT_FALSE(savePrj(unnamed, messages));
    EXPECT_EQ(messages.shown.size(), 1u);
}

// Values the 16-bit fields cannot hold are refused before anything is
// written, naming the dot.
TEST(ProjectFile, ValuesBeyondSixteenBitsAreRefused)
{
    struct Case {
        const char* what;
        std::function<void(z_back_Tcontroller&)> change;
        std::string said;
    };
    const Case cases[] = {
        {"column", [](z_back_Tcontroller& d) { d.dot_t.x = 70000; }, "the column 70000 of controller 1, port 1, pixel 2"},
        {"row", [](z_back_Tcontroller& d) { d.dot_t.y = -1; }, "the row -1 of controller 1, port 1, pixel 2"},
        {"pixel", [](z_back_Tcontroller& d) { d.t_array.pix = 65536; }, "the pixel number 65536"},
        {"layer", [](z_back_Tcontroller& d) { d.layer = 100000; }, "the layer count 100000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_folder folder;
        const std::string path = (folder.path / "p.qv").string();
        recording_message_sink messages;
        ASSERT_TRUE(save_project(small_saved_project(), path, messages));
        const std::string before = read_file(folder.path / "dat" / "tcontroller.bin");

        project_document doc = small_saved_project();
        c.change(doc.Tcontroller[0].portlist[0].dot_cs[1]);
        ASSERT_TRUE(check_project_for_saving(doc));
        EXPECT_FALSE(save_project(doc, path, messages));
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_TRUE(contains(messages.shown[0].text, c.said)) << messages.shown[0].text;
        EXPECT_TRUE(contains(messages.shown[0].text, "tcontroller.bin"));
        EXPECT_EQ(read_file(folder.path / "dat" / "tcontroller.bin"), before);
        EXPECT_THROW(encode_project(doc), std::invalid_argument);
    }
    // Screen positions are view state: a panned view still saves.
    project_document panned = small_saved_project();
    panned.Tcontroller[0].portlist[0].dot_cs[0].pix.x = -300;
    EXPECT_FALSE(check_project_for_saving(panned));
    EXPECT_EQ(encode_project(panned).dat.at("tcontroller.bin").substr(0, 2), bytes_of({0xFE, 0xD4}));
}

// Frames of another length than the canvas are written as canvas-sized
// frames, so the file stays readable frame by frame.
TEST(ProjectFile, FramesAreWrittenAtTheCanvasSize)
{
    project_document doc = small_saved_project();
    doc.ZTcolor_list[1].ZTcolor = {frame(3, t_color{1, 1, 1, 1}), frame(4 * 320 + 7, t_color{2, 2, 2, 2})};
    const project_bytes files = encode_project(doc);
    const std::string& mov = files.dat.at("mov1.bin");
    ASSERT_EQ(mov.size(), 2u * 4 * 320 * 4);
    EXPECT_EQ(mov.substr(0, 13), bytes_of({1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0}));
    EXPECT_EQ(mov.back(), 2);

    project_document opened;
    recording_message_sink messages;
    ASSERT_EQ(open_project_bytes(opened, files, "p.qv", nullptr, messages), open_status::opened);
    ASSERT_EQ(opened.ZTcolor_list[1].ZTcolor.size(), 2u);
    EXPECT_EQ(opened.ZTcolor_list[1].ZTcolor[0].size(), 4u * 320);
}

TEST(ProjectFile, AMissingProjectFileChangesNothing)
{
    project_document doc = small_project(3, 3, 1, 4);
    doc.lg = "en";
    recording_message_sink messages;
    EXPECT_EQ(open_project(doc, "/nonexistent/folder/x.qv", nullptr, messages), open_status::not_opened);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_TRUE(contains(messages.shown[0].text, "Cannot read the project file /nonexistent/folder/x.qv"));
    EXPECT_EQ(doc.p_canvas.w, 3);
}

// Colour-list files: the binary ".cli" list and the ".txt" table, their
// bytes, round trips and damaged files.
#include "colour_list_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

t_color rgb(int r, int g, int b, int w = 0)
{
    return t_color{uint8_t(r), uint8_t(g), uint8_t(b), uint8_t(w)};
}

std::vector<t_color> sample(size_t n)
{
    std::vector<t_color> v;
    for (size_t k = 0; k < n; ++k)
        v.push_back(rgb(int(k * 37 % 256), int(k * 11 % 256), int(255 - k % 256), int(k % 7)));
    return v;
}

struct temp_folder {
    fs::path path;
    temp_folder()
    {
        path = fs::temp_directory_path() / ("colour_lists_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~temp_folder() { fs::remove_all(path); }
    std::string file(const std::string& name) const { return (path / name).string(); }
};

void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<uint8_t> read_bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<uint8_t> count_then(int32_t n, std::vector<uint8_t> rest)
{
    const auto u = static_cast<uint32_t>(n);
    std::vector<uint8_t> out(4 + rest.size());
    for (size_t i = 0; i < 4; ++i)
        out[i] = uint8_t(u >> (8 * i));
    std::copy(rest.begin(), rest.end(), out.begin() + 4);
    return out;
}

} // namespace

TEST(CliFile, BytesAreACountAndFourChannelsLittleEndian)
{
    const std::vector<uint8_t> bytes = cli_bytes({rgb(1, 2, 3, 4), rgb(255, 0, 128, 9)});
    EXPECT_EQ(bytes, (std::vector<uint8_t>{2, 0, 0, 0, 1, 2, 3, 4, 255, 0, 128, 9}));
    EXPECT_EQ(cli_bytes(sample(300))[1], 1); // 300 = 0x12C: low byte first
    EXPECT_EQ(cli_bytes(sample(300))[0], 0x2C);
    EXPECT_EQ(cli_bytes({}), (std::vector<uint8_t>{0, 0, 0, 0}));
}

TEST(CliFile, RoundTrips)
{
    for (size_t n : {0u, 1u, 16u, 17u, 300u}) {
        const std::vector<uint8_t> bytes = cli_bytes(sample(n));
        const colour_list_read r = read_cli_bytes(bytes.data(), bytes.size());
        EXPECT_FALSE(r.problem) << n;
        EXPECT_EQ(r.colours, sample(n));
    }
}

struct damaged_cli {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* english; // a piece of the problem text
};

class DamagedCliFiles : public ::testing::TestWithParam<damaged_cli> {};

TEST_P(DamagedCliFiles, AreRefusedWhole)
{
    const damaged_cli c = GetParam();
    const colour_list_read r = read_cli_bytes(c.bytes.data(), c.bytes.size());
    ASSERT_TRUE(r.problem);
    EXPECT_TRUE(r.colours.empty());
    EXPECT_NE(r.problem->en.find(c.english), std::string::npos) << r.problem->en;
    EXPECT_FALSE(r.problem->cn.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedCliFiles,
    ::testing::Values(damaged_cli{"empty", {}, "too short"},
                      damaged_cli{"three_bytes", {1, 0, 0}, "too short"},
                      damaged_cli{"negative_count", count_then(-1, {1, 2, 3, 4}), "negative colour count (-1)"},
                      damaged_cli{"most_negative", count_then(INT32_MIN, {}), "negative"},
                      damaged_cli{"short_by_one_colour", count_then(3, {1, 2, 3, 4, 5, 6, 7, 8}),
                                  "gives 3 colours, which need 16 bytes, but it holds 12"},
                      damaged_cli{"short_by_one_byte", count_then(1, {1, 2, 3}), "need 8 bytes"},
                      damaged_cli{"impossible_count", count_then(INT32_MAX, {1, 2, 3, 4}),
                                  "gives 2147483647 colours"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CliFile, BytesAfterTheColoursAreIgnored)
{
    const std::vector<uint8_t> bytes = count_then(1, {9, 8, 7, 6, 0xFF, 0xFF, 0xFF});
    const colour_list_read r = read_cli_bytes(bytes.data(), bytes.size());
    EXPECT_FALSE(r.problem);
    EXPECT_EQ(r.colours, (std::vector<t_color>{rgb(9, 8, 7, 6)}));
}

// ---------------------------------------------------------- text table

TEST(ColourTable, SeparatorsFollowTheDigits)
{
    const std::vector<std::pair<t_color, std::string>> cases = {
        {rgb(255, 8, 40), "255,8   ,40  ,"},
        {rgb(0, 9, 10), "0   ,9   ,10  ,"},
        {rgb(99, 100, 199, 77), "99  ,100,199,"}, // w is not written
    };
    for (const auto& [colour, text] : cases)
        EXPECT_EQ(colour_table_text({colour}), text);
}

TEST(ColourTable, ALineBreakAfterEverySixteenthColour)
{
    const std::string one = "1   ,2   ,3   ,";
    auto times = [&](size_t n) {
        std::string s;
        for (size_t k = 0; k < n; ++k)
            s += one;
        return s;
    };
    const std::vector<t_color> c16(16, rgb(1, 2, 3)), c17(17, rgb(1, 2, 3)), c32(32, rgb(1, 2, 3));
    EXPECT_EQ(colour_table_text(c16), times(16) + "\r\n");
    EXPECT_EQ(colour_table_text(c17), times(16) + "\r\n" + one);
    EXPECT_EQ(colour_table_text(c32), times(16) + "\r\n" + times(16) + "\r\n");
    EXPECT_EQ(colour_table_text({}), "");
}

TEST(ColourTable, ReadsBackWithoutW)
{
    for (size_t n : {0u, 1u, 16u, 33u}) {
        std::vector<t_color> colours = sample(n);
        const colour_list_read r = read_colour_table(colour_table_text(colours));
        ASSERT_FALSE(r.problem) << n;
        for (t_color& c : colours)
            c.w = 0;
        EXPECT_EQ(r.colours, colours);
    }
    // Blanks, tabs, line breaks of any kind, a missing last comma, a byte-order mark.
    const colour_list_read r = read_colour_table("\xEF\xBB\xBF 1,2 ,\t3\n,4,5,\r\n6");
    ASSERT_FALSE(r.problem);
    EXPECT_EQ(r.colours, (std::vector<t_color>{rgb(1, 2, 3), rgb(4, 5, 6)}));
}

TEST(ColourTable, DamagedTablesNameTheProblemAndLine)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"1,2,256,", "a number above 255 on line 1"},
        {"1,2,3,\r\n4,x,6,", "the character 'x' where a number 0-255 belongs on line 2"},
        {"1,2 3,", "numbers not separated by a comma on line 1"},
        {"1,2,3,4,", "ends inside a colour (4 numbers"},
        {"1,,2,3", "the character ','"},
        {"99999999999999999999,0,0", "a number above 255"},
        {"1,2,\x01", "0x01"},
    };
    for (const auto& [text, english] : cases) {
        const colour_list_read r = read_colour_table(text);
        ASSERT_TRUE(r.problem) << text;
        EXPECT_TRUE(r.colours.empty());
        EXPECT_NE(r.problem->en.find(english), std::string::npos) << r.problem->en;
    }
}

// ------------------------------------------------------ files and dialog

TEST(ColourListFiles, SaveAndOpenBothKinds)
{
    temp_folder dir;
    colour_editor_state s;
    s.Tcolortlist = sample(20);
    const colour_file_outcome saved_cli = save_colour_list(s, dir.file("a.cli"), "cn");
    EXPECT_TRUE(saved_cli.done);
    EXPECT_EQ(saved_cli.shown, (message{"保存完成", "提示"}));
    EXPECT_EQ(read_bytes(dir.file("a.cli")), cli_bytes(sample(20)));
    ASSERT_TRUE(save_colour_list(s, dir.file("a.txt"), "cn").done);
    const std::vector<uint8_t> text = read_bytes(dir.file("a.txt"));
    EXPECT_EQ(std::string(text.begin(), text.end()), colour_table_text(sample(20)));

    // Opening inserts at the insertion point, which advances.
    colour_editor_state t;
    t.Tcolortlist = {rgb(1, 1, 1), rgb(2, 2, 2)};
    set_insertion_mode(t, insert_before_mode, 1);
    const colour_file_outcome opened = open_colour_list(t, dir.file("a.cli"), "cn");
    EXPECT_TRUE(opened.done);
    EXPECT_EQ(opened.shown, (message{"调入完成", "提示"}));
    ASSERT_EQ(t.Tcolortlist.size(), 22u);
    EXPECT_EQ(std::vector<t_color>(t.Tcolortlist.begin() + 1, t.Tcolortlist.begin() + 21), sample(20));
    EXPECT_EQ(t.dangqian_js, 21);
    ASSERT_TRUE(open_colour_list(t, dir.file("a.txt"), "en").done);
    EXPECT_EQ(t.Tcolortlist.size(), 42u);
    EXPECT_EQ(t.Tcolortlist[21], rgb(0, 0, 255)); // sample(20)[0] without its w
}

TEST(ColourListFiles, ADamagedFileAddsNothingAndIsNamed)
{
    temp_folder dir;
    const std::string shortfile = dir.file("short.cli");
    write_bytes(shortfile, count_then(10, {1, 2, 3, 4, 5, 6, 7, 8}));
    const std::string negative = dir.file("negative.cli");
    write_bytes(negative, count_then(-5, {}));
    const std::string huge = dir.file("huge.cli");
    write_bytes(huge, count_then(INT32_MAX, {1, 2, 3, 4}));
    for (const std::string& path : {shortfile, negative, huge, dir.file("missing.cli"), dir.path.string()}) {
        colour_editor_state s;
        s.Tcolortlist = {rgb(1, 1, 1)};
        const colour_file_outcome o = open_colour_list(s, path, "en");
        EXPECT_FALSE(o.done) << path;
        EXPECT_NE(o.shown.text.find(path), std::string::npos) << o.shown.text;
        EXPECT_NE(o.shown.text.find("no colours were added"), std::string::npos);
        EXPECT_EQ(o.shown.caption, "warn");
        EXPECT_EQ(s.Tcolortlist, (std::vector<t_color>{rgb(1, 1, 1)}));
    }
    colour_editor_state s;
    EXPECT_NE(open_colour_list(s, shortfile, "en").shown.text.find("need 44 bytes, but it holds 12"),
              std::string::npos);
    EXPECT_NE(open_colour_list(s, shortfile, "cn").shown.text.find("short.cli"), std::string::npos);
}

TEST(ColourListFiles, SavingRefusesWhatItCannotWrite)
{
    temp_folder dir;
    colour_editor_state s;
    s.Tcolortlist = sample(3);
    struct refusal {
        std::string path;
        std::string english;
    };
    for (const refusal& r : {refusal{dir.file("upper.CLI"), "must end in .cli or .txt"},
                             refusal{dir.file("plain"), "must end in .cli or .txt"},
                             refusal{dir.file("no/such/folder/x.cli"), "Could not write"}}) {
        const colour_file_outcome o = save_colour_list(s, r.path, "en");
        EXPECT_FALSE(o.done) << r.path;
        EXPECT_NE(o.shown.text.find(r.english), std::string::npos) << o.shown.text;
        EXPECT_NE(o.shown.text.find(r.path), std::string::npos);
        EXPECT_FALSE(fs::exists(r.path));
    }
    colour_editor_state empty;
    EXPECT_FALSE(save_colour_list(empty, dir.file("e.txt"), "en").done);
    EXPECT_FALSE(fs::exists(dir.file("e.txt")));
    // An empty list is still a valid binary list.
    EXPECT_TRUE(save_colour_list(empty, dir.file("e.cli"), "en").done);
    EXPECT_EQ(read_bytes(dir.file("e.cli")), (std::vector<uint8_t>{0, 0, 0, 0}));
}

TEST(ColourListFiles, SavingReplacesALongerFileWhole)
{
    temp_folder dir;
    colour_editor_state s;
    s.Tcolortlist = sample(100);
    ASSERT_TRUE(save_colour_list(s, dir.file("x.cli"), "cn").done);
    s.Tcolortlist = sample(2);
    ASSERT_TRUE(save_colour_list(s, dir.file("x.cli"), "cn").done);
    EXPECT_EQ(read_bytes(dir.file("x.cli")), cli_bytes(sample(2)));
    EXPECT_FALSE(fs::exists(dir.file("x.cli.part")));
}

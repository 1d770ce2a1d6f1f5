// The export-sd command: its arguments, the options they give, and that it
// writes the card the dialog's path writes with the same settings.
#include "project_file.h"
#include "sd_export_command.h"
#include "sd_project.h"

#include <gtest/gtest.h>

#include <sstream>

namespace fs = std::filesystem;
using namespace sd_test;

namespace {

std::vector<std::string> words(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

TEST(ExportSdArguments, Accepted)
{
    {
        const auto p = parse_export_sd_arguments(words("show.qv --out /media/card"));
        ASSERT_TRUE(p.arguments) << p.error;
        EXPECT_EQ(p.arguments->project_file, "show.qv");
        EXPECT_EQ(p.arguments->out_dir, "/media/card");
        EXPECT_EQ(p.arguments->gamma_position, 18);
        EXPECT_EQ(p.arguments->max, (std::array<uint8_t, 4>{255, 255, 255, 255}));
        EXPECT_FALSE(p.arguments->order);
        EXPECT_FALSE(p.arguments->pwm);
        EXPECT_FALSE(p.arguments->seed);
    }
    {
        const auto p = parse_export_sd_arguments(
            words("--gamma 2.2 --max 255,0,128,7 --order grb --pwm --seed 18446744073709551615 a.qv --out=o"));
        ASSERT_TRUE(p.arguments) << p.error;
        EXPECT_EQ(p.arguments->project_file, "a.qv");
        EXPECT_EQ(p.arguments->out_dir, "o");
        EXPECT_EQ(p.arguments->gamma_position, 22);
        EXPECT_EQ(p.arguments->max, (std::array<uint8_t, 4>{255, 0, 128, 7}));
        EXPECT_EQ(p.arguments->order, "grb");
        EXPECT_TRUE(p.arguments->pwm);
        EXPECT_EQ(p.arguments->seed, UINT64_MAX);
    }
    for (const auto& [text, position] : std::vector<std::pair<std::string, int>>{
             {"0.1", 1}, {"3", 30}, {"3.0", 30}, {"1", 10}, {"1.80", 18}, {"0.3", 3}, {"2.9", 29}}) {
        const auto p = parse_export_sd_arguments({"a.qv", "--out", "o", "--gamma", text});
        ASSERT_TRUE(p.arguments) << text << ": " << p.error;
        EXPECT_EQ(p.arguments->gamma_position, position) << text;
    }
}

TEST(ExportSdArguments, Refused)
{
    struct c {
        const char* line;
        const char* says;
    };
    const c cases[] = {
        {"", "no project file"},
        {"a.qv", "no output folder"},
        {"a.qv --out", "--out needs a value"},
        {"a.qv b.qv --out o", "more than one project file"},
        {"a.qv --out o --gamma 0", "--gamma"},
        {"a.qv --out o --gamma 3.1", "--gamma"},
        {"a.qv --out o --gamma 1.85", "steps of 0.1"},
        {"a.qv --out o --gamma x", "--gamma"},
        {"a.qv --out o --gamma nan", "--gamma"},
        {"a.qv --out o --max 255,255,255", "--max"},
        {"a.qv --out o --max 255,255,255,256", "--max"},
        {"a.qv --out o --max 1,2,3,4,5", "--max"},
        {"a.qv --out o --max -1,2,3,4", "--max"},
        {"a.qv --out o --max 1,,3,4", "--max"},
        {"a.qv --out o --seed -3", "--seed"},
        {"a.qv --out o --seed 18446744073709551616", "--seed"},
        {"a.qv --out o --pwm=1", "--pwm takes no value"},
        {"a.qv --out o --colour RGB", "unknown option --colour"},
        {"a.qv --out=", "--out needs a folder"},
    };
    for (const c& k : cases) {
        const auto p = parse_export_sd_arguments(words(k.line));
        EXPECT_FALSE(p.arguments) << k.line;
        EXPECT_NE(p.error.find(k.says), std::string::npos) << k.line << ": " << p.error;
    }
}

TEST(ExportSdArguments, OptionsForTheProject)
{
    export_sd_arguments a;
    a.gamma_position = 10;
    a.max = {255, 0, 255, 255};
    a.pwm = true;
    a.seed = 5;
    project_document rgb = make_project("KT-20", 0, 1, 512, 16);
    auto s = export_sd_settings(a, rgb);
    ASSERT_TRUE(s.settings) << s.error;
    EXPECT_EQ(s.settings->tables.gamma1()[1], 254);
    EXPECT_EQ(s.settings->tables.gamma2()[200], 255);
    EXPECT_EQ(order_text(s.settings->rgb_ord, 0), "RGB");
    EXPECT_EQ(s.settings->seed, 5u);
    EXPECT_EQ(s.settings->lg, "en");

    a.order = "bgr";
    s = export_sd_settings(a, rgb);
    ASSERT_TRUE(s.settings) << s.error;
    EXPECT_EQ(order_text(s.settings->rgb_ord, 0), "BGR");
    EXPECT_EQ(s.settings->rgb_ord[3].name, "W");

    a.order = "GRBW";
    project_document rgbw = make_project("KT-20", 1, 1, 384, 16);
    s = export_sd_settings(a, rgbw);
    ASSERT_TRUE(s.settings) << s.error;
    EXPECT_EQ(order_text(s.settings->rgb_ord, 1), "GRBW");

    for (const auto& [order, doc] : std::vector<std::pair<std::string, project_document*>>{
             {"RGB", &rgbw}, {"WRGB", &rgb}, {"RGGW", &rgbw}, {"RGX", &rgb}}) {
        a.order = order;
        s = export_sd_settings(a, *doc);
        EXPECT_FALSE(s.settings) << order;
        EXPECT_NE(s.error.find("--order"), std::string::npos) << s.error;
    }
}

project_document small_project()
{
    project_document doc = make_project("KT-40", 1, 2, 6, 16, 0, 3, 3);
    TController_Class& a = add_controller(doc);
    add_dot(a, 0, 0, 0);
    add_dot(a, 1, 2, 2);
    TController_Class& b = add_controller(doc);
    add_dot(b, 0, 1, 1);
    frame f = blank_frame(doc);
    for (size_t i = 0; i < f.size(); ++i)
        f[i] = {static_cast<uint8_t>(i * 20), static_cast<uint8_t>(255 - i), 7, static_cast<uint8_t>(i)};
    add_effect(doc).ZTcolor.assign(4, f);
    add_effect(doc);
    return doc;
}

TEST(ExportSdCommand, WritesWhatTheDialogPathWrites)
{
    const project_document doc = small_project();
    const auto parsed = parse_export_sd_arguments(
        {"show.qv", "--out", "", "--gamma", "2.4", "--max", "200,100,50,25", "--order", "BWRG", "--pwm", "--seed", "77"});
    ASSERT_FALSE(parsed.arguments); // an empty folder is refused
    temp_folder cli, dialog;
    export_sd_arguments a;
    a.project_file = "show.qv";
    a.out_dir = cli.path().string();
    a.gamma_position = 24;
    a.max = {200, 100, 50, 25};
    a.order = "BWRG";
    a.pwm = true;
    a.seed = 77;
    std::ostringstream out, err;
    ASSERT_EQ(run_export_sd(a, doc, "SD", out, err), 0) << err.str();
    EXPECT_NE(out.str().find("Wrote 4 files"), std::string::npos) << out.str();

    // The dialog's way: tables from the slider positions, the order by
    // swaps in the colour boxes, the folder and z_path from the settings.
    channel_order order = identity_order();
    cl_ordcolor(order, "B", 0, 1);
    cl_ordcolor(order, "W", 1, 1);
    cl_ordcolor(order, "R", 2, 1);
    ASSERT_EQ(order_text(order, 1), "BWRG");
    sd_export_settings s;
    s.tables = setgamaa(24 / 10.0, {200, 100, 50, 25}, true);
    s.rgb_ord = order;
    s.seed = 77;
    sd_export_request req;
    req.chosen_folder = dialog.path().string();
    req.z_path = "SD";
    ASSERT_EQ(export_sd_card(doc, req, s).status, sd_export_status::written);

    for (const char* rel : {"SD/1/0.bin", "SD/1/1.bin", "SD/2/0.bin", "SD/2/1.bin"}) {
        const std::vector<uint8_t> bytes = read_file(cli.path() / rel);
        EXPECT_FALSE(bytes.empty()) << rel;
        EXPECT_EQ(bytes, read_file(dialog.path() / rel)) << rel;
    }
}

TEST(ExportSdCommand, ReportsFailures)
{
    const project_document doc = small_project();
    temp_folder dir;
    export_sd_arguments a;
    a.project_file = "show.qv";
    a.out_dir = dir.path().string();
    {
        std::ostringstream out, err;
        EXPECT_EQ(run_export_sd(a, doc, "..", out, err), 1);
        EXPECT_NE(err.str().find("not a plain folder name"), std::string::npos) << err.str();
        EXPECT_NE(err.str().find("\"show.qv\""), std::string::npos) << err.str();
        EXPECT_TRUE(out.str().empty());
    }
    {
        a.order = "RGB";
        std::ostringstream out, err;
        EXPECT_EQ(run_export_sd(a, doc, "SD", out, err), 2);
        EXPECT_NE(err.str().find("--order"), std::string::npos) << err.str();
        a.order.reset();
    }
    {
        project_document bad = doc;
        bad.Tcontroller_t.t_num = 9;
        std::ostringstream out, err;
        EXPECT_EQ(run_export_sd(a, bad, "SD", out, err), 1);
        EXPECT_NE(err.str().find("no SD-card writer"), std::string::npos) << err.str();
    }
    {
        const fs::path blocked = dir.path() / "file";
        std::ofstream(blocked) << "x";
        a.out_dir = blocked.string();
        std::ostringstream out, err;
        EXPECT_EQ(run_export_sd(a, doc, "SD", out, err), 1);
        EXPECT_NE(err.str().find("Cannot create the folder"), std::string::npos) << err.str();
    }
    // An existing export folder is kept; its controller folders are rebuilt.
    {
        a.out_dir = dir.path().string();
        fs::create_directories(dir.path() / "SD" / "2" / "old");
        std::ofstream(dir.path() / "SD" / "notes.txt") << "mine";
        std::ostringstream out, err;
        EXPECT_EQ(run_export_sd(a, doc, "SD", out, err), 0) << err.str();
        EXPECT_TRUE(fs::exists(dir.path() / "SD" / "notes.txt"));
        EXPECT_FALSE(fs::exists(dir.path() / "SD" / "2" / "old"));
    }
}

} // namespace

// ---- The whole command, from a saved project file ----

namespace {

TEST(ExportSdCommand, ReadsTheProjectFileAndWritesItsCard)
{
    project_document doc = small_project();
    doc.Tcontroller_t.t_name = "KT-40";
    temp_folder dir;
    const std::string project = (dir.path() / "show.qv").string();
    recording_message_sink messages;
    ASSERT_TRUE(save_project(doc, project, messages)) << (messages.shown.empty() ? "" : messages.shown[0].text);

    const fs::path card = dir.path() / "card";
    std::ostringstream out, err;
    ASSERT_EQ(export_sd_command({project, "--out", card.string(), "--order", "GRBW", "--max", "255,128,64,32",
                                 "--seed", "9"},
                                "SD", out, err),
              0)
        << err.str();

    // The same settings straight on the document in memory.
    sd_export_settings s;
    s.tables = setgamaa(1.8, {255, 128, 64, 32}, false);
    s.rgb_ord = *parse_order("GRBW", 1);
    s.seed = 9;
    temp_folder memory;
    sd_export_request req;
    req.chosen_folder = memory.path().string();
    req.z_path = "SD";
    ASSERT_EQ(export_sd_card(doc, req, s).status, sd_export_status::written);
    size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(memory.path())) {
        if (!entry.is_regular_file())
            continue;
        ++files;
        const fs::path rel = fs::relative(entry.path(), memory.path());
        EXPECT_EQ(read_file(card / rel), read_file(entry.path())) << rel;
    }
    EXPECT_EQ(files, 4u);
}

TEST(ExportSdCommand, WrongCallsAndUnreadableProjects)
{
    temp_folder dir;
    {
        std::ostringstream out, err;
        EXPECT_EQ(export_sd_command({"--out", dir.path().string()}, "SD", out, err), 2);
        EXPECT_NE(err.str().find("no project file"), std::string::npos) << err.str();
        EXPECT_NE(err.str().find("usage:"), std::string::npos) << err.str();
    }
    {
        std::ostringstream out, err;
        const std::string missing = (dir.path() / "missing.qv").string();
        EXPECT_EQ(export_sd_command({missing, "--out", (dir.path() / "card").string()}, "SD", out, err), 1);
        EXPECT_NE(err.str().find("missing.qv"), std::string::npos) << err.str();
        EXPECT_NE(err.str().find("nothing was written"), std::string::npos) << err.str();
        EXPECT_FALSE(fs::exists(dir.path() / "card"));
    }
    {
        const fs::path broken = dir.path() / "broken.qv";
        std::ofstream(broken) << "not a project\r\n";
        std::ostringstream out, err;
        EXPECT_EQ(export_sd_command({broken.string(), "--out", (dir.path() / "card").string()}, "SD", out, err), 1);
        EXPECT_FALSE(fs::exists(dir.path() / "card"));
    }
}

} // namespace

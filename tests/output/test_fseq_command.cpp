// The export-fseq and import-fseq commands on a saved project: the files
// the export writes are those of the same options on the document, and a
// sequence imported into a saved project is there when it is opened again.
#include "fseq_command.h"
#include "fseq_export.h"
#include "project_file.h"
#include "sd_project.h"

#include <gtest/gtest.h>

#include <sstream>

namespace fs = std::filesystem;
using namespace sd_test;

namespace {

project_document saved_project(const fs::path& file)
{
    project_document doc = make_project("KT-40", 0, 2, 6, 16, 0, 3, 3);
    TController_Class& a = add_controller(doc);
    add_dot(a, 0, 0, 0);
    add_dot(a, 1, 2, 2);
    TController_Class& b = add_controller(doc);
    add_dot(b, 0, 1, 1);
    frame f = blank_frame(doc);
    for (size_t i = 0; i < f.size(); ++i)
        f[i] = {static_cast<uint8_t>(i * 20), static_cast<uint8_t>(255 - i), 7, static_cast<uint8_t>(i)};
    add_effect(doc).ZTcolor.assign(4, f);
    f[4].r = 99;
    add_effect(doc).ZTcolor.assign(2, f);
    recording_message_sink messages;
    EXPECT_TRUE(save_project(doc, file.string(), messages));
    return doc;
}

} // namespace

TEST(FseqCommand, ExportWritesWhatTheOptionsGiveOnTheDocument)
{
    temp_folder dir;
    const fs::path project = dir.path() / "show.qv";
    const project_document doc = saved_project(project);
    std::ostringstream out, err;
    ASSERT_EQ(export_fseq_command({project.string(), "--out", (dir.path() / "f").string(), "--effect=2", "--step",
                                   "50", "--gamma", "2.2", "--max", "255,128,64,32", "--order", "BRG", "--pwm",
                                   "--id", "5", "--media", "m.mov"},
                                  out, err),
              0)
        << err.str();
    fseq_export_options o;
    o.effects = {1};
    o.step_ms = 50;
    o.tables = setgamaa(2.2, {255, 128, 64, 32}, true);
    o.rgb_ord = *parse_order("BRG", 0);
    o.unique_id = 5;
    o.media_file = "m.mov";
    EXPECT_EQ(read_file(dir.path() / "f" / "1.fseq"), fseq_bytes(doc, 1, o));
    EXPECT_FALSE(fs::exists(dir.path() / "f" / "0.fseq"));

    ASSERT_EQ(export_fseq_command({project.string(), "--out", (dir.path() / "c").string(), "--per-controller",
                                   "--raw", "--id", "5"},
                                  out, err),
              0)
        << err.str();
    fseq_export_options raw;
    raw.raw = true;
    raw.unique_id = 5;
    for (int e = 0; e < 2; ++e)
        for (int c = 0; c < 2; ++c)
            EXPECT_EQ(read_file(dir.path() / "c" / std::to_string(c + 1) / (std::to_string(e) + ".fseq")),
                      fseq_bytes(doc, e, raw, c))
                << "effect " << e << " controller " << c;
    EXPECT_TRUE(fs::exists(dir.path() / "c" / "channel_map.csv"));
}

TEST(FseqCommand, ImportedFramesAreSavedWithTheProject)
{
    temp_folder dir;
    const fs::path project = dir.path() / "show.qv";
    const project_document doc = saved_project(project);
    std::ostringstream out, err;
    ASSERT_EQ(export_fseq_command({project.string(), "--out", (dir.path() / "f").string(), "--raw"}, out, err), 0)
        << err.str();
    const fs::path copy = dir.path() / "copy.qv";
    ASSERT_EQ(import_fseq_command({project.string(), (dir.path() / "f" / "0.fseq").string(), "--effect", "2",
                                   "--start", "2", "--end", "3", "--out", copy.string()},
                                  out, err),
              0)
        << err.str();
    project_document back;
    recording_message_sink messages;
    ASSERT_EQ(open_project(back, copy.string(), nullptr, messages), open_status::opened);
    ASSERT_EQ(back.ZTcolor_list.size(), 2u);
    const std::vector<frame>& frames = back.ZTcolor_list[1].ZTcolor;
    ASSERT_EQ(frames.size(), 4u);
    // The wired nodes (0, 8, 4) carry RGB; the others stay black.
    const frame& f = doc.ZTcolor_list[0].ZTcolor[1];
    for (size_t node = 0; node < 9; ++node) {
        const bool wired = node == 0 || node == 8 || node == 4;
        const t_color want = wired ? t_color{f[node].r, f[node].g, f[node].b, 0} : t_color{};
        EXPECT_EQ(frames[3][node], want) << node;
    }
}

TEST(FseqCommand, WrongCallsAndDamagedFiles)
{
    temp_folder dir;
    const fs::path project = dir.path() / "show.qv";
    saved_project(project);
    const fs::path bad = dir.path() / "bad.fseq";
    { std::ofstream(bad) << "PSEQ this is not a sequence"; }
    struct call {
        std::vector<std::string> words;
        bool import;
        int status;
        std::string says;
    };
    const std::string p = project.string(), o = (dir.path() / "o").string();
    for (const call& c : std::vector<call>{
             {{p}, false, 2, "no output folder"},
             {{p, "--out", o, "--effect", "0"}, false, 2, "--effect"},
             {{p, "--out", o, "--effect", "1", "--all"}, false, 2, "exclude"},
             {{p, "--out", o, "--step", "256"}, false, 2, "--step"},
             {{p, "--out", o, "--order", "RRG"}, false, 2, "--order"},
             {{p, "--out", o, "--gamma", "9"}, false, 2, "--gamma"},
             {{p, "--out", o, "--effect", "3"}, false, 1, "no effect 3"},
             {{(dir.path() / "none.qv").string(), "--out", o}, false, 1, "could not be read"},
             {{p, "--out", o, "--bogus"}, false, 2, "unknown option"},
             {{p}, true, 2, "give the project file"},
             {{p, bad.string()}, true, 1, "bad.fseq"},
             {{p, (dir.path() / "missing.fseq").string()}, true, 1, "cannot be opened"},
             {{p, bad.string(), "--start", "0"}, true, 2, "--start"},
         }) {
        std::ostringstream out, err;
        const int status = c.import ? import_fseq_command(c.words, out, err) : export_fseq_command(c.words, out, err);
        EXPECT_EQ(status, c.status) << err.str();
        EXPECT_NE(err.str().find(c.says), std::string::npos) << err.str();
    }
    EXPECT_FALSE(fs::exists(o));
}

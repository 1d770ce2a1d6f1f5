// The import-dxf, import-bmp, export-dxf and export-bmp commands: their
// arguments, what they write, and that a saved import opens as the project
// the dialog would have made.
#include "bitmap_file.h"
#include "import_command.h"
#include "project_file.h"

#include "test_dxf_support.h"

#include <gmock/gmock.h>

#include <sstream>

using ::testing::HasSubstr;

namespace {

// A catalogue of one chip per model, and display names "PX-<n>" for KT-<n>.
command_environment fake_environment()
{
    command_environment env;
    env.find_chip = [](std::string_view model, const std::string& name) -> chip_lookup {
        if (name == "WS2811")
            return {ic_class{0, "WS2811", "single wire for " + std::string(model), 16, 2}, {}};
        return {std::nullopt, "the chip " + name + " is not in the catalogue of " + std::string(model)};
    };
    env.model_name = [](std::string_view model) { return "PX-" + std::string(model.substr(3)); };
    return env;
}

struct result {
    int code;
    std::string out, err;
};

result run_import(import_kind kind, std::vector<std::string> words)
{
    std::ostringstream out, err;
    const int code = import_command(kind, words, fake_environment(), out, err);
    return {code, out.str(), err.str()};
}

result run_export(bool dxf, std::vector<std::string> words)
{
    std::ostringstream out, err;
    const int code = dxf ? export_dxf_command(words, out, err) : export_bmp_command(words, out, err);
    return {code, out.str(), err.str()};
}

std::string chain_file(const std::filesystem::path& folder)
{
    dxf_text d;
    d.begin();
    labelled_chain(d, "C1-P1", {0, 1}, {{1, 1}, {2, 1}, {3, 2}});
    labelled_chain(d, "C1-P2", {0, 4}, {{1, 4}, {2, 5}});
    const std::filesystem::path file = folder / "plan.dxf";
    write_file(file, d.end());
    return file.string();
}

} // namespace

TEST(DxfCommands, ImportSavesTheProjectTheDialogWouldMake)
{
    scratch_folder folder;
    const std::string dxf = chain_file(folder.path);
    const std::string qv = (folder.path / "plan.qv").string();
    const result r = run_import(import_kind::dxf, {dxf, "--model", "KT-40", "--lamp", "RGBW", "--ppp", "1024",
                                                   "--chip", "WS2811", "--out", qv, "--remark", "east side"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("LEDs placed: 5 of 5\n"));
    EXPECT_THAT(r.out, HasSubstr("Scale: 1 drawing units per grid node (proposed 1)\n"));
    EXPECT_THAT(r.out, HasSubstr("Canvas: 5 rows x 3 columns, 1 controllers\n"));
    EXPECT_THAT(r.out, HasSubstr("saved " + qv));

    // The dialog's path on the same file, for comparison.
    import_run dialog;
    import_form form = import_values(dxf, 3, 1024, 1);
    form.model_text = "PX-40";
    form.remark = "east side";
    form.path = qv;
    dialog.doc.P_ic = {0, "WS2811", "single wire for KT-40", 16, 2};
    ASSERT_TRUE(import_project(dialog.doc, import_kind::dxf, form, nullptr, dialog.messages).imported);

    project_document opened;
    recording_message_sink m;
    ASSERT_EQ(open_project(opened, qv, nullptr, m), open_status::opened);
    EXPECT_EQ(layout_of(opened), layout_of(dialog.doc));
    EXPECT_EQ(opened.Tcontroller_t.t_name, "PX-40");
    EXPECT_EQ(opened.Tcontroller_t.t_num, 3);
    EXPECT_EQ(opened.Tcontroller_t.RGB_Class, 1);
    EXPECT_EQ(opened.Tcontroller_t.port_nmax_t, 1024);
    EXPECT_EQ(opened.Tcontroller_t.beiz, "east side");
    EXPECT_EQ(opened.P_ic.com_name, "WS2811");
    EXPECT_EQ(opened.P_ic.controllerID, 16);
    EXPECT_EQ(encode_project(opened).text, encode_project(dialog.doc).text);
}

TEST(DxfCommands, ImportAtAScale)
{
    // Half a unit per node: every LED two nodes from its neighbour.
    scratch_folder folder;
    const std::string dxf = chain_file(folder.path);
    const std::string qv = (folder.path / "plan.qv").string();
    const result r = run_import(import_kind::dxf, {dxf, "--scale", "0.5", "--chip", "WS2811", "--out", qv});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("Scale: 0.5 drawing units per grid node (proposed 1)\n"));
    EXPECT_THAT(r.out, HasSubstr("Canvas: 9 rows x 5 columns, 1 controllers\n"));
    const result bmp = run_import(import_kind::bitmap, {dxf, "--scale", "2", "--chip", "WS2811", "--out", qv});
    EXPECT_EQ(bmp.code, 2);
}

TEST(DxfCommands, ImportOfABitmapAndByDisplayName)
{
    scratch_folder folder;
    const std::filesystem::path bmp = folder.path / "wall.bmp";
    write_file(bmp, encode_bmp(rgb_bitmap{4, 2, std::vector<uint8_t>(24, 200)}));
    const std::string qv = (folder.path / "wall.qv").string();
    const result r = run_import(import_kind::bitmap, {bmp.string(), "--model", "PX-60", "--chip", "WS2811", "--out", qv});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("canvas 2 x 4"));
    project_document opened;
    recording_message_sink m;
    ASSERT_EQ(open_project(opened, qv, nullptr, m), open_status::opened);
    EXPECT_EQ(opened.Tcontroller_t.t_num, 5);
    EXPECT_EQ(opened.bmp_dat.size(), 8u);
    EXPECT_FLOAT_EQ(opened.bmp_dat[3].color.g, 200 / 255.0f);
}

TEST(DxfCommands, WrongCallsAndFailures)
{
    scratch_folder folder;
    const std::string dxf = chain_file(folder.path);
    const std::string qv = (folder.path / "x.qv").string();
    struct row {
        std::vector<std::string> words;
        int code;
        std::string err;
    };
    std::filesystem::create_directory(folder.path / "taken.qv"); // a folder where the project should go
    write_file(folder.path / "bad.dxf", "  0\nSECTION\n  2\nENTITIES\n  0\nCIRCLE\n 10\nx\n");
    dxf_text unwired;
    unwired.begin().circle(1, 1).circle(2, 1).text(5, 5, "C1-P1");
    write_file(folder.path / "unwired.dxf", unwired.end());
    const std::vector<row> rows = {
        {{}, 2, "usage: veltorpix import-dxf FILE --chip NAME --out PROJECT.qv"},
        {{dxf, "--chip", "WS2811"}, 2, "usage"},
        {{dxf, "--out", qv}, 2, "usage"},
        {{dxf, "--chip"}, 2, "--chip needs a value"},
        {{dxf, "--colour", "red", "--chip", "WS2811", "--out", qv}, 2, "unknown option --colour"},
        {{dxf, "--model", "KT-99", "--chip", "WS2811", "--out", qv}, 2, "unknown model KT-99"},
        {{dxf, "--lamp", "RGBWW", "--chip", "WS2811", "--out", qv}, 2, "unknown lamp type RGBWW"},
        {{dxf, "--chip", "XYZ", "--out", qv}, 1, "the chip XYZ is not in the catalogue of KT-30"},
        {{dxf, "--ppp", "0", "--chip", "WS2811", "--out", qv}, 1, "Pixels per port must be a whole number from 1 to 65535"},
        {{(folder.path / "bad.dxf").string(), "--chip", "WS2811", "--out", qv}, 1, "bad.dxf, line 8"},
        {{(folder.path / "none.dxf").string(), "--chip", "WS2811", "--out", qv}, 1, "does not exist"},
        {{dxf, "--chip", "WS2811", "--out", (folder.path / "taken.qv").string()}, 1, "veltorpix: "},
        // Circles and a label, but no wiring between them: nothing saved.
        {{(folder.path / "unwired.dxf").string(), "--chip", "WS2811", "--out", qv}, 1,
         "no LED of " + (folder.path / "unwired.dxf").string() + " was placed; " + qv + " was not written"},
        {{dxf, "--scale", "0", "--chip", "WS2811", "--out", qv}, 1, "must be a positive number, not \"0\""},
        {{dxf, "--scale"}, 2, "--scale needs a value"},
    };
    for (const row& r : rows) {
        const result got = run_import(import_kind::dxf, r.words);
        EXPECT_EQ(got.code, r.code) << got.err;
        EXPECT_THAT(got.err, HasSubstr(r.err));
        EXPECT_TRUE(got.code == 0 || got.out.find("saved") == std::string::npos);
    }
    EXPECT_FALSE(std::filesystem::exists(qv));
}

TEST(DxfCommands, ExportsWriteWhatTheWindowWrites)
{
    scratch_folder folder;
    const std::string dxf = chain_file(folder.path);
    const std::string qv = (folder.path / "plan.qv").string();
    ASSERT_EQ(run_import(import_kind::dxf, {dxf, "--model", "KT-40", "--chip", "WS2811", "--out", qv}).code, 0);

    const std::string out_dxf = (folder.path / "again.dxf").string();
    const result d = run_export(true, {qv, "--out", out_dxf});
    ASSERT_EQ(d.code, 0) << d.err;
    EXPECT_EQ(d.out, "wrote " + out_dxf + "\n");
    project_document opened;
    recording_message_sink m;
    ASSERT_EQ(open_project(opened, qv, nullptr, m), open_status::opened);
    opened.s_dxf_1 = dxf_header_template();
    EXPECT_EQ(read_file(out_dxf), encode_dxf(opened));

    // Importing the export gives the same layout again.
    const std::string qv2 = (folder.path / "again.qv").string();
    ASSERT_EQ(run_import(import_kind::dxf, {out_dxf, "--model", "KT-40", "--chip", "WS2811", "--out", qv2}).code, 0);
    project_document twice;
    ASSERT_EQ(open_project(twice, qv2, nullptr, m), open_status::opened);
    EXPECT_EQ(layout_of(twice), layout_of(opened));

    const std::string out_bmp = (folder.path / "plan.bmp").string();
    const result b = run_export(false, {qv, "--out", out_bmp});
    ASSERT_EQ(b.code, 0) << b.err;
    const bmp_reading picture = read_bmp_file(out_bmp, "en");
    ASSERT_TRUE(picture.bitmap);
    EXPECT_EQ(picture.bitmap->width, opened.p_canvas.w * 16);
    EXPECT_EQ(picture.bitmap->height, opened.p_canvas.h * 16);

    EXPECT_EQ(run_export(true, {}).code, 2);
    EXPECT_EQ(run_export(false, {qv}).code, 2);
    EXPECT_EQ(run_export(true, {qv, "--out"}).code, 2);
    const result missing = run_export(true, {(folder.path / "none.qv").string(), "--out", out_dxf});
    EXPECT_EQ(missing.code, 1);
    EXPECT_THAT(missing.err, HasSubstr("none.qv"));
    EXPECT_TRUE(is_import_export_command("export-bmp"));
    EXPECT_FALSE(is_import_export_command("export-sd"));
}

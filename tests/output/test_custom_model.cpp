// Custom-model files: the layout written as the format describes (checked
// with Python's own XML reader), read back, and a project started from one
// wired as the original was; damaged files are refused with their name.
#include "custom_model.h"
#include "custom_model_command.h"
#include "project_file.h"
#include "sd_project.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

namespace fs = std::filesystem;
using namespace sd_test;

namespace {

// KT-50 (4 ports) with 3 pixels per port, wired as the tools wire: ports
// filled one after the other, then the next controller. The last two dots
// share node (1, 1) as layers.
project_document filled_project()
{
    project_document doc = make_project("KT-50", 0, 4, 3, 3, 0, 4, 5);
    doc.lg = "en";
    std::vector<std::pair<int, int>> nodes;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            nodes.emplace_back(x, y);
    nodes.emplace_back(1, 1);
    TController_Class* c = &add_controller(doc);
    for (size_t i = 0; i < nodes.size(); ++i) {
        if (i == 12)
            c = &add_controller(doc);
        add_dot(*c, static_cast<int>((i % 12) / 3), nodes[i].first, nodes[i].second);
    }
    return doc;
}

std::string run(const std::string& command)
{
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string text;
    char buffer[4096];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        text.append(buffer, n);
    EXPECT_EQ(::pclose(pipe), 0) << text;
    return text;
}

} // namespace

TEST(CustomModel, WrittenAsTheFormatSays)
{
    if (!fs::exists("/usr/bin/python3"))
        GTEST_SKIP() << "python3 missing";
    const project_document doc = filled_project();
    temp_folder dir;
    const fs::path file = dir.path() / "facade.xmodel";
    custom_model_request request;
    request.name = "Fa\xC3\xA7" "ade <east> & \"main\"";
    ASSERT_FALSE(export_custom_model(doc, request, file.string()));
    // Every cell of every layer as "layer,row,col=node" from the grid, and
    // the compressed entries, read by Python's XML parser.
    const std::string script =
        "import sys, xml.etree.ElementTree as E\n"
        "r = E.parse(sys.argv[1]).getroot()\n"
        "print(r.tag, r.get('name'), r.get('parm1'), r.get('parm2'), r.get('Depth'))\n"
        "for l, layer in enumerate(r.get('CustomModel').split('|')):\n"
        "    for y, row in enumerate(layer.split(';')):\n"
        "        for x, cell in enumerate(row.split(',')):\n"
        "            if cell: print('%d,%d,%d=%s' % (l, y, x, cell))\n"
        "print(r.get('CustomModelCompressed'))\n";
    { std::ofstream(dir.path() / "read.py") << script; }
    const std::string text = run("/usr/bin/python3 " + (dir.path() / "read.py").string() + " " + file.string());
    std::string want = "custommodel Fa\xC3\xA7" "ade <east> & \"main\" 5 4 2\n";
    std::string compressed;
    for (int n = 1; n <= 15; ++n) {
        want += "0," + std::to_string((n - 1) / 5) + "," + std::to_string((n - 1) % 5) + "=" + std::to_string(n) + "\n";
        compressed += std::to_string(n) + "," + std::to_string((n - 1) / 5) + "," + std::to_string((n - 1) % 5) + ",0;";
    }
    want += "1,1,1=16\n" + compressed + "16,1,1,1;\n";
    EXPECT_EQ(text, want);
}

TEST(CustomModel, OneControllerOrPortNumbersItsOwnPixels)
{
    const project_document doc = filled_project();
    message problem;
    custom_model_request request;
    request.scope = custom_model_scope::port;
    request.controller = 0;
    request.port = 2;
    std::optional<custom_model> m = layout_model(doc, request, problem);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->nodes, (std::vector<custom_model_node>{{1, 1, 1, 0}, {2, 1, 2, 0}, {3, 1, 3, 0}}));
    request.scope = custom_model_scope::controller;
    request.controller = 1;
    m = layout_model(doc, request, problem);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->nodes, (std::vector<custom_model_node>{{1, 2, 2, 0}, {2, 2, 3, 0}, {3, 2, 4, 0}, {4, 1, 1, 0}}));
    EXPECT_EQ(m->depth, 1);
    for (const auto& [controller, port] : std::vector<std::pair<int, int>>{{2, 0}, {-1, 0}, {0, 4}, {1, 3}}) {
        request.scope = custom_model_scope::port;
        request.controller = controller;
        request.port = port;
        EXPECT_FALSE(layout_model(doc, request, problem)) << controller << " " << port;
        EXPECT_FALSE(problem.text.empty());
    }
}

TEST(CustomModel, ImportedFileIsWiredAsTheOriginal)
{
    const project_document doc = filled_project();
    temp_folder dir;
    const fs::path file = dir.path() / "m.xmodel";
    ASSERT_FALSE(export_custom_model(doc, {}, file.string()));

    project_document target;
    target.lg = "en";
    set_canvas_defaults(target.p_canvas, 800, 600);
    import_form form;
    form.model_index = 4;
    form.model_text = "KT-50";
    form.requested_pixels = "3";
    form.lamp_index = 0;
    form.path = (dir.path() / "new.qv").string();
    form.source = file.string();
    form.chip = doc.P_ic;
    recording_message_sink messages;
    ASSERT_TRUE(import_custom_model(target, form, nullptr, messages))
        << (messages.shown.empty() ? "" : messages.shown[0].text);
    ASSERT_EQ(target.Tcontroller.size(), doc.Tcontroller.size());
    EXPECT_EQ(target.p_canvas.w, 5);
    EXPECT_EQ(target.p_canvas.h, 4);
    for (size_t c = 0; c < doc.Tcontroller.size(); ++c)
        for (size_t p = 0; p < 4; ++p) {
            const auto& want = doc.Tcontroller[c].portlist[p].dot_cs;
            const auto& got = target.Tcontroller[c].portlist[p].dot_cs;
            ASSERT_EQ(got.size(), want.size()) << c << " " << p;
            for (size_t x = 0; x < want.size(); ++x) {
                EXPECT_EQ(got[x].dot_t.x, want[x].dot_t.x);
                EXPECT_EQ(got[x].dot_t.y, want[x].dot_t.y);
            }
        }

    // A refused file leaves the project as it was.
    { std::ofstream(file) << "<custommodel parm1=\"2\" parm2=\"2\" CustomModel=\"1,2;3,x\"/>"; }
    messages.shown.clear();
    EXPECT_FALSE(import_custom_model(target, form, nullptr, messages));
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_NE(messages.shown[0].text.find(file.string()), std::string::npos) << messages.shown[0].text;
    EXPECT_EQ(target.Tcontroller.size(), doc.Tcontroller.size());
}

TEST(CustomModel, FilesOfAnotherWriter)
{
    struct written {
        std::string text;
        std::vector<custom_model_node> nodes;
        int depth;
    };
    for (const written& w : std::vector<written>{
             {"<?xml version='1.0'?>\n<!-- made elsewhere -->\n<custommodel name='a&amp;b' parm1='3' parm2='2' "
              "CustomModel=' 2, ,1;,3,' SourceVersion='x'></custommodel>",
              {{1, 0, 2, 0}, {2, 0, 0, 0}, {3, 1, 1, 0}},
              1},
             {"<custommodel parm1=\"2\" parm2=\"1\" Depth=\"2\" CustomModel=\"1,;|,2\"/>", {{1, 0, 0, 0}, {2, 0, 1, 1}}, 2},
             {"<custommodel parm1=\"4\" parm2=\"4\" CustomModel=\"\" CustomModelCompressed=\"3,3,3;1,0,0;2,1,2,1;\"/>",
              {{1, 0, 0, 0}, {2, 1, 2, 1}, {3, 3, 3, 0}},
              2},
             {"<customModel parm1=\"2\" parm2=\"2\" CustomModel=\"1,1;,\"/>", {{1, 0, 0, 0}, {1, 0, 1, 0}}, 1},
         }) {
        SCOPED_TRACE(w.text);
        const custom_model_read r = parse_custom_model(w.text);
        ASSERT_TRUE(r.model) << r.problem->en;
        EXPECT_EQ(r.model->nodes, w.nodes);
        EXPECT_EQ(r.model->depth, w.depth);
    }
    EXPECT_EQ(parse_custom_model("<custommodel name='a&amp;b' parm1='1' parm2='1' CustomModel='1'/>").model->name, "a&b");
}

TEST(CustomModel, DamagedFilesAreRefused)
{
    for (const std::string& text : std::vector<std::string>{
             "",
             "not xml",
             "<model parm1=\"1\" parm2=\"1\" CustomModel=\"1\"/>",
             "<custommodel parm2=\"1\" CustomModel=\"1\"/>",
             "<custommodel parm1=\"0\" parm2=\"1\" CustomModel=\"1\"/>",
             "<custommodel parm1=\"99999\" parm2=\"1\" CustomModel=\"1\"/>",
             "<custommodel parm1=\"-1\" parm2=\"1\" CustomModel=\"1\"/>",
             "<custommodel parm1=\"1\" parm2=\"1\" CustomModel=\"1,2\"/>",
             "<custommodel parm1=\"1\" parm2=\"1\" CustomModel=\"1;2\"/>",
             "<custommodel parm1=\"2\" parm2=\"1\" CustomModel=\"0,1\"/>",
             "<custommodel parm1=\"2\" parm2=\"1\" CustomModel=\"1,2.5\"/>",
             "<custommodel parm1=\"2\" parm2=\"1\" CustomModel=\",\"/>",
             "<custommodel parm1=\"2\" parm2=\"1\" CustomModel=\"1\" CustomModel=\"2\"/>",
             "<custommodel parm1=\"2\" parm2=\"1\" CustomModel=\"&bogus;\"/>",
             "<custommodel parm1=\"2\" parm2=\"1\" CustomModel=\"1",
             "<custommodel parm1=\"2\" parm2=\"1\"/>",
             "<custommodel parm1=\"2\" parm2=\"1\" CustomModelCompressed=\"1,0\"/>",
             "<custommodel parm1=\"2\" parm2=\"1\" CustomModelCompressed=\"1,1,0\"/>",
             "<custommodel parm1=\"2\" parm2=\"1\" CustomModelCompressed=\"1,0,0,999\"/>",
             "<custommodel parm1=\"2\" parm2=\"1\" Depth=\"0\" CustomModel=\"1\"/>",
             "<custommodel parm1=\"2\" parm2=\"1\" CustomModel=\"99999999999\"/>",
         }) {
        const custom_model_read r = parse_custom_model(text);
        EXPECT_FALSE(r.model) << text;
        ASSERT_TRUE(r.problem) << text;
        EXPECT_EQ(custom_model_message("en", "m.xmodel", *r.problem).text.find("The custom model file \"m.xmodel\" "),
                  0u);
    }
}

TEST(CustomModelCommand, ExportThenImportGivesTheSameWiring)
{
    project_document doc = filled_project();
    add_effect(doc).ZTcolor.push_back(blank_frame(doc));
    temp_folder dir;
    const fs::path project = dir.path() / "show.qv";
    recording_message_sink messages;
    ASSERT_TRUE(save_project(doc, project.string(), messages));
    const fs::path model = dir.path() / "show.xmodel";
    std::ostringstream out, err;
    ASSERT_EQ(export_model_command({project.string(), "--out", model.string()}, out, err), 0) << err.str();
    EXPECT_EQ(parse_custom_model(std::string(std::istreambuf_iterator<char>(std::ifstream(model).rdbuf()), {})).model->name,
              "show");
    EXPECT_EQ(export_model_command({project.string(), "--out", model.string(), "--controller", "3"}, out, err), 1);
    EXPECT_EQ(export_model_command({project.string(), "--port", "1", "--out", model.string()}, out, err), 2);

    command_environment env;
    env.find_chip = [&](std::string_view, const std::string& name) {
        return name == "chip" ? chip_lookup{doc.P_ic, ""} : chip_lookup{std::nullopt, "no chip " + name};
    };
    const fs::path copy = dir.path() / "copy.qv";
    ASSERT_EQ(import_model_command({model.string(), "--chip", "chip", "--out", copy.string(), "--model", "KT-50",
                                    "--ppp", "3"},
                                   env, out, err),
              0)
        << err.str();
    project_document back;
    ASSERT_EQ(open_project(back, copy.string(), nullptr, messages), open_status::opened);
    ASSERT_EQ(back.Tcontroller.size(), 2u);
    for (size_t c = 0; c < 2; ++c)
        for (size_t p = 0; p < 4; ++p) {
            ASSERT_EQ(back.Tcontroller[c].portlist[p].dot_cs.size(), doc.Tcontroller[c].portlist[p].dot_cs.size());
            for (size_t x = 0; x < doc.Tcontroller[c].portlist[p].dot_cs.size(); ++x) {
                EXPECT_EQ(back.Tcontroller[c].portlist[p].dot_cs[x].dot_t.x, doc.Tcontroller[c].portlist[p].dot_cs[x].dot_t.x);
                EXPECT_EQ(back.Tcontroller[c].portlist[p].dot_cs[x].dot_t.y, doc.Tcontroller[c].portlist[p].dot_cs[x].dot_t.y);
            }
        }
    EXPECT_EQ(import_model_command({model.string(), "--chip", "other", "--out", copy.string()}, env, out, err), 1);
    EXPECT_EQ(import_model_command({model.string(), "--out", copy.string()}, env, out, err), 2);
}

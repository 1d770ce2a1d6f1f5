#include "project_file_fixtures.h"
#include "project_info.h"

#include <gtest/gtest.h>

TEST(ProjectInfo, SummarisesAProjectAsJson)
{
    scratch_folder folder;
    const std::string path = (folder.path / "small.qv").string();
    recording_message_sink messages;
    project_document doc = small_saved_project();
    doc.Tcontroller_t.beiz = "say \"hi\"\\";
    doc.Tcontroller.push_back(TController_Class(2, 1024, 16, "控制器"));
    ASSERT_TRUE(save_project(doc, path, messages));

    const project_info_result info = project_info(path);
    ASSERT_TRUE(info.ok) << info.error;
    EXPECT_EQ(info.json, "{\n"
                         "  \"file\": \"" + path + "\",\n"
                         "  \"chip\": {\"id\": 3, \"name\": \"UCS1903\", \"controller_id\": 12, \"chip_type\": 1},\n"
                         "  \"model\": {\"name\": \"控制器\", \"index\": 5},\n"
                         "  \"lamp_type\": \"RGBW\",\n"
                         "  \"ports\": 2,\n"
                         "  \"pixels_per_port\": 16,\n"
                         "  \"port_limit\": 1024,\n"
                         "  \"canvas\": {\"rows\": 4, \"columns\": 320},\n"
                         "  \"controllers\": [\n"
                         "    {\"number\": 1, \"dots_per_port\": [3, 0]},\n"
                         "    {\"number\": 2, \"dots_per_port\": [0, 0]}\n"
                         "  ],\n"
                         "  \"effects\": [\n"
                         "    {\"number\": 1, \"frames\": 2},\n"
                         "    {\"number\": 2, \"frames\": 0}\n"
                         "  ],\n"
                         "  \"remark\": \"say \\\"hi\\\"\\\\\"\n"
                         "}\n");
}

TEST(ProjectInfo, ADamagedProjectGivesTheProblemInstead)
{
    scratch_folder folder;
    const std::string path = (folder.path / "small.qv").string();
    recording_message_sink messages;
    ASSERT_TRUE(save_project(small_saved_project(), path, messages));
    write_file(folder.path / "dat" / "mov0.bin", std::string(100, '\0'));

    const project_info_result info = project_info(path);
    EXPECT_FALSE(info.ok);
    EXPECT_TRUE(info.json.empty());
    EXPECT_NE(info.error.find("dat/mov0.bin holds 0 of the 2 frames listed in small.qv"), std::string::npos)
        << info.error;

    const project_info_result missing = project_info((folder.path / "none.qv").string());
    EXPECT_FALSE(missing.ok);
    EXPECT_NE(missing.error.find("Cannot read the project file"), std::string::npos) << missing.error;
}

TEST(ProjectInfo, CommandExitCodes)
{
    scratch_folder folder;
    const std::string path = (folder.path / "small.qv").string();
    recording_message_sink messages;
    ASSERT_TRUE(save_project(small_saved_project(), path, messages));

    auto run = [](std::vector<std::string> args, std::string& out, std::string& err) {
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        char* out_text = nullptr;
        char* err_text = nullptr;
        size_t out_size = 0, err_size = 0;
        std::FILE* o = open_memstream(&out_text, &out_size);
        std::FILE* e = open_memstream(&err_text, &err_size);
        const int code = info_command(int(argv.size()), argv.data(), o, e);
        std::fclose(o);
        std::fclose(e);
        out.assign(out_text, out_size);
        err.assign(err_text, err_size);
        std::free(out_text);
        std::free(err_text);
        return code;
    };
    std::string out, err;
    EXPECT_EQ(run({"veltorpix", "info", path}, out, err), 0);
    EXPECT_EQ(out, project_info(path).json);
    EXPECT_TRUE(err.empty());

    std::filesystem::remove(folder.path / "dat" / "tcontroller.bin");
    EXPECT_EQ(run({"veltorpix", "info", path}, out, err), 1);
    EXPECT_TRUE(out.empty());
    EXPECT_NE(err.find("dat/tcontroller.bin is missing"), std::string::npos) << err;

    EXPECT_EQ(run({"veltorpix", "info"}, out, err), 2);
    EXPECT_NE(err.find("usage:"), std::string::npos);
}

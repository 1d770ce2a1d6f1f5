#include "project_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class ProjectPath : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = fs::temp_directory_path() / ("veltorpix_path_" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "shows");
        std::ofstream(root / "shows" / "notes.txt") << "x";
        std::ofstream(root / "existing.qv") << "x";
    }
    void TearDown() override
    {
        fs::permissions(root, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(root);
    }
    std::string at(const std::string& rest) const { return (root / rest).string(); }
    fs::path root;
};

} // namespace

TEST_F(ProjectPath, AcceptsAndRefusesAsTheUserWouldExpect)
{
    using p = project_path_problem;
    const struct {
        std::string path;
        std::optional<project_path_problem> expected;
    } cases[] = {
        {at("shows/a.qv"), std::nullopt},            // an existing folder
        {at("existing.qv"), std::nullopt},           // a project saved again
        {at("new/deeper/a.qv"), std::nullopt},       // folders that saving makes
        {"", p::empty},
        {"D:\\show\\p.qv", p::windows_style},
        {"d:/show/p.qv", p::windows_style},
        {at("shows") + "\\p.qv", p::windows_style},
        {"show/p.qv", p::not_absolute},
        {"p.qv", p::not_absolute},
        {at("shows") + "/", p::no_file_name},
        {at("shows/dat"), p::no_file_name},
        {at("shows/notes.txt/a.qv"), p::file_in_the_way},
        {at("shows/notes.txt/more/a.qv"), p::file_in_the_way},
    };
    for (const auto& c : cases)
        EXPECT_EQ(check_project_path(c.path), c.expected) << c.path;
    // A folder given as the project file itself.
    EXPECT_EQ(check_project_path(root.string()), p::is_folder);
}

TEST_F(ProjectPath, RefusesAFolderThatCannotBeWritten)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root may write every folder";
    fs::create_directories(root / "locked");
    fs::permissions(root / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(check_project_path(at("locked/a.qv")), project_path_problem::not_writable);
    EXPECT_EQ(check_project_path(at("locked/sub/a.qv")), project_path_problem::not_writable);
    fs::permissions(root / "locked", fs::perms::owner_all);
}

TEST(ProjectPathMessage, NamesThePathInTheProgramsLanguage)
{
    const std::string path = "D:\\show\\p.qv";
    const auto en = project_path_refusal("en", path);
    ASSERT_TRUE(en);
    EXPECT_NE(en->text.find(path), std::string::npos);
    EXPECT_EQ(en->caption, "warn");
    EXPECT_NE(en->text.find("Windows"), std::string::npos);
    const auto cn = project_path_refusal("cn", path);
    ASSERT_TRUE(cn);
    EXPECT_EQ(cn->caption, "提示");
    EXPECT_NE(cn->text.find(path), std::string::npos);
    EXPECT_FALSE(project_path_refusal("en", "/tmp/a.qv"));
}

TEST(RecentProjects, KeepsTheLastTenNewestFirstEachOnce)
{
    // The model: a plain list where every use moves the path to the front.
    std::vector<std::string> model;
    std::vector<std::string> recent;
    const std::vector<std::string> uses = {"/a.qv", "/b.qv", "/a.qv", "", "/c.qv", "/1.qv", "/2.qv", "/3.qv",
                                           "/4.qv", "/5.qv", "/6.qv", "/7.qv", "/8.qv", "/b.qv", "/9.qv"};
    for (const std::string& use : uses) {
        recent = remember_recent_project(recent, use);
        if (!use.empty()) {
            std::erase(model, use);
            model.insert(model.begin(), use);
            if (model.size() > 10)
                model.resize(10);
        }
        EXPECT_EQ(recent, model) << "after " << use;
    }
    EXPECT_EQ(recent.front(), "/9.qv");
    EXPECT_EQ(recent[1], "/b.qv");
}

TEST(RecentProjects, CleansADamagedListFromTheSettings)
{
    const auto r = remember_recent_project({"/x.qv", "", "/x.qv", "/y.qv"}, "/y.qv", 2);
    EXPECT_EQ(r, (std::vector<std::string>{"/y.qv", "/x.qv"}));
}

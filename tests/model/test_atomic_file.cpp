#include "atomic_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct scratch_folder {
    fs::path path = fs::temp_directory_path() / ("veltorpix_atomic_" + std::to_string(::getpid()));
    scratch_folder() { fs::create_directories(path); }
    ~scratch_folder() { fs::remove_all(path); }
};

std::string content(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

size_t entries(const fs::path& folder)
{
    return static_cast<size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

} // namespace

TEST(AtomicFile, TheTargetChangesOnlyOnCommitAndNoTemporaryStays)
{
    scratch_folder dir;
    const fs::path target = dir.path / "show.dxf";
    std::ofstream(target) << "old";

    {
        atomic_file f(target);
        ASSERT_TRUE(f.open());
        ASSERT_TRUE(f.write("new "));
        ASSERT_TRUE(f.write("content"));
        ASSERT_TRUE(f.finish());
        EXPECT_EQ(content(target), "old"); // finished is not yet in place
        ASSERT_TRUE(f.commit());
    }
    EXPECT_EQ(content(target), "new content");
    EXPECT_EQ(entries(dir.path), 1u);

    // Given up half-way (an error in the caller, an exception): the old
    // file stands and the temporary goes.
    {
        atomic_file f(target);
        ASSERT_TRUE(f.open());
        ASSERT_TRUE(f.write("half"));
    }
    EXPECT_EQ(content(target), "new content");
    EXPECT_EQ(entries(dir.path), 1u);

    std::string error;
    ASSERT_TRUE(write_file_atomically(target, "", error));
    EXPECT_EQ(content(target), "");
}

TEST(AtomicFile, FailuresSayWhyAndLeaveTheTarget)
{
    scratch_folder dir;
    std::string error;
    EXPECT_FALSE(write_file_atomically(dir.path / "no such folder" / "x.bmp", "bytes", error));
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;

    // A folder where the target should be: the rename fails, the folder
    // stays and no temporary is left.
    const fs::path target = dir.path / "taken";
    fs::create_directories(target / "inside");
    error.clear();
    EXPECT_FALSE(write_file_atomically(target, "bytes", error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(fs::is_directory(target / "inside"));
    EXPECT_EQ(entries(dir.path), 1u);

    // Writes after a failure fail too, so a caller may check once at the end.
    atomic_file f(dir.path / "no such folder" / "y");
    EXPECT_FALSE(f.open());
    EXPECT_FALSE(f.write("x"));
    EXPECT_FALSE(f.commit());
    EXPECT_FALSE(f.error().empty());
}

TEST(AtomicFile, AKeptTemporaryIsLeftForItsOwner)
{
    scratch_folder dir;
    const fs::path temporary = dir.path / "p.qv.tmp";
    {
        atomic_file f(dir.path / "p.qv", temporary);
        f.keep();
        ASSERT_TRUE(f.open());
        ASSERT_TRUE(f.write("saved"));
        ASSERT_TRUE(f.finish());
    }
    EXPECT_EQ(content(temporary), "saved");
    EXPECT_FALSE(fs::exists(dir.path / "p.qv"));
}

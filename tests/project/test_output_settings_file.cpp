// The live output side file: round trip through the disk, and damaged files
// read as far as they are sound, each fault named with file and line and the
// controller it touches kept off.
#include "output_settings_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

class side_file_folder : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = fs::temp_directory_path() /
                  ("veltorpix_live_settings_" + std::to_string(::getpid()) + "_" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        project_ = (folder_ / "show.qv").string();
    }
    void TearDown() override { fs::remove_all(folder_); }
    fs::path folder_;
    std::string project_;
};

output_settings sample()
{
    output_settings s;
    controller_output a;
    a.protocol = live_protocol::ddp;
    a.address = "192.168.1.50";
    a.byte_offset = 1440;
    a.on = true;
    set_output_of(s, 0, a);
    controller_output b;
    b.protocol = live_protocol::e131_multicast;
    b.address = "10.0.0.2";
    b.port = 6000;
    b.start_universe = 63999;
    set_output_of(s, 3, b); // 1 and 2 keep the defaults
    return s;
}

} // namespace

TEST_F(side_file_folder, RoundTripThroughTheDisk)
{
    EXPECT_EQ(read_output_settings(project_, "en").settings, output_settings{}) << "no file: the defaults";
    ASSERT_FALSE(write_output_settings(project_, sample(), "en"));
    EXPECT_TRUE(fs::exists(folder_ / "dat" / "live_output.ini"));
    const output_settings_read r = read_output_settings(project_, "en");
    EXPECT_TRUE(r.problems.empty());
    EXPECT_EQ(r.settings, sample());
    EXPECT_EQ(output_of(r.settings, 10), controller_output{});
}

TEST_F(side_file_folder, WriteFailureIsReportedAndLeavesTheOldFile)
{
    ASSERT_FALSE(write_output_settings(project_, sample(), "en"));
    const fs::path temporary = folder_ / "dat" / "live_output.ini.new";
    fs::create_directories(temporary); // the temporary cannot be made
    const auto problem = write_output_settings(project_, output_settings{}, "en");
    ASSERT_TRUE(problem);
    EXPECT_NE(problem->text.find("live_output.ini"), std::string::npos);
    EXPECT_EQ(read_output_settings(project_, "en").settings, sample());
}

TEST(OutputSettingsFile, DamagedFilesAreNamedAndKeepControllersOff)
{
    struct row {
        const char* text;
        size_t problems;
        const char* message_part; // in the first message
        bool first_on;            // controller 1 after reading
    };
    const row rows[] = {
        {"[controller 1]\naddress=10.0.0.1\non=1\n", 0, "", true},
        {"[controller 1]\naddress=10.0.0.256\non=1\n", 1, "line 2: the address \"10.0.0.256\"", false},
        {"[controller 1]\non=1\naddress=010.0.0.1\n", 1, "line 3", false},
        {"[controller 1]\naddress=10.0.0.1\nport=70000\non=1\n", 1, "port", false},
        {"[controller 1]\naddress=10.0.0.1\nuniverse=0\non=1\n", 1, "universe", false},
        {"[controller 1]\naddress=10.0.0.1\nuniverse=64000\non=1\n", 1, "universe", false},
        {"[controller 1]\naddress=10.0.0.1\nprotocol=artnet\non=1\n", 1, "protocol", false},
        {"[controller 1]\naddress=10.0.0.1\non=yes\n", 1, "on/off", false},
        {"[controller 1]\naddress=10.0.0.1\noffset=-1\non=1\n", 1, "offset", false},
        {"[controller 1]\naddress=10.0.0.1\non=1\n[controller 1]\non=1\n", 1, "second section", false},
        {"address=10.0.0.1\n[controller 1]\n", 1, "line 1", false},
        {"[controller 0]\naddress=10.0.0.1\non=1\n", 3, "[controller 0]", false},
        {"[controller 99999]\non=1\n", 2, "line 1", false},
        {"[controller 1]\r\naddress=10.0.0.1\r\ncolour=red\r\non=1\r\n", 1, "colour", true},
        {"[controller 1]\naddress=10.0.0.1\non=1\n\x01\xff\n", 1, "\"??\"", true},
        {"# a comment\n\n; another\n[controller 1]\n  address = 10.0.0.1  \non=1\n", 0, "", true},
    };
    for (const row& r : rows) {
        const output_settings_read read = parse_output_settings(r.text, "/p/dat/live_output.ini", "en");
        EXPECT_EQ(read.problems.size(), r.problems) << r.text;
        if (!read.problems.empty()) {
            EXPECT_NE(read.problems[0].text.find("/p/dat/live_output.ini"), std::string::npos) << r.text;
            EXPECT_NE(read.problems[0].text.find(r.message_part), std::string::npos)
                << r.text << " -> " << read.problems[0].text;
            EXPECT_EQ(read.problems[0].caption, "warn");
        }
        EXPECT_EQ(output_of(read.settings, 0).on, r.first_on) << r.text;
    }
}

TEST(OutputSettingsFile, ChineseMessagesUnderTheChineseCaption)
{
    const output_settings_read read = parse_output_settings("[controller 1]\nport=x\n", "f.ini", "cn");
    ASSERT_EQ(read.problems.size(), 1u);
    EXPECT_EQ(read.problems[0].caption, "提示");
    EXPECT_NE(read.problems[0].text.find("f.ini"), std::string::npos);
}

TEST(OutputSettingsFile, AddressesForEachProtocol)
{
    struct row {
        live_protocol protocol;
        const char* address;
        bool ok;
    };
    const row rows[] = {
        {live_protocol::ddp, "192.168.1.50", true},  {live_protocol::ddp, "", false},
        {live_protocol::ddp, "192.168.1", false},    {live_protocol::ddp, "1.2.3.4.5", false},
        {live_protocol::ddp, " 1.2.3.4", false},      {live_protocol::ddp, "239.255.0.1", false},
        {live_protocol::ddp, "255.255.255.255", false}, {live_protocol::ddp, "0.0.0.0", false},
        {live_protocol::e131_unicast, "127.0.0.1", true}, {live_protocol::e131_multicast, "10.1.1.1", true},
        {live_protocol::e131_multicast, "239.255.0.1", false}, {live_protocol::ddp, "1.2.3.-4", false},
    };
    for (const row& r : rows) {
        controller_output o;
        o.protocol = r.protocol;
        o.address = r.address;
        EXPECT_EQ(!check_controller_output(o, 0, "en").has_value(), r.ok) << r.address;
    }
    controller_output o;
    EXPECT_EQ(effective_port(o), 4048);
    o.protocol = live_protocol::e131_unicast;
    EXPECT_EQ(effective_port(o), 5568);
    o.port = 1234;
    EXPECT_EQ(effective_port(o), 1234);
}

// The live and walk commands: a saved project with its side file plays to a
// receiver on loopback, and wrong calls are refused before anything is sent.
#include "live_command.h"
#include "output_settings_file.h"
#include "project_file.h"
#include "sd_project.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <set>
#include <sstream>

using namespace sd_test;

namespace {

// An RGB project of one controller, two ports of 3 pixels, saved with one
// effect of 3 frames.
project_document saved_project(const std::string& path)
{
    project_document doc = make_project("KT-20", 0, 2, 3, 16, 0, 2, 3);
    TController_Class& c = add_controller(doc);
    add_dot(c, 0, 0, 0);
    add_dot(c, 0, 1, 0);
    add_dot(c, 1, 2, 1);
    tcolor_list_class& e = add_effect(doc);
    for (int k = 0; k < 3; ++k) {
        frame f = blank_frame(doc);
        for (t_color& t : f)
            t = {static_cast<uint8_t>(100 + k), 0, 0, 0};
        e.ZTcolor.push_back(f);
    }
    recording_message_sink messages;
    EXPECT_TRUE(save_project(doc, path, messages));
    return doc;
}

struct loopback_socket {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    uint16_t port = 0;
    loopback_socket()
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int size = 4 << 20;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~loopback_socket() { ::close(fd); }
    // Every packet waiting now.
    std::vector<std::vector<uint8_t>> drain()
    {
        std::vector<std::vector<uint8_t>> packets;
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 0) != 1)
                return packets;
            std::vector<uint8_t> b(2048);
            const ssize_t n = ::recv(fd, b.data(), b.size(), 0);
            b.resize(static_cast<size_t>(std::max<ssize_t>(n, 0)));
            packets.push_back(b);
        }
    }
};

} // namespace

TEST(LiveCommand, PlaysTheEffectToTheControllersOfTheSideFile)
{
    temp_folder dir;
    const std::string project = (dir.path() / "show.qv").string();
    saved_project(project);
    loopback_socket receiver;
    output_settings s;
    controller_output o;
    o.address = "127.0.0.1";
    o.port = receiver.port;
    o.on = true;
    set_output_of(s, 0, o);
    ASSERT_FALSE(write_output_settings(project, s, "en"));

    std::ostringstream out, err;
    ASSERT_EQ(live_command({project, "--seconds", "0.2", "--gamma", "1.0"}, false, out, err), 0) << err.str();
    const auto packets = receiver.drain();
    ASSERT_FALSE(packets.empty());
    std::set<uint8_t> levels;
    for (const auto& p : packets) {
        ASSERT_EQ(p.size(), 10u + 2 * 3 * 3); // one DDP packet per frame: 2 ports of 3 RGB pixels
        EXPECT_EQ(p[0], 0x41);
        levels.insert(p[10]);
        EXPECT_EQ(p[10 + 3 * 3 + 0], p[10]) << "port 2's first pixel shows the same frame";
        EXPECT_EQ(p[10 + 2 * 3], 0) << "the third pixel of port 1 is not wired";
    }
    for (const uint8_t l : levels)
        EXPECT_TRUE(l >= 100 && l <= 102) << int(l);
    EXPECT_NE(out.str().find("controller 1: " + std::to_string(packets.size()) + " frames"), std::string::npos)
        << out.str();
}

TEST(LiveCommand, WalkSendsThePixelAsked)
{
    temp_folder dir;
    const std::string project = (dir.path() / "show.qv").string();
    saved_project(project);
    loopback_socket receiver;
    output_settings s;
    controller_output o;
    o.address = "127.0.0.1";
    o.port = receiver.port;
    o.on = true;
    set_output_of(s, 0, o);
    ASSERT_FALSE(write_output_settings(project, s, "en"));
    std::ostringstream out, err;
    ASSERT_EQ(live_command({project, "--mode", "pixel", "--port", "1", "--pixel", "2", "--seconds", "0"}, true, out, err), 0)
        << err.str();
    const auto packets = receiver.drain();
    ASSERT_EQ(packets.size(), 1u);
    const std::vector<uint8_t> data(packets[0].begin() + 10, packets[0].end());
    EXPECT_EQ(data, (std::vector<uint8_t>{0, 0, 0, 255, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(LiveCommand, WrongCallsAndNothingToSendTo)
{
    temp_folder dir;
    const std::string project = (dir.path() / "show.qv").string();
    saved_project(project);
    struct row {
        std::vector<std::string> words;
        bool walk;
        int status;
        const char* message;
    };
    const row rows[] = {
        {{project, "--effect", "2"}, false, 2, "no effect 2"},
        {{project, "--effect", "0"}, false, 2, "--effect"},
        {{project, "--mode", "sparkle"}, true, 2, "--mode"},
        {{project}, true, 2, "no walk mode"},
        {{project, "--mode", "pixel", "--pixel", "3", "--port", "2"}, true, 2, "Pixel 3"},
        {{project, "--gamma", "9"}, false, 2, "--gamma"},
        {{project, "--bogus", "1"}, false, 2, "unknown option"},
        {{project, "--seconds", "0"}, false, 1, "no controller is on"},
        {{(dir.path() / "missing.qv").string()}, false, 1, "could not be read"},
    };
    for (const row& r : rows) {
        std::ostringstream out, err;
        EXPECT_EQ(live_command(r.words, r.walk, out, err), r.status) << r.message;
        EXPECT_NE(err.str().find(r.message), std::string::npos) << err.str();
    }
    std::ostringstream out, err;
    EXPECT_EQ(live_command({"--help"}, true, out, err), 0);
    EXPECT_NE(out.str().find("Usage: veltorpix walk"), std::string::npos);
}

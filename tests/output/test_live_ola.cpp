// An independent E1.31 receiver: the Open Lighting Architecture daemon
// (Debian's "ola"). olad refuses to run as root and does not take E1.31 on
// 127.0.0.1, so a child process makes a network namespace of its own holding
// loopback and one more interface (a dummy, or a veth pair where the dummy
// driver is missing), starts olad there as its own user, patches universes
// as inputs, sends frames to it with the live output (unicast and
// multicast) and reads the DMX back over olad's web API. Every channel must
// match the frame's colours, taken from the wiring here. Nothing outside the
// namespace is ever a target. Without the daemon or a namespace the test
// says so and is skipped.
#include "live_sender.h"
#include "sd_project.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace sd_test;
namespace fs = std::filesystem;

namespace {

constexpr int skip_status = 77;
constexpr const char* interface_address = "10.99.0.1";

bool on_path(const char* program)
{
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

// GET path from olad's web server on 127.0.0.1:9090; empty on failure.
std::string http_get(const std::string& path)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(9090);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string reply;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        const std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
        (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        char b[4096];
        for (ssize_t n; (n = ::recv(fd, b, sizeof b, 0)) > 0;)
            reply.append(b, static_cast<size_t>(n));
    }
    ::close(fd);
    return reply;
}

// The 512 slots of a universe as olad's /get_dmx reports them.
std::optional<std::vector<int>> olad_dmx(int universe)
{
    const std::string reply = http_get("/get_dmx?u=" + std::to_string(universe));
    const size_t at = reply.find("\"dmx\"");
    if (at == std::string::npos)
        return std::nullopt;
    std::vector<int> slots;
    size_t i = reply.find('[', at);
    const size_t end = reply.find(']', at);
    if (i == std::string::npos || end == std::string::npos)
        return std::nullopt;
    for (++i; i < end;) {
        size_t used = 0;
        slots.push_back(std::stoi(reply.substr(i, end - i), &used));
        i += used;
        while (i < end && (reply[i] == ',' || reply[i] == ' ' || reply[i] == '\n'))
            ++i;
    }
    return slots;
}

// Two controllers on an 8 x 25 grid: controller 1 has 2 ports of 100 RGB
// pixels (600 channels, universes 1 and 2), controller 2 one port of 50.
project_document ola_project()
{
    project_document doc = make_project("KT-20", 0, 2, 100, 16, 0, 8, 25);
    TController_Class& a = add_controller(doc);
    for (int i = 0; i < 200; ++i)
        add_dot(a, i / 100, i % 25, i / 25);
    TController_Class& b = add_controller(doc);
    for (int i = 0; i < 50; ++i)
        add_dot(b, 0, i % 25, 6 + i / 25);
    return doc;
}

// The channels a controller's pixels carry, read from the wiring.
std::vector<int> expected_channels(const project_document& doc, size_t controller, const frame& f)
{
    std::vector<int> out(static_cast<size_t>(doc.Tcontroller_t.port_n * doc.Tcontroller_t.port_nmax_t) * 3, 0);
    const auto& ports = doc.Tcontroller[controller].portlist;
    for (size_t p = 0; p < ports.size(); ++p)
        for (size_t x = 0; x < ports[p].dot_cs.size(); ++x) {
            const m_Tpoint at = ports[p].dot_cs[x].dot_t;
            const t_color c = f[static_cast<size_t>(at.y) * 25 + static_cast<size_t>(at.x)];
            const size_t first = (p * 100 + x) * 3;
            out[first] = c.r;
            out[first + 1] = c.g;
            out[first + 2] = c.b;
        }
    return out;
}

// Runs in the child, inside the namespace; returns the exit status.
int run_in_namespace()
{
    if (::unshare(CLONE_NEWNET) != 0) {
        std::fprintf(stderr, "cannot make a network namespace: %s\n", std::strerror(errno));
        return skip_status;
    }
    const std::string net = std::string("ip link set lo up && ") +
                            "{ ip link add olatest0 type dummy 2>/dev/null || "
                            "ip link add olatest0 type veth peer name olatest1 && ip link set olatest1 up; } && "
                            "ip addr add " + interface_address + "/24 dev olatest0 && ip link set olatest0 up";
    if (std::system(net.c_str()) != 0) {
        std::fprintf(stderr, "cannot give the namespace an interface\n");
        return skip_status;
    }
    const passwd* user = ::getpwnam("olad");
    if (!user) {
        std::fprintf(stderr, "no user olad\n");
        return skip_status;
    }
    char pattern[] = "/tmp/veltorpix_ola_XXXXXX";
    const char* made = ::mkdtemp(pattern);
    if (!made)
        return 1;
    const fs::path config(made);
    const char* plugins[] = {"artnet", "dmx4linux", "dummy", "espnet", "ftdidmx", "gpio", "karate",
                             "kinet", "milinst", "nanoleaf", "opendmx", "openpixelcontrol", "osc", "pathport",
                             "renard", "sandnet", "shownet", "spi", "stageprofi", "uartdmx", "usbdmx", "usbserial"};
    for (const char* p : plugins)
        std::ofstream(config / (std::string("ola-") + p + ".conf")) << "enabled = false\n";
    std::ofstream(config / "ola-e131.conf") << "enabled = true\nip = " << interface_address
                                           << "\ninput_ports = 4\noutput_ports = 0\nignore_preview = true\n";
    for (const auto& entry : fs::directory_iterator(config))
        (void)::chown(entry.path().c_str(), user->pw_uid, user->pw_gid);
    (void)::chown(config.c_str(), user->pw_uid, user->pw_gid);

    const std::string as_olad = "setpriv --reuid=olad --regid=" + std::to_string(user->pw_gid) + " --clear-groups ";
    const pid_t olad = ::fork();
    if (olad == 0) {
        const std::string command = as_olad + "olad -c " + config.string() +
                                    " --no-register-with-dns-sd -l 1 >" + (config / "olad.log").string() + " 2>&1";
        ::execl("/bin/sh", "sh", "-c", ("exec " + command).c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 1;
    auto finish = [&](int s) {
        ::kill(olad, SIGTERM);
        ::waitpid(olad, nullptr, 0);
        std::error_code e;
        fs::remove_all(config, e);
        return s;
    };
    bool up = false;
    for (int i = 0; i < 100 && !up; ++i) {
        up = !http_get("/").empty();
        if (!up)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!up) {
        std::fprintf(stderr, "olad did not start\n");
        return finish(1);
    }
    for (int port = 0; port < 3; ++port) {
        const std::string patch = as_olad + "ola_patch -d 1 -p " + std::to_string(port) + " -u " +
                                  std::to_string(port + 1) + " -i >/dev/null";
        if (std::system(patch.c_str()) != 0) {
            std::fprintf(stderr, "ola_patch failed for port %d\n", port);
            return finish(1);
        }
    }

    const project_document doc = ola_project();
    frame f = blank_frame(doc);
    for (size_t i = 0; i < f.size(); ++i)
        f[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 7 + 3), 0};
    output_settings s;
    controller_output unicast;
    unicast.protocol = live_protocol::e131_unicast;
    unicast.address = interface_address;
    unicast.start_universe = 1;
    unicast.on = true;
    set_output_of(s, 0, unicast);
    controller_output multicast = unicast;
    multicast.protocol = live_protocol::e131_multicast; // the address names the interface to send from
    multicast.start_universe = 3;
    set_output_of(s, 1, multicast);
    live_output live;
    live.set_settings(s);
    live.set_tables(identity_tables(), identity_order());
    live.set_enabled(true);

    // Universe u's slots: 510 channels of the controller's stream each.
    const std::vector<int> first = expected_channels(doc, 0, f), second = expected_channels(doc, 1, f);
    struct check {
        int universe;
        const std::vector<int>* channels;
        size_t from;
    };
    const check checks[] = {{1, &first, 0}, {2, &first, 510}, {3, &second, 0}};
    std::string mismatch;
    for (int attempt = 0; attempt < 50; ++attempt) {
        live.show(doc, f);
        live.sender().flush();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        mismatch.clear();
        for (const check& c : checks) {
            const auto dmx = olad_dmx(c.universe);
            if (!dmx || dmx->size() != 512) {
                mismatch = "universe " + std::to_string(c.universe) + " not read";
                break;
            }
            for (size_t slot = 0; slot < 512; ++slot) {
                const size_t k = c.from + slot;
                const int want = slot < 510 && k < c.channels->size() ? (*c.channels)[k] : 0;
                if ((*dmx)[slot] != want) {
                    mismatch = "universe " + std::to_string(c.universe) + " slot " + std::to_string(slot + 1) +
                               ": " + std::to_string((*dmx)[slot]) + " instead of " + std::to_string(want);
                    break;
                }
            }
            if (!mismatch.empty())
                break;
        }
        if (mismatch.empty())
            return finish(0);
    }
    std::fprintf(stderr, "%s\n", mismatch.c_str());
    return finish(status);
}

} // namespace

TEST(LiveOla, OladReadsBackEveryChannel)
{
    for (const char* program : {"olad", "ola_patch", "setpriv", "ip"})
        if (!on_path(program))
            GTEST_SKIP() << program << " is not installed (Debian packages ola, util-linux, iproute2)";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        ::_exit(run_in_namespace());
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == skip_status)
        GTEST_SKIP() << "this machine cannot make a network namespace with an interface for olad (see the output)";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "olad read back other DMX than was sent (see the output)";
}

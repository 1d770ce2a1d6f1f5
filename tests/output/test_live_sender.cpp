// Live output sent for real over loopback: receivers in the test (127.0.0.1,
// ports the system picks) reassemble what arrives with a parser of their own
// and compare it with the colours of the frames shown, worked out from the
// wiring. Only loopback is ever a target here.
#include "live_sender.h"
#include "sd_project.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <vector>

using namespace sd_test;

namespace {

// A UDP socket on 127.0.0.1 at a port of the system's choosing.
class receiver {
public:
    receiver()
    {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = 0;
        int size = 4 << 20;
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~receiver() { close(); }
    void close()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }
    uint16_t port() const { return port_; }

    // The next packet; nullopt when none comes within a generous wait (a
    // guard against hanging, not a timing check).
    std::optional<std::vector<uint8_t>> next()
    {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 5000) != 1)
            return std::nullopt;
        std::vector<uint8_t> buffer(2048);
        const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
        if (n < 0)
            return std::nullopt;
        buffer.resize(static_cast<size_t>(n));
        return buffer;
    }
    bool nothing_waiting()
    {
        pollfd p{fd_, POLLIN, 0};
        return ::poll(&p, 1, 0) == 0;
    }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

uint32_t be(const std::vector<uint8_t>& p, size_t at, size_t n)
{
    uint32_t v = 0;
    for (size_t i = 0; i < n; ++i)
        v = v << 8 | p.at(at + i);
    return v;
}

// A DDP display: writes each packet's data at its offset and ends a frame
// at the packet with PUSH.
std::optional<std::vector<uint8_t>> ddp_frame(receiver& r, uint32_t base)
{
    std::vector<uint8_t> display;
    for (;;) {
        const auto p = r.next();
        if (!p || p->size() < 10 || ((*p)[0] & 0xC0) != 0x40)
            return std::nullopt;
        const uint32_t offset = be(*p, 4, 4) - base, length = be(*p, 8, 2);
        if (p->size() != 10 + length)
            return std::nullopt;
        if (display.size() < offset + length)
            display.resize(offset + length);
        std::copy(p->begin() + 10, p->end(), display.begin() + offset);
        if ((*p)[0] & 0x01)
            return display;
    }
}

// An E1.31 receiver: the DMX slots of each universe, checked against the
// layers' fixed fields.
std::map<uint16_t, std::vector<uint8_t>> e131_universes(receiver& r, size_t count, std::map<uint16_t, int>* sequence)
{
    std::map<uint16_t, std::vector<uint8_t>> out;
    for (size_t i = 0; i < count; ++i) {
        const auto p = r.next();
        if (!p || p->size() != 638 || be(*p, 18, 4) != 4 || be(*p, 40, 4) != 2 || (*p)[117] != 2 ||
            be(*p, 123, 2) != 513 || (*p)[125] != 0)
            return {};
        const auto universe = static_cast<uint16_t>(be(*p, 113, 2));
        out[universe] = std::vector<uint8_t>(p->begin() + 126, p->end());
        if (sequence)
            (*sequence)[universe] = (*p)[111];
    }
    return out;
}

controller_output loopback(live_protocol protocol, uint16_t port)
{
    controller_output o;
    o.protocol = protocol;
    o.address = "127.0.0.1";
    o.port = port;
    o.on = true;
    return o;
}

// Three controllers of two ports of 4 pixels on a 6 x 4 grid, each port
// partly wired.
project_document three_controllers()
{
    project_document doc = make_project("KT-20", 0, 2, 4, 16, 0, 4, 6);
    for (int c = 0; c < 3; ++c) {
        TController_Class& k = add_controller(doc);
        add_dot(k, 0, 2 * c, 0);
        add_dot(k, 0, 2 * c + 1, 0);
        add_dot(k, 0, 2 * c + 1, 1);
        add_dot(k, 1, 2 * c, 3);
    }
    return doc;
}

// What a controller's pixels show for frame f: port by port, 4 pixels per
// port, identity order and tables; read from the wiring directly.
std::vector<uint8_t> expected_channels(const project_document& doc, size_t controller, const frame& f)
{
    std::vector<uint8_t> out(2 * 4 * 3, 0);
    const auto& ports = doc.Tcontroller[controller].portlist;
    for (size_t p = 0; p < ports.size(); ++p)
        for (size_t x = 0; x < ports[p].dot_cs.size(); ++x) {
            const m_Tpoint at = ports[p].dot_cs[x].dot_t;
            const t_color c = f[static_cast<size_t>(at.y) * 6 + static_cast<size_t>(at.x)];
            out[(p * 4 + x) * 3 + 0] = c.r;
            out[(p * 4 + x) * 3 + 1] = c.g;
            out[(p * 4 + x) * 3 + 2] = c.b;
        }
    return out;
}

frame numbered_frame(const project_document& doc, int k)
{
    frame f = blank_frame(doc);
    for (size_t i = 0; i < f.size(); ++i)
        f[i] = {static_cast<uint8_t>(i + k), static_cast<uint8_t>(3 * i + k), static_cast<uint8_t>(255 - i - k), 0};
    return f;
}

} // namespace

TEST(LiveSender, DdpFramesOfThreeControllersArriveAsShown)
{
    project_document doc = three_controllers();
    receiver r[3];
    output_settings s;
    for (size_t c = 0; c < 3; ++c) {
        controller_output o = loopback(live_protocol::ddp, r[c].port());
        o.byte_offset = static_cast<uint32_t>(c * 1000);
        set_output_of(s, c, o);
    }
    live_output live;
    live.set_tables(identity_tables(), identity_order());
    live.set_settings(s);
    live.set_enabled(true);
    for (int k = 0; k < 5; ++k) {
        const frame f = numbered_frame(doc, k);
        ASSERT_TRUE(live.show(doc, f));
        live.sender().flush();
        for (size_t c = 0; c < 3; ++c) {
            const auto got = ddp_frame(r[c], static_cast<uint32_t>(c * 1000));
            ASSERT_TRUE(got) << "controller " << c << " frame " << k;
            EXPECT_EQ(*got, expected_channels(doc, c, f)) << "controller " << c << " frame " << k;
        }
    }
    const auto status = live.status(doc);
    ASSERT_EQ(status.size(), 3u);
    for (const controller_status& st : status) {
        EXPECT_TRUE(st.sending);
        EXPECT_EQ(st.frames, 5u);
        EXPECT_EQ(st.packets, 5u);
        EXPECT_EQ(st.errors, 0u);
    }
}

TEST(LiveSender, E131UniversesFromTheStartUniverseWithSequencePerUniverse)
{
    // 200 pixels on one port: universe 7 carries pixels 0-169, universe 8
    // pixels 170-199.
    project_document doc = make_project("KT-20", 0, 1, 200, 16, 0, 10, 20);
    TController_Class& c = add_controller(doc);
    for (int i = 0; i < 200; ++i)
        add_dot(c, 0, i % 20, i / 20);
    receiver r;
    output_settings s;
    controller_output o = loopback(live_protocol::e131_unicast, r.port());
    o.start_universe = 7;
    set_output_of(s, 0, o);
    live_output live;
    live.set_tables(identity_tables(), *parse_order("GRB", 0));
    live.set_settings(s);
    live.set_enabled(true);
    for (int k = 0; k < 3; ++k) {
        const frame f = numbered_frame(doc, k);
        ASSERT_TRUE(live.show(doc, f));
        live.sender().flush();
        std::map<uint16_t, int> sequence;
        const auto u = e131_universes(r, 2, &sequence);
        ASSERT_EQ(u.size(), 2u);
        ASSERT_TRUE(u.count(7) && u.count(8));
        std::vector<uint8_t> all(u.at(7).begin(), u.at(7).begin() + 510);
        all.insert(all.end(), u.at(8).begin(), u.at(8).begin() + 90);
        for (int i = 0; i < 200; ++i) {
            const t_color col = f[static_cast<size_t>(i)];
            EXPECT_EQ(all[static_cast<size_t>(i) * 3 + 0], col.g) << i;
            EXPECT_EQ(all[static_cast<size_t>(i) * 3 + 1], col.r) << i;
            EXPECT_EQ(all[static_cast<size_t>(i) * 3 + 2], col.b) << i;
        }
        EXPECT_TRUE(std::all_of(u.at(8).begin() + 90, u.at(8).end(), [](uint8_t b) { return b == 0; }));
        EXPECT_EQ(sequence[7], k);
        EXPECT_EQ(sequence[8], k);
    }
}

TEST(LiveSender, NothingIsSentUntilOutputIsOnAndAnAddressIsTyped)
{
    project_document doc = three_controllers();
    receiver r;
    output_settings s;
    controller_output off = loopback(live_protocol::ddp, r.port());
    off.on = false;
    controller_output no_address = loopback(live_protocol::ddp, r.port());
    no_address.address.clear();
    controller_output bad_address = loopback(live_protocol::ddp, r.port());
    bad_address.address = "127.0.0";
    set_output_of(s, 0, off);
    set_output_of(s, 1, no_address);
    set_output_of(s, 2, bad_address);
    live_output live;
    live.lg = "en";
    live.set_settings(s);
    const frame f = numbered_frame(doc, 1);
    EXPECT_FALSE(live.show(doc, f)) << "the master switch is off";
    live.set_enabled(true);
    EXPECT_FALSE(live.show(doc, f));
    live.sender().flush();
    EXPECT_TRUE(r.nothing_waiting());
    const auto status = live.status(doc);
    EXPECT_EQ(status[0].not_sending, "off");
    EXPECT_EQ(status[1].not_sending, "Controller 2 has no address.");
    EXPECT_NE(status[2].not_sending.find("127.0.0"), std::string::npos);

    // Switching one on sends its frame only.
    set_output_of(s, 0, loopback(live_protocol::ddp, r.port()));
    live.set_settings(s);
    EXPECT_TRUE(live.show(doc, f));
    live.sender().flush();
    ASSERT_TRUE(ddp_frame(r, 0));
    EXPECT_TRUE(r.nothing_waiting());
    live.set_enabled(false);
    EXPECT_FALSE(live.show(doc, f));
}

TEST(LiveSender, RefusedPortsCountAsErrors)
{
    project_document doc = three_controllers();
    uint16_t closed_port = 0;
    {
        receiver gone;
        closed_port = gone.port();
    }
    output_settings s;
    set_output_of(s, 0, loopback(live_protocol::ddp, closed_port));
    live_output live;
    live.set_settings(s);
    live.set_enabled(true);
    // The first send goes out; the port's refusal comes back to the next.
    for (int k = 0; k < 4; ++k) {
        live.show(doc, numbered_frame(doc, k));
        live.sender().flush();
    }
    const controller_status st = live.status(doc)[0];
    EXPECT_GT(st.errors, 0u);
    EXPECT_EQ(st.last_error.rfind("refused", 0), 0u) << st.last_error;
    EXPECT_LT(st.packets, 4u);
}

TEST(LiveSender, UniversesPastTheLastAreRefused)
{
    message why;
    controller_output o = loopback(live_protocol::e131_unicast, 5568);
    o.start_universe = 63999;
    EXPECT_TRUE(make_live_target(o, 0, 510, 0, "en", &why));
    EXPECT_FALSE(make_live_target(o, 0, 511, 0, "en", &why));
    EXPECT_NE(why.text.find("63999"), std::string::npos);
    o.protocol = live_protocol::ddp;
    o.byte_offset = UINT32_MAX;
    EXPECT_TRUE(make_live_target(o, 0, 1, 0, "en", &why));
    EXPECT_FALSE(make_live_target(o, 0, 2, 0, "en", &why));
}

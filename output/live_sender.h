// Live output over the network: frames go to the controllers as DDP or
// E1.31 packets over UDP, from a thread of their own, so the window never
// waits for the network. The newest frame wins: when the network is slower
// than the view, frames in between are skipped rather than queued.
#pragma once

#include "live_packets.h"
#include "output_settings_file.h"
#include "project_document.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// Where one controller's frames go, checked and resolved.
struct live_target {
    live_protocol protocol = live_protocol::ddp;
    std::array<uint8_t, 4> address{}; // controller (unicast) or sending interface (multicast)
    uint16_t port = ddp_default_port;
    uint16_t start_universe = 1;
    uint32_t byte_offset = 0;
    int rgb_class = 0;

    friend bool operator==(const live_target&, const live_target&) = default;
};

struct controller_status {
    bool sending = false;   // a target is set and output is on
    std::string not_sending; // why not, when it is not (empty: output is off)
    uint64_t frames = 0;
    uint64_t packets = 0;
    uint64_t errors = 0;
    std::string last_error; // "refused", "unreachable", ... with the system's text
    double frames_per_second = 0.0;
};

class live_sender {
public:
    live_sender();
    ~live_sender();
    live_sender(const live_sender&) = delete;
    live_sender& operator=(const live_sender&) = delete;

    // One entry per controller; nullopt sends nothing for it. Sockets of
    // targets that changed are reopened, counters of targets that stay
    // are kept.
    void configure(const std::vector<std::optional<live_target>>& targets);
    // The channels of each controller for one frame (entries past the
    // targets are ignored). Returns at once.
    void submit(std::vector<std::vector<uint8_t>> channels);
    // Waits until every frame submitted so far has been sent (or skipped).
    void flush();

    std::vector<controller_status> status() const;
    void set_cid(const e131_cid& cid);
    const e131_cid& cid() const { return cid_; }

private:
    struct channel {
        std::optional<live_target> target;
        int socket = -1;
        uint8_t ddp_sequence = 0;
        std::vector<uint8_t> e131_sequence; // per universe
        controller_status status;
        std::deque<std::chrono::steady_clock::time_point> recent; // frame times of the last second
    };
    void run();
    void send_frame(channel& c, const std::vector<uint8_t>& bytes);
    bool send_packet(channel& c, const uint8_t* data, size_t size, const std::array<uint8_t, 4>* group);
    static void close_socket(channel& c);
    void open_socket(channel& c);

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::vector<channel> channels_;
    std::optional<std::vector<std::vector<uint8_t>>> pending_;
    bool busy_ = false;
    bool stopping_ = false;
    e131_cid cid_;
    std::vector<uint8_t> packet_;
    std::thread thread_;
};

// The window's side of live output: the settings, the master switch, the
// tables, and the frames the view shows, turned into each controller's
// channels and handed to the sender.
class live_output {
public:
    live_output() = default;

    void set_settings(const output_settings& settings);
    const output_settings& settings() const { return settings_; }
    // The master switch: off at every start, so opening a project never
    // starts sending by itself.
    void set_enabled(bool on);
    bool enabled() const { return enabled_; }
    // Gamma and maxima of the SD export, and its colour order.
    void set_tables(const channel_tables& tables, const channel_order& order);
    // The project's wiring or size changed beyond what layout_revision says
    // (another project was opened).
    void invalidate() { maps_.clear(); }

    // Sends the frame to every controller that is on and has an address,
    // when the master switch is on. False when nothing was handed over.
    bool show(const project_document& doc, const frame& f);

    // Per controller of the project: the counters, or why it is not sent to.
    std::vector<controller_status> status(const project_document& doc) const;

    live_sender& sender() { return sender_; }
    std::string lg = "cn";

private:
    void reconfigure(const project_document& doc);
    struct map_key {
        const project_document* doc = nullptr;
        uint64_t layout_revision = 0;
        size_t controllers = 0;
        size_t dots = 0;
        int64_t port_n = 0, port_nmax_t = 0;
        int rgb_class = 0;
        int32_t w = 0, h = 0;
        uint64_t tables_revision = 0;
        friend bool operator==(const map_key&, const map_key&) = default;
    };
    map_key key_of(const project_document& doc) const;

    output_settings settings_;
    bool enabled_ = false;
    channel_tables tables_ = setgamaa(1.8, {255, 255, 255, 255}, false);
    channel_order order_ = identity_order();
    uint64_t tables_revision_ = 0;
    uint64_t settings_revision_ = 1;
    uint64_t configured_revision_ = 0;
    map_key key_;
    std::vector<live_channel_map> maps_;
    std::vector<std::optional<live_target>> targets_;
    std::vector<std::string> not_sending_;
    live_sender sender_;
};

// The target for controller `controller` with these settings, or the
// message why there is none (address missing or invalid, universes beyond
// 63999, offsets beyond 32 bits). `channels` is the controller's channel count.
std::optional<live_target> make_live_target(const controller_output& out, size_t controller, size_t channels,
                                            int rgb_class, std::string_view lg, message* why);

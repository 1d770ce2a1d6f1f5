// Live output speed: 100,000 RGB pixels (one controller of 8 ports of 12,500
// pixels: 589 E1.31 universes) sent over loopback at 40 frames a second.
// A receiver thread counts the frames that arrive complete. The sender's CPU
// per frame is compared with a baseline measured in the same run: a memcpy
// of the frame's channel bytes plus sending the same packets through a plain
// socket loop (the kernel's send cost). Run by hand:
//   build/bin/bench_live
#include "live_sender.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <thread>
#include <vector>

namespace {

constexpr int ports = 8;
constexpr int pixels_per_port = 12500;
constexpr int width = 500;

double cpu_seconds(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

project_document big_project()
{
    project_document doc;
    doc.Tcontroller.clear();
    doc.Tcontroller_t.RGB_Class = 0;
    doc.Tcontroller_t.port_n = ports;
    doc.Tcontroller_t.port_nmax = pixels_per_port;
    doc.Tcontroller_t.port_nmax_t = pixels_per_port;
    doc.p_canvas.w = width;
    doc.p_canvas.h = ports * pixels_per_port / width;
    doc.Tcontroller.emplace_back(ports, pixels_per_port, pixels_per_port, "KT-60");
    int node = 0;
    for (int p = 0; p < ports; ++p)
        for (int x = 0; x < pixels_per_port; ++x, ++node) {
            z_back_Tcontroller d;
            d.dot_t = {static_cast<float>(node % width), static_cast<float>(node / width), 0.5f};
            doc.Tcontroller[0].portlist[static_cast<size_t>(p)].dot_cs.push_back(d);
        }
    return doc;
}

int loopback_socket(uint16_t& port, bool big_buffer)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (big_buffer) {
        int size = 64 << 20;
        if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
            ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    }
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return fd;
}

// Counts, per sequence number, the universes that arrived; a frame is
// complete when all of them did.
struct e131_counter {
    int fd = -1;
    size_t universes = 0;
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> complete{0};
    double cpu = 0.0;
    void run()
    {
        std::vector<size_t> seen(256, 0);
        std::vector<uint8_t> b(2048);
        while (!stop) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20) != 1)
                continue;
            while (::recv(fd, b.data(), b.size(), MSG_DONTWAIT) == 638) {
                const uint8_t sequence = b[111];
                if (++seen[sequence] == universes) {
                    seen[sequence] = 0;
                    ++complete;
                }
            }
        }
        cpu = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
    }
};

void BM_live_100k_pixels_at_40fps(benchmark::State& state)
{
    const project_document doc = big_project();
    frame f(static_cast<size_t>(doc.p_canvas.w) * static_cast<size_t>(doc.p_canvas.h));
    for (size_t i = 0; i < f.size(); ++i)
        f[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i * 7), 0};
    const size_t channels = static_cast<size_t>(ports) * pixels_per_port * 3;
    const size_t universes = universes_for(channels, 0);

    for (auto _ : state) {
        uint16_t port = 0;
        e131_counter counter;
        counter.fd = loopback_socket(port, true);
        counter.universes = universes;
        std::thread receiver([&] { counter.run(); });

        live_output live;
        output_settings s;
        controller_output o;
        o.protocol = live_protocol::e131_unicast;
        o.address = "127.0.0.1";
        o.port = port;
        o.on = true;
        set_output_of(s, 0, o);
        live.set_settings(s);
        live.set_tables(setgamaa(1.8, {255, 255, 255, 255}, false), identity_order());
        live.set_enabled(true);
        live.show(doc, f); // builds the channel map once
        live.sender().flush();

        const int frames = static_cast<int>(state.range(0));
        const double cpu_before = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID);
        auto tick = std::chrono::steady_clock::now();
        for (int k = 0; k < frames; ++k) {
            std::this_thread::sleep_until(tick);
            tick += std::chrono::milliseconds(25);
            live.show(doc, f);
            live.sender().flush(); // one frame at a time: none is skipped
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        counter.stop = true;
        receiver.join();
        const double sender_cpu = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu_before - counter.cpu;

        // Baseline of the same run: copy the channel bytes and send the same
        // packets with a plain loop.
        std::vector<uint8_t> source(channels, 1), copy(channels);
        uint16_t sink_port = 0;
        const int sink = loopback_socket(sink_port, false);
        const int out = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(sink_port);
        ::connect(out, reinterpret_cast<sockaddr*>(&to), sizeof to);
        std::vector<uint8_t> packet(638, 0);
        const double base_before = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID);
        for (int k = 0; k < frames; ++k) {
            std::memcpy(copy.data(), source.data(), channels);
            benchmark::DoNotOptimize(copy.data());
            for (size_t u = 0; u < universes; ++u)
                (void)::send(out, packet.data(), packet.size(), 0);
        }
        const double baseline = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID) - base_before;
        ::close(out);
        ::close(sink);
        ::close(counter.fd);

        const auto status = live.status(doc);
        state.counters["universes"] = static_cast<double>(universes);
        state.counters["frames"] = frames;
        state.counters["complete_frames"] = static_cast<double>(counter.complete.load()) - 1; // less the warm-up frame
        state.counters["send_errors"] = status.empty() ? -1 : static_cast<double>(status[0].errors);
        state.counters["sender_cpu_ms_per_frame"] = sender_cpu * 1000.0 / frames;
        state.counters["baseline_cpu_ms_per_frame"] = baseline * 1000.0 / frames;
        state.counters["ratio_to_baseline"] = baseline > 0 ? sender_cpu / baseline : 0.0;
    }
}

} // namespace

BENCHMARK(BM_live_100k_pixels_at_40fps)->Arg(80)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();

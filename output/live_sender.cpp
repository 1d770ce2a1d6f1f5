#include "live_sender.h"

#include "sd_format.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

constexpr auto fps_window = std::chrono::seconds(1);

in_addr to_in_addr(const std::array<uint8_t, 4>& a)
{
    in_addr addr{};
    std::memcpy(&addr.s_addr, a.data(), 4); // already in network order
    return addr;
}

sockaddr_in socket_address(const std::array<uint8_t, 4>& a, uint16_t port)
{
    sockaddr_in s{};
    s.sin_family = AF_INET;
    s.sin_port = htons(port);
    s.sin_addr = to_in_addr(a);
    return s;
}

std::string error_text(int error)
{
    std::string kind;
    switch (error) {
    case ECONNREFUSED: kind = "refused"; break;
    case EHOSTUNREACH:
    case ENETUNREACH:
    case EHOSTDOWN:
    case ENETDOWN: kind = "unreachable"; break;
    default: kind = "send failed"; break;
    }
    return kind + " (" + std::strerror(error) + ")";
}

} // namespace

// ------------------------------------------------------------ live_sender

live_sender::live_sender() : cid_(make_e131_cid())
{
    thread_ = std::thread([this] { run(); });
}

live_sender::~live_sender()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
    for (channel& c : channels_)
        close_socket(c);
}

void live_sender::set_cid(const e131_cid& cid)
{
    std::lock_guard lock(mutex_);
    cid_ = cid;
}

void live_sender::close_socket(channel& c)
{
    if (c.socket >= 0)
        ::close(c.socket);
    c.socket = -1;
}

void live_sender::open_socket(channel& c)
{
    close_socket(c);
    if (!c.target)
        return;
    const live_target& t = *c.target;
    c.socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (c.socket < 0) {
        ++c.status.errors;
        c.status.last_error = error_text(errno);
        return;
    }
    // The sending thread may wait for room in the buffer, but not for long:
    // a stuck interface must not hold up stopping.
    timeval timeout{0, 200000};
    ::setsockopt(c.socket, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    if (t.protocol == live_protocol::e131_multicast) {
        const in_addr interface = to_in_addr(t.address);
        unsigned char ttl = 8;
        ::setsockopt(c.socket, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);
        if (::setsockopt(c.socket, IPPROTO_IP, IP_MULTICAST_IF, &interface, sizeof interface) != 0) {
            ++c.status.errors;
            c.status.last_error = "interface " + std::string(inet_ntoa(interface)) + ": " + std::strerror(errno);
        }
        return;
    }
    // A connected socket hears of an unreachable or refusing controller (the
    // ICMP error comes back on the next send), which is what the status shows.
    const sockaddr_in to = socket_address(t.address, t.port);
    if (::connect(c.socket, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        ++c.status.errors;
        c.status.last_error = error_text(errno);
    }
}

void live_sender::configure(const std::vector<std::optional<live_target>>& targets)
{
    std::unique_lock lock(mutex_);
    // The thread touches the sockets only while busy.
    idle_.wait(lock, [this] { return !busy_; });
    for (size_t i = targets.size(); i < channels_.size(); ++i)
        close_socket(channels_[i]);
    channels_.resize(targets.size());
    for (size_t i = 0; i < targets.size(); ++i) {
        channel& c = channels_[i];
        if (c.target == targets[i])
            continue;
        c.target = targets[i];
        c.status = {};
        c.recent.clear();
        c.ddp_sequence = 0;
        c.e131_sequence.clear();
        open_socket(c);
        c.status.sending = c.target.has_value();
    }
}

void live_sender::submit(std::vector<std::vector<uint8_t>> channels)
{
    {
        std::lock_guard lock(mutex_);
        pending_ = std::move(channels);
    }
    wake_.notify_all();
}

void live_sender::flush()
{
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return !pending_ && !busy_; });
}

std::vector<controller_status> live_sender::status() const
{
    std::lock_guard lock(mutex_);
    std::vector<controller_status> out;
    const auto now = std::chrono::steady_clock::now();
    for (const channel& c : channels_) {
        controller_status s = c.status;
        size_t recent = 0;
        for (const auto& t : c.recent)
            recent += now - t <= fps_window;
        s.frames_per_second = static_cast<double>(recent);
        out.push_back(std::move(s));
    }
    return out;
}

void live_sender::run()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || pending_; });
        if (stopping_)
            return;
        std::vector<std::vector<uint8_t>> frame = std::move(*pending_);
        pending_.reset();
        busy_ = true;
        // Sockets and counters belong to this thread while busy; configure
        // and status wait or read between frames.
        lock.unlock();
        for (size_t i = 0; i < frame.size() && i < channels_.size(); ++i)
            if (channels_[i].target && channels_[i].socket >= 0)
                send_frame(channels_[i], frame[i]);
        lock.lock();
        busy_ = false;
        idle_.notify_all();
    }
}

bool live_sender::send_packet(channel& c, const uint8_t* data, size_t size, const std::array<uint8_t, 4>* group)
{
    ssize_t n = 0;
    do {
        if (group) {
            const sockaddr_in to = socket_address(*group, c.target->port);
            n = ::sendto(c.socket, data, size, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        } else {
            n = ::send(c.socket, data, size, MSG_NOSIGNAL);
        }
    } while (n < 0 && errno == EINTR);
    std::lock_guard lock(mutex_);
    if (n == static_cast<ssize_t>(size)) {
        ++c.status.packets;
        return true;
    }
    ++c.status.errors;
    c.status.last_error = error_text(n < 0 ? errno : EMSGSIZE);
    return false;
}

void live_sender::send_frame(channel& c, const std::vector<uint8_t>& bytes)
{
    const live_target& t = *c.target;
    if (t.protocol == live_protocol::ddp) {
        const uint8_t type = ddp_data_type(t.rgb_class);
        size_t at = 0;
        do {
            const size_t n = std::min(ddp_max_data, bytes.size() - at);
            c.ddp_sequence = next_ddp_sequence(c.ddp_sequence);
            build_ddp_packet(packet_, c.ddp_sequence, type, t.byte_offset + static_cast<uint32_t>(at),
                             std::span<const uint8_t>(bytes).subspan(at, n), at + n >= bytes.size());
            send_packet(c, packet_.data(), packet_.size(), nullptr);
            at += n;
        } while (at < bytes.size());
    } else {
        const size_t per = channels_per_universe(t.rgb_class);
        const size_t universes = std::max<size_t>(universes_for(bytes.size(), t.rgb_class), 1);
        c.e131_sequence.resize(universes, 0);
        packet_.resize(e131_packet_size);
        e131_cid cid;
        {
            std::lock_guard lock(mutex_);
            cid = cid_;
        }
        for (size_t u = 0; u < universes; ++u) {
            const size_t first = u * per;
            const size_t n = first < bytes.size() ? std::min(per, bytes.size() - first) : 0;
            const auto universe = static_cast<uint16_t>(t.start_universe + u);
            build_e131_packet(packet_.data(), cid, e131_source_name, e131_default_priority, c.e131_sequence[u]++,
                              universe, std::span<const uint8_t>(bytes).subspan(std::min(first, bytes.size()), n));
            const std::array<uint8_t, 4> group = e131_multicast_group(universe);
            send_packet(c, packet_.data(), packet_.size(),
                        t.protocol == live_protocol::e131_multicast ? &group : nullptr);
        }
    }
    std::lock_guard lock(mutex_);
    ++c.status.frames;
    const auto now = std::chrono::steady_clock::now();
    c.recent.push_back(now);
    while (!c.recent.empty() && now - c.recent.front() > fps_window)
        c.recent.pop_front();
}

// ------------------------------------------------------------ live_output

std::optional<live_target> make_live_target(const controller_output& out, size_t controller, size_t channels,
                                            int rgb_class, std::string_view lg, message* why)
{
    if (const auto problem = check_controller_output(out, controller, lg)) {
        if (why)
            *why = *problem;
        return std::nullopt;
    }
    const std::string c = std::to_string(controller + 1);
    live_target t;
    t.protocol = out.protocol;
    t.address = *parse_ipv4(out.address);
    t.port = effective_port(out);
    t.start_universe = out.start_universe;
    t.byte_offset = out.byte_offset;
    t.rgb_class = rgb_class;
    if (out.protocol == live_protocol::ddp) {
        if (static_cast<uint64_t>(out.byte_offset) + channels > UINT32_MAX + uint64_t{1}) {
            if (why)
                *why = bilingual_message(lg, "控制器 " + c + " 的字节偏移太大",
                                         "The byte offset of controller " + c + " puts its pixels past 4 GB.");
            return std::nullopt;
        }
    } else {
        const size_t universes = std::max<size_t>(universes_for(channels, rgb_class), 1);
        if (out.start_universe + universes - 1 > e131_last_universe) {
            if (why)
                *why = bilingual_message(lg,
                                         "控制器 " + c + " 需要 " + std::to_string(universes) +
                                             " 个Universe，超过63999",
                                         "Controller " + c + " needs " + std::to_string(universes) +
                                             " universes from " + std::to_string(out.start_universe) +
                                             ", past the last universe 63999.");
            return std::nullopt;
        }
    }
    return t;
}

void live_output::set_settings(const output_settings& settings)
{
    if (settings == settings_)
        return;
    settings_ = settings;
    ++settings_revision_;
}

void live_output::set_enabled(bool on)
{
    if (on == enabled_)
        return;
    enabled_ = on;
    ++settings_revision_;
    if (!on) {
        targets_.clear();
        sender_.configure({});
        configured_revision_ = settings_revision_;
    }
}

void live_output::set_tables(const channel_tables& tables, const channel_order& order)
{
    const bool same_order = std::equal(order.begin(), order.end(), order_.begin(), [](const ord_color& a, const ord_color& b) {
        return a.ID == b.ID && a.name == b.name;
    });
    if (tables.gamma == tables_.gamma && same_order)
        return;
    tables_ = tables;
    order_ = order;
    ++tables_revision_;
}

live_output::map_key live_output::key_of(const project_document& doc) const
{
    map_key k;
    k.doc = &doc;
    k.layout_revision = doc.layout_revision;
    k.controllers = doc.Tcontroller.size();
    for (const TController_Class& c : doc.Tcontroller)
        for (const tcontroller_cc& p : c.portlist)
            k.dots += p.dot_cs.size();
    k.port_n = doc.Tcontroller_t.port_n;
    k.port_nmax_t = doc.Tcontroller_t.port_nmax_t;
    k.rgb_class = doc.Tcontroller_t.RGB_Class;
    k.w = doc.p_canvas.w;
    k.h = doc.p_canvas.h;
    k.tables_revision = tables_revision_;
    return k;
}

void live_output::reconfigure(const project_document& doc)
{
    const map_key key = key_of(doc);
    const bool remap = maps_.size() != doc.Tcontroller.size() || !(key == key_);
    if (remap) {
        maps_.clear();
        for (size_t c = 0; c < doc.Tcontroller.size(); ++c)
            maps_.emplace_back(doc, c, tables_, order_);
        key_ = key;
    }
    if (!remap && configured_revision_ == settings_revision_)
        return;
    targets_.assign(maps_.size(), std::nullopt);
    not_sending_.assign(maps_.size(), std::string());
    for (size_t c = 0; c < maps_.size(); ++c) {
        const controller_output out = output_of(settings_, c);
        if (!out.on) {
            not_sending_[c] = bilingual_message(lg, "关", "off").text;
            continue;
        }
        message why;
        targets_[c] = make_live_target(out, c, maps_[c].size(), doc.Tcontroller_t.RGB_Class, lg, &why);
        if (!targets_[c])
            not_sending_[c] = why.text;
    }
    sender_.configure(enabled_ ? targets_ : std::vector<std::optional<live_target>>{});
    configured_revision_ = settings_revision_;
}

bool live_output::show(const project_document& doc, const frame& f)
{
    if (!enabled_)
        return false;
    reconfigure(doc);
    std::vector<std::vector<uint8_t>> channels(maps_.size());
    bool any = false;
    for (size_t c = 0; c < maps_.size(); ++c)
        if (targets_[c]) {
            channels[c] = maps_[c].encode(f);
            any = true;
        }
    if (!any)
        return false;
    sender_.submit(std::move(channels));
    return true;
}

std::vector<controller_status> live_output::status(const project_document& doc) const
{
    std::vector<controller_status> out(doc.Tcontroller.size());
    const std::vector<controller_status> sent = sender_.status();
    for (size_t c = 0; c < out.size(); ++c) {
        if (c < sent.size() && sent[c].sending)
            out[c] = sent[c];
        else if (enabled_ && c < not_sending_.size())
            out[c].not_sending = not_sending_[c];
    }
    return out;
}

#include "live_packets.h"

#include "sd_format.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

namespace {

void put16(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

void put32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// PDU flags (0x7: vector, header and data present) with the PDU's length.
void put_flags_length(uint8_t* p, size_t length)
{
    put16(p, 0x7000u | static_cast<uint32_t>(length & 0x0FFF));
}

} // namespace

uint8_t ddp_data_type(int rgb_class)
{
    constexpr uint8_t bits8 = 3; // SSS: 8 bits per element
    switch (rgb_class) {
    case 1: return static_cast<uint8_t>(3 << 3 | bits8); // RGBW
    case 2: return static_cast<uint8_t>(4 << 3 | bits8); // greyscale
    default: return static_cast<uint8_t>(1 << 3 | bits8); // RGB
    }
}

uint8_t next_ddp_sequence(uint8_t sequence)
{
    return sequence >= 15 ? 1 : static_cast<uint8_t>(sequence + 1);
}

void build_ddp_packet(std::vector<uint8_t>& out, uint8_t sequence, uint8_t data_type, uint32_t offset,
                      std::span<const uint8_t> data, bool push)
{
    const size_t n = std::min(data.size(), ddp_max_data);
    out.resize(ddp_header_size + n);
    out[0] = static_cast<uint8_t>(ddp_flag_version1 | (push ? ddp_flag_push : 0));
    out[1] = static_cast<uint8_t>(sequence & 0x0F);
    out[2] = data_type;
    out[3] = ddp_destination_default;
    put32(&out[4], offset);
    put16(&out[8], static_cast<uint32_t>(n));
    if (n)
        std::memcpy(&out[ddp_header_size], data.data(), n);
}

std::vector<std::vector<uint8_t>> ddp_frame_packets(std::span<const uint8_t> channels, uint32_t offset,
                                                    uint8_t data_type, uint8_t& sequence)
{
    std::vector<std::vector<uint8_t>> packets;
    size_t at = 0;
    do {
        const size_t n = std::min(ddp_max_data, channels.size() - at);
        sequence = next_ddp_sequence(sequence);
        packets.emplace_back();
        build_ddp_packet(packets.back(), sequence, data_type, offset + static_cast<uint32_t>(at),
                         channels.subspan(at, n), at + n >= channels.size());
        at += n;
    } while (at < channels.size());
    return packets;
}

e131_cid make_e131_cid()
{
    std::random_device device;
    std::mt19937_64 engine((static_cast<uint64_t>(device()) << 32) ^ device());
    e131_cid cid{};
    for (uint8_t& b : cid)
        b = static_cast<uint8_t>(engine());
    cid[6] = static_cast<uint8_t>((cid[6] & 0x0F) | 0x40); // version 4
    cid[8] = static_cast<uint8_t>((cid[8] & 0x3F) | 0x80); // RFC 4122 variant
    return cid;
}

void build_e131_packet(uint8_t* out, const e131_cid& cid, std::string_view source_name, uint8_t priority,
                       uint8_t sequence, uint16_t universe, std::span<const uint8_t> slots)
{
    static constexpr uint8_t acn_identifier[12] = {0x41, 0x53, 0x43, 0x2D, 0x45, 0x31,
                                                   0x2E, 0x31, 0x37, 0x00, 0x00, 0x00};
    std::memset(out, 0, e131_packet_size);
    // Root layer.
    put16(out + 0, 0x0010); // preamble size
    put16(out + 2, 0x0000); // post-amble size
    std::memcpy(out + 4, acn_identifier, sizeof acn_identifier);
    put_flags_length(out + 16, e131_packet_size - 16);
    put32(out + 18, 0x00000004); // VECTOR_ROOT_E131_DATA
    std::memcpy(out + 22, cid.data(), cid.size());
    // Framing layer.
    put_flags_length(out + 38, e131_packet_size - 38);
    put32(out + 40, 0x00000002); // VECTOR_E131_DATA_PACKET
    std::memcpy(out + 44, source_name.data(), std::min<size_t>(source_name.size(), 63)); // NUL-terminated
    out[108] = priority;
    put16(out + 109, 0); // no synchronisation universe
    out[111] = sequence;
    out[112] = 0; // options: not preview, not terminated, no forced sync
    put16(out + 113, universe);
    // DMP layer.
    put_flags_length(out + 115, e131_packet_size - 115);
    out[117] = 0x02; // VECTOR_DMP_SET_PROPERTY
    out[118] = 0xA1; // address and data type
    put16(out + 119, 0x0000); // first property address
    put16(out + 121, 0x0001); // address increment
    put16(out + 123, 1 + e131_slots); // property value count: start code and slots
    out[125] = 0x00; // start code
    std::memcpy(out + 126, slots.data(), std::min(slots.size(), e131_slots));
}

size_t channels_per_universe(int rgb_class)
{
    return rgb_class == 1 ? 508 : 510;
}

size_t universes_for(size_t channels, int rgb_class)
{
    const size_t per = channels_per_universe(rgb_class);
    return (channels + per - 1) / per;
}

std::array<uint8_t, 4> e131_multicast_group(uint16_t universe)
{
    return {239, 255, static_cast<uint8_t>(universe >> 8), static_cast<uint8_t>(universe)};
}

live_channel_map::live_channel_map(const project_document& doc, size_t controller, const channel_tables& tables,
                                   const channel_order& order_in)
{
    const tcontrooler_type& t = doc.Tcontroller_t;
    rgb_class_ = t.RGB_Class;
    bytes_per_pixel_ = std::max(bytes_per_pixel(rgb_class_), 1);
    const int64_t ports = std::clamp<int64_t>(t.port_n, 0, max_ports_per_controller);
    // A channel count past what 32 bits of DDP offset can address is cut.
    pixels_per_port_ = std::clamp<int64_t>(t.port_nmax_t, 0, int64_t{1} << 24);
    const channel_order order = is_valid_order(order_in) ? order_in : identity_order();
    for (size_t k = 0; k < 4; ++k)
        std::copy(tables.gamma[k].begin(), tables.gamma[k].end(), lut_.begin() + static_cast<ptrdiff_t>(k * 256));

    const size_t b = static_cast<size_t>(bytes_per_pixel_);
    off_.assign(static_cast<size_t>(ports * pixels_per_port_) * b, 0);
    for (size_t i = 0; i < off_.size(); ++i) {
        const size_t in_port = pixels_per_port_ > 0 ? i % static_cast<size_t>(pixels_per_port_ * bytes_per_pixel_) : i;
        off_[i] = lut_[(rgb_class_ == 2 ? in_port % 3 : in_port % b) * 256];
    }
    if (controller >= doc.Tcontroller.size())
        return;
    const TController_Class& c = doc.Tcontroller[controller];
    const int32_t w = doc.p_canvas.w;
    const uint64_t cells = static_cast<uint64_t>(std::max(doc.p_canvas.h, 0)) * static_cast<uint64_t>(std::max(w, 0));
    auto node_of = [&](const z_back_Tcontroller& dot) -> int64_t {
        const double v = std::trunc(static_cast<double>(dot.dot_t.y) * w + static_cast<double>(dot.dot_t.x));
        if (!(v >= 0.0 && v < static_cast<double>(cells) && v < 1.0e9))
            return -1;
        return static_cast<int64_t>(v);
    };
    for (int64_t p = 0; p < ports && p < static_cast<int64_t>(c.portlist.size()); ++p) {
        const std::vector<z_back_Tcontroller>& dots = c.portlist[static_cast<size_t>(p)].dot_cs;
        const int64_t count = std::min<int64_t>(static_cast<int64_t>(dots.size()), pixels_per_port_);
        for (int64_t x = 0; x < count; ++x) {
            const int64_t node = node_of(dots[static_cast<size_t>(x)]);
            if (node < 0)
                continue;
            const size_t first = channel_of(p, x);
            if (rgb_class_ == 2) {
                // W lamps: the SD card groups three white pixels as the three
                // channels of one driver, and the colour order permutes them
                // within the group; channel k of the group carries pixel
                // 3g + ID[k]. So pixel x lands on the channel whose ID is x mod 3.
                const int64_t group = x / 3 * 3;
                for (size_t k = 0; k < 3; ++k)
                    if (order[k].ID == x - group && group + static_cast<int64_t>(k) < pixels_per_port_)
                        sources_.push_back({static_cast<uint32_t>(channel_of(p, group) + k),
                                            static_cast<uint32_t>(node * 4 + 3), static_cast<uint16_t>(k)});
                continue;
            }
            for (size_t k = 0; k < b; ++k)
                sources_.push_back({static_cast<uint32_t>(first + k),
                                    static_cast<uint32_t>(node * 4 + order[k].ID), static_cast<uint16_t>(k)});
        }
    }
}

size_t live_channel_map::channel_of(int64_t port, int64_t pixel) const
{
    return static_cast<size_t>((port * pixels_per_port_ + pixel) * bytes_per_pixel_);
}

void live_channel_map::encode(const frame& f, uint8_t* out) const
{
    if (!off_.empty())
        std::memcpy(out, off_.data(), off_.size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(f.data());
    const size_t frame_bytes = f.size() * sizeof(t_color);
    for (const source& s : sources_)
        if (s.frame_byte < frame_bytes)
            out[s.channel] = lut_[static_cast<size_t>(s.table) * 256 + bytes[s.frame_byte]];
}

std::vector<uint8_t> live_channel_map::encode(const frame& f) const
{
    std::vector<uint8_t> out(off_.size());
    encode(f, out.data());
    return out;
}

#include "channel_map.h"

#include "installation_check.h"

#include <cmath>

namespace {

uint64_t node_of(const z_back_Tcontroller& dot, int32_t w, uint64_t cells)
{
    const double v = std::trunc(static_cast<double>(dot.dot_t.y) * w + static_cast<double>(dot.dot_t.x));
    if (!(v >= 0.0 && v < static_cast<double>(cells)))
        return no_grid_node;
    return static_cast<uint64_t>(v);
}

} // namespace

channel_map build_channel_map(const project_document& doc)
{
    channel_map map;
    const int lamp = doc.Tcontroller_t.RGB_Class;
    map.channels_per_pixel = lamp >= 0 && lamp <= 2 ? channels_per_pixel(lamp) : 0;
    const int32_t w = doc.p_canvas.w;
    const uint64_t cells = doc.p_canvas.w > 0 && doc.p_canvas.h > 0
                               ? static_cast<uint64_t>(doc.p_canvas.w) * static_cast<uint64_t>(doc.p_canvas.h)
                               : 0;
    uint64_t channel = 0;
    for (size_t c = 0; c < doc.Tcontroller.size(); ++c) {
        controller_channel_range range{channel, 0};
        const TController_Class& controller = doc.Tcontroller[c];
        for (size_t p = 0; p < controller.portlist.size(); ++p) {
            const std::vector<z_back_Tcontroller>& dots = controller.portlist[p].dot_cs;
            for (size_t x = 0; x < dots.size(); ++x) {
                map.pixels.push_back({static_cast<int32_t>(c), static_cast<int32_t>(p), static_cast<int32_t>(x),
                                      channel, node_of(dots[x], w, cells)});
                channel += static_cast<uint64_t>(map.channels_per_pixel);
            }
        }
        range.count = channel - range.first;
        map.controllers.push_back(range);
    }
    map.channel_count = channel;
    return map;
}

std::string channel_map_csv(const channel_map& map)
{
    std::string text = "controller,port,pixel,first_channel\r\n";
    text.reserve(text.size() + map.pixels.size() * 20);
    for (const channel_map_pixel& px : map.pixels) {
        text += std::to_string(px.controller + 1);
        text += ',';
        text += std::to_string(px.port + 1);
        text += ',';
        text += std::to_string(px.pixel + 1);
        text += ',';
        text += std::to_string(px.first_channel + 1);
        text += "\r\n";
    }
    return text;
}

channel_frame_encoder::channel_frame_encoder(const channel_map& map, const channel_order& order,
                                             const channel_tables* tables)
{
    for (size_t k = 0; k < 4; ++k)
        for (size_t i = 0; i < 256; ++i)
            lut_[k * 256 + i] = tables ? tables->gamma[k][i] : static_cast<uint8_t>(i);
    const int cpp = map.channels_per_pixel;
    channels_.reserve(map.channel_count);
    for (const channel_map_pixel& px : map.pixels) {
        for (int k = 0; k < cpp; ++k) {
            // A W pixel's one channel carries w through CH1's table.
            const int component = cpp == 1 ? 3 : order[static_cast<size_t>(k)].ID;
            const bool on_grid = px.node != no_grid_node && px.node < (uint64_t{1} << 30);
            const uint32_t frame_byte =
                on_grid ? static_cast<uint32_t>(px.node * 4 + static_cast<uint64_t>(component & 3)) : off;
            channels_.push_back({frame_byte, static_cast<uint32_t>(k) * 256});
        }
    }
}

void channel_frame_encoder::encode(const frame& f, uint64_t first, uint64_t count, uint8_t* out) const
{
    // t_color is four plain bytes r, g, b, w.
    const auto* bytes = reinterpret_cast<const uint8_t*>(f.data());
    const uint64_t frame_bytes = static_cast<uint64_t>(f.size()) * 4;
    const uint8_t* lut = lut_.data();
    const source* s = channels_.data() + first;
    for (uint64_t i = 0; i < count; ++i) {
        const uint32_t at = s[i].frame_byte;
        out[i] = lut[s[i].table + (at < frame_bytes ? bytes[at] : 0)];
    }
}

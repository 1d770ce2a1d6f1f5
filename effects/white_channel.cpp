#include "white_channel.h"

#include "frame_store.h"

#include <string>

namespace {

bool deletes_source(white_item item)
{
    return item == white_item::RGBWRGB1 || item == white_item::MenuItem13;
}

} // namespace

t_color convert_white(t_color c, white_item item, uint8_t view)
{
    const bool keep = !deletes_source(item);
    if (view == w_view)
        return {c.w, c.w, c.w, keep ? c.w : uint8_t{0}};
    if (c.r != c.g || c.g != c.b)
        return c;
    const uint8_t level = c.r;
    return keep ? t_color{level, level, level, level} : t_color{0, 0, 0, level};
}

void convert_white(frame& f, white_item item, uint8_t view)
{
    for (t_color& c : f)
        c = convert_white(c, item, view);
}

edit_outcome convert_white_range(project_document& doc, white_item item, const timeline_selection& s,
                                 message_sink& messages)
{
    tcolor_list_class* effect = current_effect(doc);
    if (!effect || effect->ZTcolor.empty())
        return {};
    const uint8_t view = doc.p_canvas.list_RGBWY_p;
    const frame_range r = view == w_view ? s.grid2 : s.grid1;
    const auto n = static_cast<int32_t>(effect->ZTcolor.size());
    if (r.first < 0 || r.last < 0 || r.first >= n || r.last >= n) {
        messages.show(frame_numbers_refusal(doc, n));
        return {};
    }
    if (item == white_item::RGBWRGB1 || item == white_item::RGBWRGB2)
        doc.ZTcolor_copy.emplace();
    for (int32_t k = r.first; k <= r.last; ++k)
        convert_white(effect->ZTcolor[static_cast<size_t>(k)], item, view);
    edit_outcome out;
    out.done = true;
    out.timeline = timeline_refresh(doc);
    messages.show(bilingual_message(doc.lg, range_done_text(r, "转换完成"),
                                    "Frames " + std::to_string(r.first + 1) + " to " +
                                        std::to_string(r.last + 1) + ": converted"));
    return out;
}

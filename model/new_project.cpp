#include "new_project.h"

#include <charconv>

namespace {

// A field that must hold a whole number in [1, high], named in both languages.
std::optional<message> check_count(const std::string& lg, std::optional<int64_t> value,
                                   int64_t high, std::string_view cn_field,
                                   std::string_view en_field)
{
    if (value && *value >= 1 && *value <= high)
        return std::nullopt;
    const std::string cn =
        std::string(cn_field) + "须为 1 到 " + std::to_string(high) + " 之间的整数";
    const std::string en = std::string(en_field) + " must be a whole number from 1 to " +
                           std::to_string(high) + ".";
    return bilingual_message(lg, cn, en);
}

} // namespace

std::optional<int64_t> parse_count(std::string_view text)
{
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    // from_chars would take a sign; the box holds digits only. 18 digits
    // always fit, and leave room for the W rescale's factor of three.
    if (text.empty() || text.size() > 18)
        return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9')
            return std::nullopt;
    int64_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

lamp_rescale rescale_for_lamp_type(int64_t v, int rgb_class)
{
    switch (rgb_class) {
    case 1: {
        // v * 3 / 4 rounded to the nearest, halves to even.
        const int64_t n = v * 3;
        int64_t q = n / 4;
        const int64_t r = n % 4;
        if (r > 2 || (r == 2 && q % 2 != 0))
            ++q;
        return {q, true};
    }
    case 2:
        return {v * 3, true};
    default:
        return {v, false};
    }
}

message port_max_message(int64_t value, std::string_view lg)
{
    return bilingual_message(lg, "端口最大数量：" + std::to_string(value),
                             "Pixels per port at most: " + std::to_string(value));
}

std::optional<ic_class> chip_named(const std::vector<TIC_Class>& groups, std::string_view name)
{
    std::optional<ic_class> found;
    for (const TIC_Class& group : groups) {
        for (const ic_class& chip : group.ic_sub) {
            if (chip.com_name == name) {
                found = chip;
                break;
            }
        }
    }
    return found;
}

bool keep_chosen_chip(project_document& doc)
{
    if (doc.P_ic.com_name.empty())
        return false;
    const std::optional<ic_class> same = chip_named(doc.Com_IC, doc.P_ic.com_name);
    if (!same)
        return false;
    doc.P_ic = *same;
    return true;
}

std::optional<int64_t> choose_chip(project_document& doc, const ic_class& chip)
{
    doc.P_ic = chip;
    if (chip.com_name != dmx_chip_name)
        return std::nullopt;
    doc.Tcontroller_t.port_nmax = dmx_universe_size;
    return dmx_universe_size;
}

new_project_outcome create_new_project(project_document& doc, const new_project_form& form)
{
    auto refuse = [](message m) { return new_project_outcome{false, std::move(m)}; };

    if (doc.P_ic.com_name.empty())
        return refuse(bilingual_message(doc.lg, "选择IC型号", "First select IC TYPE"));

    const std::optional<int64_t> h = parse_count(form.height);
    if (auto m = check_count(doc.lg, h, max_canvas_side, "画布高度", "The canvas height"))
        return refuse(*m);
    const std::optional<int64_t> w = parse_count(form.width);
    if (auto m = check_count(doc.lg, w, max_canvas_side, "画布宽度", "The canvas width"))
        return refuse(*m);

    const std::optional<int64_t> ports = model_port_count(form.model_index);
    if (!ports)
        return refuse(bilingual_message(doc.lg, "选择控制器型号", "First select a controller model"));
    if (form.lamp_index < 0 || form.lamp_index > 2)
        return refuse(bilingual_message(doc.lg, "选择灯具类型", "First select a lamp type"));

    // A port that may take no dot could never be filled, so v = 0 is refused.
    const std::optional<int64_t> v = parse_count(form.requested_pixels);
    if (auto m = check_count(doc.lg, v, max_requested_pixels, "端口最大点数", "Pixels per port"))
        return refuse(*m);

    const int64_t port_nmax =
        scale_port_nmax_for_lamp(*model_port_nmax(form.model_index, *v), form.lamp_index);

    // The KT-20 has a single port, which must hold the whole canvas.
    if (form.model_index == 1 && port_nmax < *h * *w)
        return refuse(single_controller_limit_message(doc.lg, port_nmax));

    // Every check has passed: only now does the document change.
    z_canvas_class& canvas = doc.p_canvas;
    canvas.h = static_cast<int32_t>(*h);
    canvas.w = static_cast<int32_t>(*w);
    canvas.jiange = 16.0f;
    canvas.cir_size = static_cast<int32_t>(16.0f / 2);

    tcontrooler_type& type = doc.Tcontroller_t;
    type.t_name = form.model_text;
    type.t_num = form.model_index;
    type.RGB_Class = form.lamp_index;
    type.beiz = form.remark;
    type.d_point = 0;
    type.d_port = 0;
    type.port_n = *ports;
    type.port_nmax = port_nmax;
    type.port_nmax_t = *v;

    doc.p_savepath = form.path;
    return {true, {}};
}

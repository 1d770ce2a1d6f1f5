#include "custom_model.h"

#include "canvas.h"
#include "dxfclass.h"
#include "new_project.h"
#include "p_back_dot.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <unordered_map>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int32_t max_depth = 255;

std::string num(uint64_t v)
{
    return std::to_string(v);
}

custom_model_problem problem(std::string cn, std::string en)
{
    return custom_model_problem{std::move(cn), std::move(en)};
}

std::string escaped(std::string_view text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\n': out += "&#10;"; break;
        case '\r': out += "&#13;"; break;
        case '\t': out += "&#9;"; break;
        default:
            if (static_cast<unsigned char>(c) >= 0x20)
                out += c;
        }
    }
    return out;
}

void append_utf8(std::string& out, uint32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | cp >> 6);
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | cp >> 12);
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | cp >> 18);
        out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// An attribute value with its entities replaced; nullopt for an entity
// that is none.
std::optional<std::string> unescaped(std::string_view v)
{
    std::string out;
    for (size_t i = 0; i < v.size(); ++i) {
        if (v[i] != '&') {
            out += v[i];
            continue;
        }
        const size_t semi = v.find(';', i);
        if (semi == std::string_view::npos || semi - i > 12)
            return std::nullopt;
        const std::string_view e = v.substr(i + 1, semi - i - 1);
        if (e == "amp") out += '&';
        else if (e == "lt") out += '<';
        else if (e == "gt") out += '>';
        else if (e == "quot") out += '"';
        else if (e == "apos") out += '\'';
        else if (e.size() >= 2 && e[0] == '#') {
            uint32_t cp = 0;
            const bool hex = e[1] == 'x' || e[1] == 'X';
            const std::string_view digits = e.substr(hex ? 2 : 1);
            auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), cp, hex ? 16 : 10);
            if (digits.empty() || ec != std::errc() || p != digits.data() + digits.size() || cp == 0 || cp > 0x10FFFF ||
                (cp >= 0xD800 && cp < 0xE000))
                return std::nullopt;
            append_utf8(out, cp);
        } else {
            return std::nullopt;
        }
        i = semi;
    }
    return out;
}

bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && is_space(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && is_space(s.back()))
        s.remove_suffix(1);
    return s;
}

bool whole_number(std::string_view s, uint64_t max, uint64_t& v)
{
    s = trimmed(s);
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    return !s.empty() && ec == std::errc() && p == s.data() + s.size() && v <= max;
}

std::vector<std::string_view> split(std::string_view s, char by)
{
    std::vector<std::string_view> parts;
    size_t from = 0;
    for (;;) {
        const size_t at = s.find(by, from);
        if (at == std::string_view::npos) {
            parts.push_back(s.substr(from));
            return parts;
        }
        parts.push_back(s.substr(from, at - from));
        from = at + 1;
    }
}

bool same_letters(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

} // namespace

std::optional<custom_model> layout_model(const project_document& doc, const custom_model_request& request,
                                         message& problem_message)
{
    const std::string& lg = doc.lg;
    custom_model model;
    model.name = request.name;
    model.width = doc.p_canvas.w;
    model.height = doc.p_canvas.h;
    if (model.width < 1 || model.height < 1) {
        problem_message = bilingual_message(lg, "没有画布", "The project has no canvas.");
        return std::nullopt;
    }
    if (request.scope != custom_model_scope::project &&
        (request.controller < 0 || static_cast<size_t>(request.controller) >= doc.Tcontroller.size())) {
        problem_message = bilingual_message(lg, "没有控制器 " + num(static_cast<uint64_t>(request.controller) + 1),
                                            "There is no controller " +
                                                std::to_string(static_cast<int64_t>(request.controller) + 1) + ".");
        return std::nullopt;
    }
    if (request.scope == custom_model_scope::port &&
        (request.port < 0 ||
         static_cast<size_t>(request.port) >= doc.Tcontroller[static_cast<size_t>(request.controller)].portlist.size())) {
        problem_message = bilingual_message(lg, "没有端口 " + std::to_string(static_cast<int64_t>(request.port) + 1),
                                            "There is no port " + std::to_string(static_cast<int64_t>(request.port) + 1) +
                                                " on controller " + std::to_string(request.controller + 1) + ".");
        return std::nullopt;
    }
    std::unordered_map<uint64_t, int32_t> layers; // cell -> pixels placed in it so far
    uint32_t number = 0;
    for (size_t c = 0; c < doc.Tcontroller.size(); ++c) {
        if (request.scope != custom_model_scope::project && static_cast<int32_t>(c) != request.controller)
            continue;
        const TController_Class& controller = doc.Tcontroller[c];
        for (size_t p = 0; p < controller.portlist.size(); ++p) {
            if (request.scope == custom_model_scope::port && static_cast<int32_t>(p) != request.port)
                continue;
            for (const z_back_Tcontroller& dot : controller.portlist[p].dot_cs) {
                ++number;
                const double x = std::trunc(static_cast<double>(dot.dot_t.x));
                const double y = std::trunc(static_cast<double>(dot.dot_t.y));
                if (!(x >= 0 && y >= 0 && x < model.width && y < model.height))
                    continue; // keeps its number, so numbers stay those of the channel map
                const auto row = static_cast<int32_t>(y), column = static_cast<int32_t>(x);
                int32_t& layer = layers[static_cast<uint64_t>(row) * static_cast<uint64_t>(model.width) +
                                        static_cast<uint64_t>(column)];
                model.nodes.push_back({number, row, column, layer});
                model.depth = std::max(model.depth, layer + 1);
                ++layer;
            }
        }
    }
    if (model.nodes.empty()) {
        problem_message = bilingual_message(lg, "所选部分没有点", "The chosen part of the layout holds no pixel.");
        return std::nullopt;
    }
    return model;
}

std::string custom_model_xml(const custom_model& model)
{
    const size_t w = static_cast<size_t>(model.width), h = static_cast<size_t>(model.height);
    std::vector<uint32_t> cells(w * h * static_cast<size_t>(model.depth), 0);
    for (const custom_model_node& n : model.nodes)
        cells[(static_cast<size_t>(n.layer) * h + static_cast<size_t>(n.row)) * w + static_cast<size_t>(n.column)] =
            n.number;
    std::string grid;
    for (size_t l = 0; l < static_cast<size_t>(model.depth); ++l) {
        if (l > 0)
            grid += '|';
        for (size_t r = 0; r < h; ++r) {
            if (r > 0)
                grid += ';';
            for (size_t c = 0; c < w; ++c) {
                if (c > 0)
                    grid += ',';
                if (const uint32_t v = cells[(l * h + r) * w + c])
                    grid += std::to_string(v);
            }
        }
    }
    std::string compressed;
    for (const custom_model_node& n : model.nodes) {
        compressed += std::to_string(n.number) + "," + std::to_string(n.row) + "," + std::to_string(n.column);
        if (model.depth > 1)
            compressed += "," + std::to_string(n.layer);
        compressed += ';';
    }
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<custommodel name=\"" + escaped(model.name) + "\" parm1=\"" +
           std::to_string(model.width) + "\" parm2=\"" + std::to_string(model.height) + "\" Depth=\"" +
           std::to_string(model.depth) + "\" CustomModel=\"" + grid + "\" CustomModelCompressed=\"" + compressed +
           "\"/>\n";
}

std::optional<message> export_custom_model(const project_document& doc, const custom_model_request& request,
                                           const std::string& path)
{
    message refusal;
    const std::optional<custom_model> model = layout_model(doc, request, refusal);
    if (!model)
        return refusal;
    const std::string text = custom_model_xml(*model);
    // Written beside its place and renamed over it once complete.
    const std::string temporary = path + ".part";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    int error = 0;
    if (fd < 0) {
        error = errno;
    } else {
        const char* p = text.data();
        size_t left = text.size();
        while (left > 0 && error == 0) {
            const ssize_t n = ::write(fd, p, left);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                error = n < 0 ? errno : ENOSPC;
            else {
                p += n;
                left -= static_cast<size_t>(n);
            }
        }
        if (error == 0 && ::fsync(fd) != 0 && errno != EINVAL)
            error = errno;
        if (::close(fd) != 0 && error == 0 && errno != EINTR)
            error = errno;
        if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0)
            error = errno;
        if (error != 0)
            ::unlink(temporary.c_str());
    }
    if (error == 0)
        return std::nullopt;
    const std::string why = std::generic_category().message(error);
    return bilingual_message(doc.lg, "无法写入文件“" + path + "”：" + why,
                             "Cannot write the file \"" + path + "\": " + why + ".");
}

custom_model_read parse_custom_model(std::string_view text)
{
    custom_model_read result;
    auto fail = [&](custom_model_problem p) {
        result.problem = std::move(p);
        return result;
    };
    // The root element, after the declaration, comments and white space.
    size_t at = 0;
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        at = 3;
    for (;;) {
        while (at < text.size() && is_space(text[at]))
            ++at;
        if (text.substr(at, 2) == "<?" || text.substr(at, 2) == "<!") {
            const std::string_view end = text.substr(at, 4) == "<!--" ? "-->" : ">";
            const size_t close = text.find(end, at + 2);
            if (close == std::string_view::npos)
                return fail(problem("不是XML文件", "is not an XML file"));
            at = close + end.size();
            continue;
        }
        break;
    }
    const std::string_view tag = "<custommodel";
    if (!same_letters(text.substr(at, tag.size()), tag) ||
        (at + tag.size() < text.size() && !is_space(text[at + tag.size()]) && text[at + tag.size()] != '/' &&
         text[at + tag.size()] != '>'))
        return fail(problem("不是自定义模型文件（没有<custommodel>元素）", "is not a custom model (no <custommodel> element)"));
    at += tag.size();
    std::map<std::string, std::string> attributes;
    for (;;) {
        while (at < text.size() && is_space(text[at]))
            ++at;
        if (at >= text.size())
            return fail(problem("在<custommodel>元素中途结束", "ends inside its <custommodel> element"));
        if (text[at] == '/' || text[at] == '>')
            break;
        const size_t name_start = at;
        while (at < text.size() && !is_space(text[at]) && text[at] != '=' && text[at] != '/' && text[at] != '>')
            ++at;
        const std::string name(text.substr(name_start, at - name_start));
        while (at < text.size() && is_space(text[at]))
            ++at;
        if (at >= text.size() || text[at] != '=')
            return fail(problem("的属性“" + name + "”没有值", "has an attribute \"" + name + "\" without a value"));
        ++at;
        while (at < text.size() && is_space(text[at]))
            ++at;
        if (at >= text.size() || (text[at] != '"' && text[at] != '\''))
            return fail(problem("的属性“" + name + "”的值没有引号", "has an attribute \"" + name + "\" without quotes"));
        const char quote = text[at++];
        const size_t close = text.find(quote, at);
        if (close == std::string_view::npos)
            return fail(problem("的属性“" + name + "”没有结束", "has an attribute \"" + name + "\" that does not end"));
        std::optional<std::string> value = unescaped(text.substr(at, close - at));
        if (!value)
            return fail(problem("的属性“" + name + "”有无效的字符引用", "has an invalid entity in the attribute \"" + name + "\""));
        if (!attributes.emplace(name, std::move(*value)).second)
            return fail(problem("的属性“" + name + "”出现了两次", "has the attribute \"" + name + "\" twice"));
        at = close + 1;
    }

    custom_model model;
    if (auto it = attributes.find("name"); it != attributes.end())
        model.name = it->second;
    auto dimension = [&](const char* key, const char* what_cn, const char* what_en, int32_t fallback,
                         int32_t max, int32_t& out) -> std::optional<custom_model_problem> {
        const auto it = attributes.find(key);
        if (it == attributes.end()) {
            if (fallback > 0) {
                out = fallback;
                return std::nullopt;
            }
            return problem(std::string("没有") + what_cn + "（" + key + "）",
                           std::string("gives no ") + what_en + " (" + key + ")");
        }
        uint64_t v = 0;
        if (!whole_number(it->second, static_cast<uint64_t>(max), v) || v < 1)
            return problem(std::string("的") + what_cn + "（" + key + "）“" + it->second + "”不是1到" +
                               std::to_string(max) + "之间的整数",
                           std::string("gives its ") + what_en + " (" + key + ") as \"" + it->second +
                               "\", not a whole number from 1 to " + std::to_string(max));
        out = static_cast<int32_t>(v);
        return std::nullopt;
    };
    if (auto p = dimension("parm1", "宽度", "width", 0, static_cast<int32_t>(max_canvas_side), model.width))
        return fail(*p);
    if (auto p = dimension("parm2", "高度", "height", 0, static_cast<int32_t>(max_canvas_side), model.height))
        return fail(*p);
    if (auto p = dimension("Depth", "层数", "depth", 1, max_depth, model.depth))
        return fail(*p);

    auto cell_problem = [&](uint64_t row, uint64_t column, uint64_t layer, std::string_view what) {
        return problem("的格点（行 " + num(row + 1) + "，列 " + num(column + 1) + "，层 " + num(layer + 1) + "）" +
                           std::string(what),
                       "has a cell (row " + num(row + 1) + ", column " + num(column + 1) + ", layer " + num(layer + 1) +
                           ") " + std::string(what));
    };
    const auto compressed = attributes.find("CustomModelCompressed");
    if (compressed != attributes.end() && !trimmed(compressed->second).empty()) {
        for (std::string_view entry : split(compressed->second, ';')) {
            if (trimmed(entry).empty())
                continue;
            const std::vector<std::string_view> f = split(entry, ',');
            uint64_t v[4] = {0, 0, 0, 0};
            bool ok = f.size() == 3 || f.size() == 4;
            for (size_t i = 0; ok && i < f.size(); ++i)
                ok = whole_number(f[i], UINT32_MAX, v[i]);
            if (!ok || v[0] < 1 || v[0] > max_custom_model_nodes)
                return fail(problem("的压缩条目“" + std::string(trimmed(entry).substr(0, 40)) + "”无效",
                                    "has a compressed entry \"" + std::string(trimmed(entry).substr(0, 40)) +
                                        "\" that is not node,row,col[,layer]"));
            if (v[1] >= static_cast<uint64_t>(model.height) || v[2] >= static_cast<uint64_t>(model.width) ||
                v[3] >= static_cast<uint64_t>(max_depth))
                return fail(cell_problem(v[1], v[2], v[3], "在模型之外"));
            if (model.nodes.size() >= max_custom_model_nodes)
                return fail(problem("的节点太多", "has too many nodes"));
            model.nodes.push_back({static_cast<uint32_t>(v[0]), static_cast<int32_t>(v[1]), static_cast<int32_t>(v[2]),
                                   static_cast<int32_t>(v[3])});
            model.depth = std::max(model.depth, static_cast<int32_t>(v[3]) + 1);
        }
    } else {
        const auto grid = attributes.find("CustomModel");
        if (grid == attributes.end())
            return fail(problem("没有CustomModel属性", "has no CustomModel attribute"));
        const std::vector<std::string_view> layers = split(grid->second, '|');
        if (layers.size() > static_cast<size_t>(max_depth))
            return fail(problem("的层数太多", "has more than " + std::to_string(max_depth) + " layers"));
        for (size_t l = 0; l < layers.size(); ++l) {
            const std::vector<std::string_view> rows = split(layers[l], ';');
            for (size_t r = 0; r < rows.size(); ++r) {
                const std::vector<std::string_view> cells = split(rows[r], ',');
                for (size_t c = 0; c < cells.size(); ++c) {
                    const std::string_view cell = trimmed(cells[c]);
                    if (cell.empty())
                        continue;
                    uint64_t v = 0;
                    if (!whole_number(cell, max_custom_model_nodes, v) || v < 1)
                        return fail(cell_problem(r, c, l, "的“" + std::string(cell.substr(0, 20)) + "”不是节点号"));
                    if (r >= static_cast<size_t>(model.height) || c >= static_cast<size_t>(model.width))
                        return fail(cell_problem(r, c, l, "在模型之外"));
                    if (model.nodes.size() >= max_custom_model_nodes)
                        return fail(problem("的节点太多", "has too many nodes"));
                    model.nodes.push_back({static_cast<uint32_t>(v), static_cast<int32_t>(r), static_cast<int32_t>(c),
                                           static_cast<int32_t>(l)});
                }
            }
        }
        model.depth = std::max(model.depth, static_cast<int32_t>(layers.size()));
    }
    if (model.nodes.empty())
        return fail(problem("没有节点", "has no nodes"));
    std::stable_sort(model.nodes.begin(), model.nodes.end(),
                     [](const custom_model_node& a, const custom_model_node& b) { return a.number < b.number; });
    result.model = std::move(model);
    return result;
}

custom_model_read read_custom_model_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        custom_model_read r;
        r.problem = problem("无法打开", "cannot be opened");
        return r;
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        custom_model_read r;
        r.problem = problem("无法读取", "cannot be read");
        return r;
    }
    return parse_custom_model(text);
}

message custom_model_message(const std::string& lg, const std::string& path, const custom_model_problem& p)
{
    return bilingual_message(lg, "自定义模型文件“" + path + "”" + p.cn + "，无法导入。",
                             "The custom model file \"" + path + "\" " + p.en + "; it cannot be imported.");
}

bool import_custom_model(project_document& doc, const import_form& form, dot_store_view* view,
                         message_sink& messages)
{
    if (const std::optional<message> refusal = check_import_form(doc, form)) {
        messages.show(*refusal);
        return false;
    }
    const custom_model_read read = read_custom_model_file(form.source);
    if (!read.model) {
        messages.show(custom_model_message(doc.lg, form.source, *read.problem));
        return false;
    }
    const custom_model& model = *read.model;
    try {
        // What belongs to the program rather than to a project goes over.
        project_document fresh;
        fresh.lg = doc.lg;
        fresh.z_path = doc.z_path;
        fresh.s_dxf_1 = doc.s_dxf_1;
        fresh.support_address = doc.support_address;
        fresh.P_ic = form.chip ? *form.chip : doc.P_ic;
        fresh.Com_IC = doc.Com_IC;
        fresh.output = doc.output;
        fresh.layout_revision = doc.layout_revision + 1;
        z_canvas_class& canvas = fresh.p_canvas;
        canvas = doc.p_canvas;
        canvas.jiange = 16.0f;
        canvas.cir_size = 8;
        canvas.layer_max = 0;
        canvas.m_layer_down = false;
        canvas.h = model.height;
        canvas.w = model.width;
        int64_t pixels = 0;
        const std::string_view requested = trimmed(form.requested_pixels);
        std::from_chars(requested.data(), requested.data() + requested.size(), pixels);
        tcontrooler_type& t = fresh.Tcontroller_t;
        t.t_name = form.model_text;
        t.t_num = form.model_index;
        t.RGB_Class = form.lamp_index;
        t.beiz = form.remark;
        t.port_n = import_port_count(form.model_index, form.model_text).value_or(1);
        t.port_nmax = pixels;
        t.port_nmax_t = pixels;
        fresh.p_savepath = form.path;
        const uint64_t capacity = static_cast<uint64_t>(max_import_controllers) * static_cast<uint64_t>(t.port_n) *
                                  static_cast<uint64_t>(std::max<int64_t>(pixels, 1));
        if (model.nodes.size() > capacity) {
            messages.show(bilingual_message(
                doc.lg, "“" + form.source + "”有 " + num(model.nodes.size()) + " 个节点，超过 " +
                            std::to_string(max_import_controllers) + " 个控制器的容量",
                "\"" + form.source + "\" has " + num(model.nodes.size()) + " nodes, more than " +
                    std::to_string(max_import_controllers) + " controllers hold."));
            return false;
        }

        reset_project(fresh, nullptr);
        build_canvas(fresh, nullptr);
        Tp_back_dot& store = *fresh.z_pbackdot;
        for (const custom_model_node& node : model.nodes) {
            z_back_Tcontroller cell = store.get_arrayback_dot_cs(node.row, node.column, null_item());
            cell.has_cir = true;
            cell.layer += 1;
            if (!cell.t_array_dot)
                cell.t_array_dot = std::make_shared<address_list>();
            auto i = static_cast<int32_t>(fresh.Tcontroller.size()) - 1;
            cell.t_array_dot->push_back({i, 0, 0});
            if (!fresh.Tcontroller.back().item(cell)) {
                // The controller is full: the wiring goes on at the next one.
                fresh.Tcontroller.emplace_back(t.port_n, t.port_nmax, t.port_nmax_t, t.t_name);
                ++i;
                fresh.Tcontroller.back().set_now(i, 0, 0);
                cell.t_array_dot->back() = {i, 0, 0};
                if (!fresh.Tcontroller.back().item(cell))
                    throw std::runtime_error("a new controller took no pixel");
            }
            cell.t_array = cell.t_array_dot->back();
            store.set_item(node.row, node.column, cell);
        }
        for (TController_Class& controller : fresh.Tcontroller)
            controller.trim();
        const Tcontroll_pix now = fresh.Tcontroller.back().get_now();
        t.d_point = now.tcontoller_n;
        t.d_port = now.port_n;
        t.pix = now.pix;
        tcontroller_to_z_pbackdot(fresh, messages);
        set_juzhong(canvas);
        store.set_p_zcanvas(canvas);
        store.rsize(canvas, fresh, nullptr);
        fresh.tree_chang_bool = true;
        adopt_import(doc, std::move(fresh), view);
        return true;
    } catch (const std::bad_alloc&) {
        messages.show(bilingual_message(doc.lg, "内存不足，" + form.source + " 没有导入",
                                        "There is not enough memory to import " + form.source));
    } catch (const std::exception& e) {
        messages.show(bilingual_message(doc.lg, form.source + " 导入失败：" + e.what(),
                                        "Importing " + form.source + " failed: " + e.what()));
    }
    return false;
}

#include "project_info.h"

#include "project_file.h"

#include <cstdio>
#include <string_view>

namespace {

std::string json_string(std::string_view s)
{
    std::string out = "\"";
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                out += escaped;
            } else {
                out += ch; // UTF-8 passes as it is
            }
        }
    }
    return out + "\"";
}

const char* lamp_name(int rgb_class)
{
    switch (rgb_class) {
    case 0: return "RGB";
    case 1: return "RGBW";
    case 2: return "W";
    }
    return "unknown";
}

} // namespace

project_info_result project_info(const std::string& path)
{
    project_document doc;
    doc.lg = "en";
    recording_message_sink messages;
    open_options options;
    options.frames = false;
    options.grid = false;
    const open_status status = open_project(doc, path, nullptr, messages, options);
    if (status != open_status::opened) {
        project_info_result r;
        for (const message& m : messages.shown)
            r.error += (r.error.empty() ? "" : "\n") + m.text;
        if (r.error.empty())
            r.error = "The project " + path + " could not be read.";
        return r;
    }

    const std::string i1 = "  ", i2 = "    ";
    std::string j = "{\n";
    j += i1 + "\"file\": " + json_string(path) + ",\n";
    j += i1 + "\"chip\": {\"id\": " + std::to_string(doc.P_ic.ID) + ", \"name\": " +
         json_string(doc.P_ic.com_name) + ", \"controller_id\": " + std::to_string(doc.P_ic.controllerID) +
         ", \"chip_type\": " + std::to_string(doc.P_ic.ff_chip) + "},\n";
    const tcontrooler_type& t = doc.Tcontroller_t;
    j += i1 + "\"model\": {\"name\": " + json_string(t.t_name) + ", \"index\": " + std::to_string(t.t_num) + "},\n";
    j += i1 + "\"lamp_type\": " + json_string(lamp_name(t.RGB_Class)) + ",\n";
    j += i1 + "\"ports\": " + std::to_string(t.port_n) + ",\n";
    j += i1 + "\"pixels_per_port\": " + std::to_string(t.port_nmax_t) + ",\n";
    j += i1 + "\"port_limit\": " + std::to_string(t.port_nmax) + ",\n";
    j += i1 + "\"canvas\": {\"rows\": " + std::to_string(doc.p_canvas.h) + ", \"columns\": " +
         std::to_string(doc.p_canvas.w) + "},\n";
    j += i1 + "\"controllers\": [";
    for (size_t c = 0; c < doc.Tcontroller.size(); ++c) {
        j += (c ? ",\n" : "\n") + i2 + "{\"number\": " + std::to_string(c + 1) + ", \"dots_per_port\": [";
        const auto& ports = doc.Tcontroller[c].portlist;
        for (size_t p = 0; p < ports.size(); ++p)
            j += (p ? ", " : "") + std::to_string(ports[p].dot.size());
        j += "]}";
    }
    j += doc.Tcontroller.empty() ? "],\n" : "\n" + i1 + "],\n";
    j += i1 + "\"effects\": [";
    for (size_t n = 0; n < doc.ZTcolor_list.size(); ++n)
        j += (n ? ",\n" : "\n") + i2 + "{\"number\": " + std::to_string(n + 1) +
             ", \"frames\": " + std::to_string(doc.ZTcolor_list[n].zt_n) + "}";
    j += doc.ZTcolor_list.empty() ? "],\n" : "\n" + i1 + "],\n";
    j += i1 + "\"remark\": " + json_string(t.beiz) + "\n";
    j += "}\n";
    return {true, j, {}};
}

int info_command(int argc, char** argv, std::FILE* out, std::FILE* err)
{
    if (argc != 3) {
        std::fprintf(err, "usage: %s info FILE.qv\n", argc > 0 ? argv[0] : "veltorpix");
        return 2;
    }
    const project_info_result info = project_info(argv[2]);
    if (!info.ok) {
        std::fprintf(err, "veltorpix: %s\n", info.error.c_str());
        return 1;
    }
    std::fputs(info.json.c_str(), out);
    return std::fflush(out) == 0 ? 0 : 1;
}

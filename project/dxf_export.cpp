#include "dxf_export.h"

#include "atomic_file.h"

#include "text_encoding.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <system_error>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct pair_line {
    int code;
    const char* value;
};

void put(std::string& out, int code, std::string_view value)
{
    char head[16];
    std::snprintf(head, sizeof head, "%3d\r\n", code);
    out += head;
    out += value;
    out += "\r\n";
}

// Handles of the tables and blocks have at most two hex digits; the
// entities' handles (decimal counters from 201) have three or more, so no
// two can meet. $HANDSEED lies beyond every handle a layout can produce.
const std::vector<pair_line>& template_pairs()
{
    static const std::vector<pair_line> pairs = {
        {0, "SECTION"}, {2, "HEADER"},
        {9, "$ACADVER"}, {1, "AC1009"},
        {9, "$INSBASE"}, {10, "0.0"}, {20, "0.0"}, {30, "0.0"},
        {9, "$EXTMIN"}, {10, "1.0"}, {20, "1.0"}, {30, "0.0"},
        {9, "$EXTMAX"}, {10, "3.0"}, {20, "3.0"}, {30, "0.0"},
        {9, "$LIMMIN"}, {10, "0.0"}, {20, "0.0"},
        {9, "$LIMMAX"}, {10, "420.0"}, {20, "297.0"},
        {9, "$ORTHOMODE"}, {70, "0"},
        {9, "$REGENMODE"}, {70, "1"},
        {9, "$FILLMODE"}, {70, "1"},
        {9, "$QTEXTMODE"}, {70, "0"},
        {9, "$MIRRTEXT"}, {70, "1"},
        {9, "$DRAGMODE"}, {70, "2"},
        {9, "$LTSCALE"}, {40, "1.0"},
        {9, "$OSMODE"}, {70, "0"},
        {9, "$ATTMODE"}, {70, "1"},
        {9, "$TEXTSIZE"}, {40, "2.5"},
        {9, "$TRACEWID"}, {40, "1.0"},
        {9, "$TEXTSTYLE"}, {7, "STANDARD"},
        {9, "$CLAYER"}, {8, "0"},
        {9, "$CELTYPE"}, {6, "BYLAYER"},
        {9, "$CECOLOR"}, {62, "256"},
        {9, "$DIMSCALE"}, {40, "1.0"},
        {9, "$DIMASZ"}, {40, "2.5"},
        {9, "$DIMEXO"}, {40, "0.625"},
        {9, "$DIMDLI"}, {40, "3.75"},
        {9, "$DIMEXE"}, {40, "1.25"},
        {9, "$DIMTXT"}, {40, "2.5"},
        {9, "$DIMCEN"}, {40, "2.5"},
        {9, "$DIMTIH"}, {70, "0"},
        {9, "$DIMTOH"}, {70, "0"},
        {9, "$DIMTAD"}, {70, "1"},
        {9, "$DIMZIN"}, {70, "8"},
        {9, "$DIMGAP"}, {40, "0.625"},
        {9, "$DIMSTYLE"}, {2, "ISO-25"},
        {9, "$LUNITS"}, {70, "2"},
        {9, "$LUPREC"}, {70, "4"},
        {9, "$SKETCHINC"}, {40, "1.0"},
        {9, "$FILLETRAD"}, {40, "0.0"},
        {9, "$AUNITS"}, {70, "0"},
        {9, "$AUPREC"}, {70, "0"},
        {9, "$MENU"}, {1, "."},
        {9, "$ELEVATION"}, {40, "0.0"},
        {9, "$PELEVATION"}, {40, "0.0"},
        {9, "$THICKNESS"}, {40, "0.0"},
        {9, "$LIMCHECK"}, {70, "0"},
        {9, "$BLIPMODE"}, {70, "0"},
        {9, "$CHAMFERA"}, {40, "0.0"},
        {9, "$CHAMFERB"}, {40, "0.0"},
        {9, "$SKPOLY"}, {70, "0"},
        {9, "$TDCREATE"}, {40, "2451545.0"},
        {9, "$TDUPDATE"}, {40, "2451545.0"},
        {9, "$TDINDWG"}, {40, "0.0"},
        {9, "$TDUSRTIMER"}, {40, "0.0"},
        {9, "$USRTIMER"}, {70, "1"},
        {9, "$ANGBASE"}, {50, "0.0"},
        {9, "$ANGDIR"}, {70, "0"},
        {9, "$PDMODE"}, {70, "0"},
        {9, "$PDSIZE"}, {40, "0.0"},
        {9, "$PLINEWID"}, {40, "0.0"},
        {9, "$COORDS"}, {70, "1"},
        {9, "$SPLFRAME"}, {70, "0"},
        {9, "$SPLINETYPE"}, {70, "6"},
        {9, "$SPLINESEGS"}, {70, "8"},
        {9, "$ATTDIA"}, {70, "0"},
        {9, "$ATTREQ"}, {70, "1"},
        {9, "$HANDLING"}, {70, "1"},
        {9, "$HANDSEED"}, {5, "FFFFFFFFF"},
        {9, "$SURFTAB1"}, {70, "6"},
        {9, "$SURFTAB2"}, {70, "6"},
        {9, "$SURFTYPE"}, {70, "6"},
        {9, "$SURFU"}, {70, "6"},
        {9, "$SURFV"}, {70, "6"},
        {9, "$UCSNAME"}, {2, ""},
        {9, "$UCSORG"}, {10, "0.0"}, {20, "0.0"}, {30, "0.0"},
        {9, "$UCSXDIR"}, {10, "1.0"}, {20, "0.0"}, {30, "0.0"},
        {9, "$UCSYDIR"}, {10, "0.0"}, {20, "1.0"}, {30, "0.0"},
        {9, "$WORLDVIEW"}, {70, "1"},
        {9, "$SHADEDGE"}, {70, "3"},
        {9, "$SHADEDIF"}, {70, "70"},
        {9, "$TILEMODE"}, {70, "1"},
        {9, "$MAXACTVP"}, {70, "16"},
        {9, "$PLIMCHECK"}, {70, "0"},
        {9, "$PINSBASE"}, {10, "0.0"}, {20, "0.0"}, {30, "0.0"},
        {9, "$PLIMMIN"}, {10, "0.0"}, {20, "0.0"},
        {9, "$PLIMMAX"}, {10, "420.0"}, {20, "297.0"},
        {9, "$UNITMODE"}, {70, "0"},
        {9, "$VISRETAIN"}, {70, "0"},
        {9, "$PLINEGEN"}, {70, "0"},
        {9, "$PSLTSCALE"}, {70, "1"},
        {0, "ENDSEC"},

        {0, "SECTION"}, {2, "TABLES"},
        {0, "TABLE"}, {2, "VPORT"}, {70, "1"},
        {0, "VPORT"}, {5, "10"}, {2, "*ACTIVE"}, {70, "0"}, {10, "0.0"}, {20, "0.0"}, {11, "1.0"}, {21, "1.0"},
        {12, "210.0"}, {22, "148.5"}, {13, "0.0"}, {23, "0.0"}, {14, "10.0"}, {24, "10.0"}, {15, "10.0"},
        {25, "10.0"}, {16, "0.0"}, {26, "0.0"}, {36, "1.0"}, {17, "0.0"}, {27, "0.0"}, {37, "0.0"}, {40, "297.0"},
        {41, "1.5"}, {42, "50.0"}, {43, "0.0"}, {44, "0.0"}, {50, "0.0"}, {51, "0.0"}, {71, "0"}, {72, "100"},
        {73, "1"}, {74, "3"}, {75, "0"}, {76, "0"}, {77, "0"}, {78, "0"},
        {0, "ENDTAB"},
        {0, "TABLE"}, {2, "LTYPE"}, {70, "1"},
        {0, "LTYPE"}, {5, "11"}, {2, "CONTINUOUS"}, {70, "0"}, {3, "Solid line"}, {72, "65"}, {73, "0"},
        {40, "0.0"},
        {0, "ENDTAB"},
        {0, "TABLE"}, {2, "LAYER"}, {70, "1"},
        {0, "LAYER"}, {5, "12"}, {2, "0"}, {70, "0"}, {62, "7"}, {6, "CONTINUOUS"},
        {0, "ENDTAB"},
        {0, "TABLE"}, {2, "STYLE"}, {70, "1"},
        {0, "STYLE"}, {5, "13"}, {2, "STANDARD"}, {70, "0"}, {40, "0.0"}, {41, "1.0"}, {50, "0.0"}, {71, "0"},
        {42, "2.5"}, {3, "txt"}, {4, ""},
        {0, "ENDTAB"},
        {0, "TABLE"}, {2, "VIEW"}, {70, "0"},
        {0, "ENDTAB"},
        {0, "TABLE"}, {2, "UCS"}, {70, "0"},
        {0, "ENDTAB"},
        {0, "TABLE"}, {2, "APPID"}, {70, "1"},
        {0, "APPID"}, {5, "14"}, {2, "ACAD"}, {70, "0"},
        {0, "ENDTAB"},
        {0, "TABLE"}, {2, "DIMSTYLE"}, {70, "1"},
        {0, "DIMSTYLE"}, {105, "15"}, {2, "ISO-25"}, {70, "0"}, {3, ""}, {4, ""}, {5, ""}, {6, ""}, {7, ""},
        {40, "1.0"}, {41, "2.5"}, {42, "0.625"}, {43, "3.75"}, {44, "1.25"}, {45, "0.0"}, {46, "0.0"},
        {47, "0.0"}, {48, "0.0"}, {140, "2.5"}, {141, "2.5"}, {142, "0.0"}, {143, "0.03937007874"},
        {144, "1.0"}, {145, "0.0"}, {146, "1.0"}, {147, "0.625"}, {71, "0"}, {72, "0"}, {73, "0"}, {74, "0"},
        {75, "0"}, {76, "0"}, {77, "1"}, {78, "8"}, {170, "0"}, {171, "3"}, {172, "1"}, {173, "0"}, {174, "0"},
        {175, "0"}, {176, "0"}, {177, "0"}, {178, "0"},
        {0, "ENDTAB"},
        {0, "ENDSEC"},

        {0, "SECTION"}, {2, "BLOCKS"},
        {0, "BLOCK"}, {5, "16"}, {8, "0"}, {2, "$MODEL_SPACE"}, {70, "0"}, {10, "0.0"}, {20, "0.0"}, {30, "0.0"},
        {3, "$MODEL_SPACE"}, {1, ""},
        {0, "ENDBLK"}, {5, "17"}, {8, "0"},
        {0, "BLOCK"}, {5, "18"}, {67, "1"}, {8, "0"}, {2, "$PAPER_SPACE"}, {70, "0"}, {10, "0.0"}, {20, "0.0"},
        {30, "0.0"}, {3, "$PAPER_SPACE"}, {1, ""},
        {0, "ENDBLK"}, {5, "19"}, {67, "1"}, {8, "0"},
        {0, "ENDSEC"},

        {0, "SECTION"}, {2, "ENTITIES"},
    };
    return pairs;
}

// The AutoCAD colour of a port: (controller + port) mod 4 gives red,
// green, blue, yellow.
int port_colour(size_t controller, size_t port)
{
    static constexpr int colours[4] = {1, 3, 5, 2};
    return colours[(controller + port) % 4];
}

class dxf_writer {
public:
    explicit dxf_writer(std::string& out) : out_(out) {}

    void line(int colour, double x1, double y1, double x2, double y2)
    {
        handle_ += 1;
        head("LINE", colour);
        put(out_, 10, dxf_real(x1));
        put(out_, 20, dxf_real(y1));
        put(out_, 30, "0.0");
        put(out_, 11, dxf_real(x2));
        put(out_, 21, dxf_real(y2));
        put(out_, 31, "0.0");
    }

    void text(int colour, double x, double y, const std::string& text)
    {
        handle_ += 1;
        head("TEXT", colour);
        put(out_, 10, dxf_real(x));
        put(out_, 20, dxf_real(y));
        put(out_, 30, "0.0");
        put(out_, 40, "1.0");
        put(out_, 1, text);
    }

    void circle(int colour, double x, double y)
    {
        handle_ += 8;
        head("CIRCLE", colour);
        put(out_, 10, dxf_real(x));
        put(out_, 20, dxf_real(y));
        put(out_, 30, "0.0");
        put(out_, 40, "0.5");
    }

private:
    void head(const char* name, int colour)
    {
        put(out_, 0, name);
        put(out_, 5, std::to_string(handle_));
        put(out_, 8, "0");
        put(out_, 62, "     " + std::to_string(colour));
    }

    std::string& out_;
    int64_t handle_ = 200;
};

bool valid(const z_back_Tcontroller& d)
{
    return d.dot_t.x != -1.0f && d.dot_t.y != -1.0f;
}

size_t ports_written(const TController_Class& controller)
{
    return std::min(controller.portlist.size(), static_cast<size_t>(std::max<int64_t>(controller.port_n, 0)));
}

// Where the dots of one node (its layers) are drawn. The first lies on the
// node; each further one a few 128ths of a node right and down, on a
// small square of 16 x 24 places that stays within 0.2 of the node, so the
// import's nearest-node rounding and its unit-grid test both still see that
// node. 128ths are exact in binary and in the shortest decimal form, so the
// import reads back the very centres written; the overlapping circles then
// narrow its matching tolerance to half their distance (1/256), and each
// wire end and label is matched to its own circle.
constexpr double layer_step = 1.0 / 128.0;
constexpr int layer_columns = 16;
constexpr int layer_places = layer_columns * 24;

std::pair<double, double> layer_offset(size_t layer)
{
    const auto k = static_cast<int>(layer % layer_places); // beyond that, places repeat
    return {layer_step * (k % layer_columns), -layer_step * (k / layer_columns)};
}

std::string name_of(const std::string& path)
{
    const fs::path p(path);
    return p.filename().empty() ? path : p.filename().string();
}

} // namespace

std::string dxf_real(double v)
{
    if (v == 0)
        return "0";
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, v);
    return error == std::errc() ? std::string(buffer, end) : std::string("0");
}

const std::string& dxf_header_template()
{
    static const std::string text = [] {
        std::string t;
        for (const pair_line& p : template_pairs())
            put(t, p.code, p.value);
        return t;
    }();
    return text;
}

std::string encode_dxf(const project_document& doc)
{
    std::string out = doc.s_dxf_1.empty() ? dxf_header_template() : doc.s_dxf_1;
    dxf_writer w(out);
    // The grid mirrored: row r is at Y = h - 1 - r, one unit per node,
    // whatever the zoom of the view.
    const double top = static_cast<double>(doc.p_canvas.h) - 1.0;
    // The layer of every dot on its node, in address order (controller,
    // port, pixel), as the grid holds them.
    std::map<const z_back_Tcontroller*, size_t> layer_of;
    {
        std::map<std::pair<float, float>, size_t> on_node;
        for (const TController_Class& controller : doc.Tcontroller)
            for (size_t p = 0; p < ports_written(controller); ++p)
                for (const z_back_Tcontroller& d : controller.portlist[p].dot_cs)
                    if (valid(d))
                        if (const size_t k = on_node[{d.dot_t.x, d.dot_t.y}]++; k > 0)
                            layer_of[&d] = k;
    }
    auto offset = [&](const z_back_Tcontroller& d) {
        const auto at = layer_of.find(&d);
        return at == layer_of.end() ? std::pair<double, double>(0.0, 0.0) : layer_offset(at->second);
    };
    auto X = [&](const z_back_Tcontroller& d) { return static_cast<double>(d.dot_t.x) + offset(d).first; };
    auto Y = [&](const z_back_Tcontroller& d) { return top - d.dot_t.y + offset(d).second; };

    // A controller with nothing wired still gets its label, away from every
    // dot and wire (below the drawing, on half units), so that the import
    // gives every later controller its own number back.
    int empty_controllers = 0;
    for (size_t c = 0; c < doc.Tcontroller.size(); ++c) {
        const TController_Class& controller = doc.Tcontroller[c];
        const size_t ports = ports_written(controller);
        bool any = false;
        for (size_t p = 0; p < ports; ++p)
            for (const z_back_Tcontroller& d : controller.portlist[p].dot_cs)
                any = any || valid(d);
        if (!any) {
            w.text(port_colour(c, 0), -1.5, -1.5 - 2.0 * empty_controllers++, "C" + std::to_string(c + 1) + "-P1");
            continue;
        }
        // Three passes, wiring, labels, dots. An empty port is passed over:
        // the label of each port names it, so later ports keep their place.
        for (size_t p = 0; p < ports; ++p) {
            const auto& dots = controller.portlist[p].dot_cs;
            const int colour = port_colour(c, p);
            const z_back_Tcontroller* last = nullptr;
            for (const z_back_Tcontroller& d : dots) {
                if (!valid(d))
                    continue;
                if (last)
                    w.line(colour, X(*last), Y(*last), X(d), Y(d));
                last = &d;
            }
        }
        for (size_t p = 0; p < ports; ++p) {
            const auto& dots = controller.portlist[p].dot_cs;
            const auto first = std::find_if(dots.begin(), dots.end(), valid);
            if (first == dots.end())
                continue;
            const int colour = port_colour(c, p);
            const double x = X(*first), y = Y(*first);
            w.text(colour, x - 1.5, y + 0.5, "C" + std::to_string(c + 1) + "-P" + std::to_string(p + 1));
            w.line(colour, x - 1.5, y + 0.5, x, y);
        }
        for (size_t p = 0; p < ports; ++p) {
            const int colour = port_colour(c, p);
            for (const z_back_Tcontroller& d : controller.portlist[p].dot_cs)
                if (valid(d))
                    w.circle(colour, X(d), Y(d));
        }
    }
    put(out, 0, "ENDSEC");
    put(out, 0, "EOF");
    return out;
}

bool out_autocad(const project_document& doc, const std::string& path, message_sink& messages)
{
    const std::string& lg = doc.lg;
    std::string bytes;
    try {
        bytes = utf8_to_ansi(encode_dxf(doc));
    } catch (const std::exception& e) {
        messages.show(bilingual_message(lg, "DXF 无法生成：" + std::string(e.what()),
                                        "The DXF cannot be made: " + std::string(e.what())));
        return false;
    }
    std::string error;
    if (!write_file_atomically(path, bytes, error)) {
        messages.show(bilingual_message(lg, "无法写入 DXF 文件 " + name_of(path) + "，请检查磁盘空间和权限",
                                        "The DXF file " + name_of(path) + " could not be written; check the disk "
                                        "space and the folder's permissions"));
        return false;
    }
    messages.show(bilingual_message(lg, "保存DXF完成", "save dxf file ok"));
    return true;
}

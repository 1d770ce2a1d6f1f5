// DXF import: a drawing in which every LED is a circle (or an ellipse), the
// wiring runs as lines and polylines from circle to circle, and each chain
// starts at a text label naming its controller and port ("C1-P2"). The
// reader turns the drawing into lists of segments, circles and labels; the
// placement sizes the canvas to the drawing (one drawing unit is one grid
// cell), follows every chain from its label and wires its LEDs, in chain
// order, to that controller and port.
//
// The reader works on group codes and values, as every DXF writer lays
// them out: codes are read as numbers and values trimmed, so padded ("  0")
// and unpadded ("0") codes, CR LF and LF line ends all read alike. It takes
// CIRCLE, ELLIPSE, LINE, LWPOLYLINE, R12 POLYLINE/VERTEX/SEQEND, TEXT and
// MTEXT from the entity section, and TEXT from the block definitions before
// it. A value that should be a number and is not stops the reading with a
// message naming the file and line.
#pragma once

#include "chain_trace.h"
#include "messages.h"
#include "new_project.h"
#include "project_document.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A label and the chain found for it.
struct dxf_txt {
    int32_t c = -1;  // controller number, -1 when the text names none
    int32_t p = -1;  // port number, -1 when the text names none
    std::string txt; // the text, UTF-8
    double x = 0.0, y = 0.0;
    std::vector<dxf_line> line; // the segments its chain took
    std::vector<dxf_cir> cir;   // its LEDs in wiring order
};
using dxf_txt1 = dxf_txt; // one kept label per controller

// "C12-P3": c is the number between the last "C" (or "c") and the last "-",
// p the number after the last "P" (or "p"); -1 where the text has no such
// number. Blanks around a number are allowed, anything else is not.
struct label_numbers {
    int32_t c = -1;
    int32_t p = -1;
};
label_numbers parse_label(std::string_view text);

// The plain text of an MTEXT value: formatting codes, braces and stacking
// marks go, paragraph breaks become blanks, \U+XXXX becomes its character.
std::string mtext_plain(std::string_view value);

// What the placement did, for a summary.
struct dxf_placement_summary {
    int32_t rows = 0, columns = 0;
    size_t circles = 0;        // LEDs read (after duplicates were removed)
    size_t placed = 0;         // LEDs wired
    size_t unreached = 0;      // LEDs no chain reached
    size_t cut = 0;            // LEDs left out because a port was full
    size_t controllers = 0;
};

class DXF_Class {
public:
    std::vector<dxf_line> d_line; // every wiring segment
    std::vector<dxf_cir> d_cir;   // every LED position
    std::vector<dxf_txt> d_txt;   // every label
    std::vector<dxf_txt1> d_txt1; // the labels kept as controllers
    double CircuBanjing = 0.0;    // CircuBanjing — radius of the last circle read; the tolerance
    double x1 = 0.0, y1 = 0.0, x2 = 0.0, y2 = 0.0; // bounding box xmin, ymin, xmax, ymax of the LEDs
    int32_t tcontroller_n = 0;    // controllers found
    double ELLIPSE_11 = 0.0, ELLIPSE_21 = 0.0; // major-axis end of the last ellipse
    int32_t Is_ELLIPSE = 0;       // an ellipse was read
    bool circle_read = false;     // a circle (not only ellipses) was read
    // Largest canvas side the placement makes; a drawing whose LEDs spread
    // further is refused before any grid is built.
    int64_t max_side = max_canvas_side;

    // opendxf — reads the drawing and places it into `doc`, whose project
    // parameters the caller has set (see import_project.h). False after a
    // message when the file cannot be read or nothing can be placed.
    bool opendxf(project_document& doc, const std::string& path, message_sink& messages);

    // Reading only: `bytes` is the file, `name` names it in messages. The
    // three lists are emptied first. False after a message when a value
    // cannot be read.
    bool read(std::string_view bytes, const std::string& name, const std::string& lg, message_sink& messages);

    // dxf_jiexi — placement of what was read into `doc` (a new canvas
    // sized to the drawing, one controller per kept label). False after a
    // message when nothing could be placed; doc may then hold a half-made
    // project, so callers place into a document of their own.
    bool dxf_jiexi(project_document& doc, message_sink& messages);

    const dxf_placement_summary& summary() const { return summary_; }

    void d_txt_clear() { d_txt.clear(); }
    void d_txt1_clear() { d_txt1.clear(); }

private:
    // The steps of the placement, in their order.
    void map_coordinates(double xmin, double ymax);
    void InsertSort_C();
    void chacong_list();
    void txt_add_lin();

    std::string name_; // the file, for messages
    dxf_placement_summary summary_;
};

// The tolerance below which circles are taken for a drawing error.
inline constexpr double min_circle_radius = 0.2;

// "the diameter of the circle in .dxf file is < 1.0,please change it as >=1.0"
message small_circle_message(const std::string& lg);
// "当前端口最大" + port_nmax + "," + cut + "截去"
message port_cut_message(int64_t port_nmax, int64_t cut);

// DXF import: a drawing in which every LED is a circle (an ellipse, or a
// block holding a circle), the wiring runs as lines and polylines from
// circle to circle, and each chain starts at a text label naming its
// controller and port ("C1-P2"). The reader turns the drawing into lists of
// segments, circles and labels; the placement sizes the canvas to the
// drawing (a scale of drawing units per grid node, proposed from the LED
// spacing), follows every chain from its label and wires its LEDs, in chain
// order, to that controller and port.
//
// The reader works on group codes and values, as every DXF writer lays
// them out: codes are read as numbers and values trimmed, so padded ("  0")
// and unpadded ("0") codes, CR LF and LF line ends all read alike. It reads
// the file as a stream, keeping only what the placement needs, so a large
// drawing costs the memory of its LEDs and wires, not of its bytes. It takes
// CIRCLE, ELLIPSE, INSERT (of blocks holding circles), LINE, LWPOLYLINE, R12
// POLYLINE/VERTEX/SEQEND, TEXT and MTEXT from the entity section, and TEXT
// from the block definitions before it. A value that should be a number and
// is not stops the reading with a message naming the file and line.
#pragma once

#include "chain_trace.h"
#include "messages.h"
#include "new_project.h"
#include "project_document.h"

#include <cstdint>
#include <functional>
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

// A label that wired nothing, or less than its chain held, and why.
enum class label_problem {
    no_number,      // the text names no controller and port
    no_controller,  // the controller number is 0 or beyond what a project holds
    no_port,        // the model has no such port
    port_full,      // the port (and the ports after it) filled up
    no_led,         // its wiring reached no LED
};
struct ignored_label {
    std::string text;
    label_problem why = label_problem::no_number;
    size_t leds = 0; // LEDs of its chain not placed
};

// What the placement did, for the summary the window and import-dxf show.
struct dxf_placement_summary {
    int32_t rows = 0, columns = 0;
    size_t circles = 0;        // LEDs read (after duplicates were removed)
    size_t placed = 0;         // LEDs wired
    size_t unreached = 0;      // LEDs no chain reached
    size_t cut = 0;            // LEDs of chains that could not be placed
    size_t controllers = 0;
    size_t not_leds = 0;       // circles far larger or smaller than the LEDs
    size_t duplicates = 0;     // LEDs drawn again where one already was (each placed once)
    double led_radius = 0.0;   // the radius most LEDs share, drawing units
    std::vector<double> other_radii; // a few radii of the circles not taken
    double scale = 1.0;        // drawing units per grid node used
    double proposed_scale = 1.0;
    std::vector<ignored_label> ignored;
};

// The summary as lines of text in the language `lg`.
std::vector<std::string> summary_lines(const dxf_placement_summary& s, const std::string& lg);
message summary_message(const dxf_placement_summary& s, const std::string& lg);

// Told how far the reading got; false cancels it.
using read_progress = std::function<bool(uint64_t done, uint64_t total)>;

// Highest controller number a label may name.
inline constexpr int32_t max_import_controllers = 999;

class DXF_Class {
public:
    std::vector<dxf_line> d_line; // every wiring segment
    std::vector<dxf_cir> d_cir;   // every LED position (after placement: the LEDs only)
    std::vector<dxf_txt> d_txt;   // every label
    std::vector<dxf_txt1> d_txt1; // the labels kept as controllers
    // CircuBanjing — the LEDs' radius, the radius most circles share (in
    // drawing units).
    double CircuBanjing = 0.0;
    // How near a wire end must come to an LED's centre or to another wire
    // end (box test, drawing units): the LEDs' radius, or less where LEDs
    // overlap (see match_tolerance). Set by the placement.
    double tolerance = 0.0;
    double x1 = 0.0, y1 = 0.0, x2 = 0.0, y2 = 0.0; // bounding box xmin, ymin, xmax, ymax of the LEDs
    int32_t tcontroller_n = 0;    // controllers made
    double ELLIPSE_11 = 0.0, ELLIPSE_21 = 0.0; // major-axis end of the last ellipse
    int32_t Is_ELLIPSE = 0;       // an ellipse was read
    bool circle_read = false;     // a circle (not only ellipses) was read
    // Largest canvas side the placement makes; a drawing whose LEDs spread
    // further is refused before any grid is built.
    int64_t max_side = max_canvas_side;
    // Drawing units per grid node; 0 or less: the proposed scale.
    double scale = 0.0;
    // Told how far the reading got; may cancel it, and the placement
    // between its steps (which it reports as done, 1 of 1).
    read_progress progress;

    // opendxf — reads the drawing and places it into `doc`, whose project
    // parameters the caller has set (see import_project.h). False after a
    // message when the file cannot be read or nothing can be placed, and
    // without one when the reading was cancelled.
    bool opendxf(project_document& doc, const std::string& path, message_sink& messages);

    // Reading only: `bytes` is the file, `name` names it in messages. The
    // three lists are emptied first. False after a message when a value
    // cannot be read.
    bool read(std::string_view bytes, const std::string& name, const std::string& lg, message_sink& messages);
    // The same from a file, read as a stream.
    bool read_file(const std::string& path, const std::string& lg, message_sink& messages);
    bool cancelled() const { return cancelled_; }

    // The scale proposed for what was read: drawing units per grid node,
    // from the most common spacing of the LEDs.
    double proposed_scale();

    // dxf_jiexi — placement of what was read into `doc` (a new canvas
    // sized to the drawing, one controller per controller number). False
    // after a message when nothing could be placed; doc may then hold a
    // half-made project, so callers place into a document of their own.
    bool dxf_jiexi(project_document& doc, message_sink& messages);

    const dxf_placement_summary& summary() const { return summary_; }

    void d_txt_clear() { d_txt.clear(); }
    void d_txt1_clear() { d_txt1.clear(); }

private:
    // The steps of the placement, in their order.
    void sort_out_leds();
    void map_coordinates(double xmin, double ymax, double s);
    void InsertSort_C();
    void chacong_list();
    void txt_add_lin();

    bool read_from(const std::function<size_t(char*, size_t)>& fill, uint64_t total, const std::string& name,
                   const std::string& lg, message_sink& messages);

    std::string name_; // the file, for messages
    dxf_placement_summary summary_;
    bool cancelled_ = false;
    bool sorted_ = false; // the circles were sorted into LEDs and others
};

// The matching tolerance for LEDs of radius r at these centres: r, unless
// the centres of distinct LEDs lie less than r apart (several LEDs on one
// node, drawn overlapping): then half the smallest such distance, so that
// no wire end can reach two of them, but not below r / 128. Centres less
// than a millionth of r apart are taken for one LED drawn twice.
double match_tolerance(const std::vector<dxf_cir>& leds, double r);

// The tolerance below which circles are taken for a drawing error.
inline constexpr double min_circle_radius = 0.2;

// "the diameter of the circle in .dxf file is < 1.0,please change it as >=1.0"
message small_circle_message(const std::string& lg);
// "当前端口最大" + port_nmax + "," + cut + "截去"
message port_cut_message(int64_t port_nmax, int64_t cut, std::string_view lg = "cn");

// The scale a text gives ("50", "2.5"); nullopt unless a positive number.
std::optional<double> parse_scale(std::string_view text);

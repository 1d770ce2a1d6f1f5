// The project's plain records and small containers. Every other part of the
// program speaks in these types, so their fields, order and widths are fixed:
// several of them are handed to OpenGL or written to files as they stand.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A point: screen pixels (z = drawing depth: 0.5 dots, 1.0 lines and frames),
// or grid coordinates in dot_t (x = column, y = row, whole numbers).
struct m_Tpoint {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

struct gl_color {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 0.0f;
};

// Address of a dot: controller, port, pixel within the port (wiring order).
struct Tcontroll_pix {
    int32_t tcontoller_n = -1;
    int32_t port_n = -1;
    int32_t pix = -1;

    friend bool operator==(const Tcontroll_pix&, const Tcontroll_pix&) = default;
};

inline constexpr Tcontroll_pix no_address{-1, -1, -1};

// Drawing record: one vertex as the viewport takes it, 7 floats.
struct z_back_array_class {
    m_Tpoint pix;
    gl_color color;
};
static_assert(sizeof(z_back_array_class) == 28, "vertex layout is 7 packed floats");

using address_list = std::vector<Tcontroll_pix>;

// Cell record (in the grid) or dot record (in a port list).
struct z_back_Tcontroller {
    m_Tpoint pix;          // screen position, z = 0.5
    gl_color d_color;      // colour as last shown or loaded
    uint8_t d_size = 0;    // dot size, kept in the project file
    m_Tpoint dot_t;        // grid column (x) and row (y)
    bool display = false;
    bool sel_bool = false; // selected
    bool Invalid = false;
    bool has_cir = false;  // the cell holds at least one wired dot
    Tcontroll_pix t_array; // this dot's address, or the last one placed in the cell
    int32_t layer = 0;     // grid: number of addresses in t_array_dot
    // Grid cells only: every address placed in the cell, oldest first. Copies
    // of a cell share the list (null until the first address arrives, so an
    // empty cell costs nothing beyond the record itself).
    std::shared_ptr<address_list> t_array_dot;
};

// Saved copy of a dot taken before it was highlighted.
struct g_tclass {
    z_back_Tcontroller dot_cs;
    z_back_array_class dot;
};

struct canvas_point {
    float x = 0.0f;
    float y = 0.0f;
};

// Canvas geometry and view flags.
struct z_canvas_class {
    float w_width = 0.0f;   // drawing panel client width, pixels
    float w_height = 0.0f;
    int32_t can_h = 0;      // Trunc(h * jiange)
    int32_t can_w = 0;      // Trunc(w * jiange)
    int32_t h = 0;          // grid rows
    int32_t w = 0;          // grid columns
    canvas_point left_top;  // pixel position of node (row 0, column 0)
    int32_t cir_size = 0;   // drawn dot size, pixels
    double suofang = 0.0;   // suofang — zoom factor carried for module moves
    float jiange = 0.0f;    // jiange — distance between neighbouring nodes, pixels
    uint8_t list_RGBWY_p = 0; // channel view: 0 RGB, 1 W
    uint8_t select_type = 0;  // 0 none, 1 all layers, 2 per layer
    uint8_t layer_max = 0;    // most addresses held by one cell
    bool m_layer_down = false; // multi-layer placement on
};

// The project's controller model together with the wiring cursor.
struct tcontrooler_type {
    std::string t_name;      // model name
    int32_t t_num = 0;       // index into the model table
    int32_t RGB_Class = 0;   // lamp type: 0 RGB, 1 RGBW, 2 W
    int64_t port_n = 0;      // ports per controller
    int64_t port_nmax = 0;   // the model's pixels-per-port maximum
    int64_t port_nmax_t = 0; // pixels per port used by this project
    std::string beiz;        // beiz — project remark
    int32_t d_point = 0;     // wiring cursor: controller
    int32_t d_port = 0;      // wiring cursor: port
    int32_t pix = 0;         // wiring cursor: next pixel in the port
};

// A chip type, or a chip group of the catalogue.
struct ic_class {
    int32_t ID = 0;
    std::string com_name;   // display name
    std::string dedescribe; // description
    int32_t controllerID = 0; // catalogue attribute "ID"
    int32_t ff_chip = 0;      // catalogue attribute "cchip"
};

struct ord_color {
    int32_t ID = 0;
    std::string name; // "R", "G", "B" or "W"
};

// SD-card output options.
struct out_class {
    uint8_t pwm_bool = 0;
    std::array<uint8_t, 4> color_max{255, 255, 255, 255};
    std::array<ord_color, 4> rgb_ord{ord_color{0, "R"}, ord_color{1, "G"}, ord_color{2, "B"},
                                     ord_color{3, "W"}};
};

// One recorded mouse gesture of the interaction state.
struct mouse_state_class {
    int32_t key = 0;
    int32_t key_count = 0;
    int32_t key_type = 0;

    friend bool operator==(const mouse_state_class&, const mouse_state_class&) = default;
};

// The active tool. The order gives the values 0-20 and must not change.
enum key_lock : int32_t {
    k_null,
    k_sys,
    k_dandian, // single dots
    k_home,
    k_copy,
    k_cut,
    k_pase,
    k_cx,
    k_cz,
    k_cad,
    k_add_m1, // region wiring patterns 1-4
    k_add_m2,
    k_add_m3,
    k_add_m4,
    k_mk, // module placement
    k_select,
    k_aselect,
    k_zl,
    k_del,
    m_mk, // region operation on the edit page
    m_layer,
};

// One frame colour: four 8-bit channels in the order r, g, b, w.
struct t_color {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    uint8_t w = 0;

    friend bool operator==(const t_color&, const t_color&) = default;
};
static_assert(sizeof(t_color) == 4, "a frame colour is 4 raw bytes");

using frame = std::vector<t_color>; // one entry per grid node, row-major

// One effect: its frames in play order.
struct tcolor_list_class {
    int32_t zt_n = 0;
    std::vector<frame> ZTcolor;
};

// Two parallel lists with a colour. As a port: entry k is pixel k of the
// port in wiring order. As the canvas grid: h * w cells in row-major order.
struct tcontroller_cc {
    gl_color color{0.0f, 0.0f, 0.0f, 0.5f};
    std::vector<z_back_Tcontroller> dot_cs;
    std::vector<z_back_array_class> dot;
};


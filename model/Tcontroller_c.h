// One controller with its ports: the primary store of every wired dot.
#pragma once

#include "pdat_class.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr int max_ports_per_controller = 8;

inline constexpr gl_color port_magenta{1.0f, 0.0f, 1.0f, 0.5f};

// Wiring colour of a controller's dots, by the controller's own index.
gl_color port_palette_color(int32_t controller_index);

class TController_Class {
public:
    // pn ports of capacity pn_max_t each. Throws std::invalid_argument when
    // pn is not 1-8 or pn_max_t is below 1: such a controller could never
    // take a dot and every caller that moves on to a new controller would
    // loop for ever.
    TController_Class(int64_t pn, int64_t pn_max, int64_t pn_max_t, std::string t);

    // Appends a dot to the wiring at the cursor, moving on to the next port
    // when the current one is full. False when every port from the current
    // one on is full; the cursor and the ports are then left as they were.
    bool item(const z_back_Tcontroller& rec);

    // Cell record of pixel w of port h; the null record when w is not a
    // pixel of the port. Throws std::out_of_range for a port outside the
    // controller.
    z_back_Tcontroller get_item(int port, int64_t w) const;
    int64_t get_dot_count(int port) const;

    bool add_port(bool flag = false); // flag is not interpreted
    bool set_port(int p);
    void set_now(int32_t controller, int32_t port, int32_t pixel);
    Tcontroll_pix get_now() const { return now_port_fix; }
    void set_auto_layer_type(int32_t type) { auto_layer_type = type; }

    // Gives back spare capacity of the port lists; callers that append many
    // dots call it once at the end rather than after every dot.
    void trim();

    Tcontroll_pix now_port_fix{0, 0, 0}; // own index, current port, next pixel
    std::array<int32_t, max_ports_per_controller> port_count{};
    int32_t auto_layer_type = 0;
    std::vector<tcontroller_cc> portlist;
    int64_t port_n = 0;
    int64_t port_nmax = 0;
    int64_t port_nmax_t = 0;
    std::string t_name;

private:
    void append(int port, int32_t pixel, const z_back_Tcontroller& rec);
};

// The record get_item returns for a pixel that does not exist.
z_back_Tcontroller null_item();

struct project_document;
struct view_copies;

// Rebuilds copies.Tcontroller_color as a copy of the drawing records of
// doc.Tcontroller (the general page draws and recolours only the copy; its
// cell records stay empty, each dot's cell is read from the source).
void tcontroller_to_color(const project_document& doc, view_copies& copies);
// The copy is drawn only while an effect plays, so a zoom or pan leaves it
// where it was and whoever draws or recolours it calls this first. When the
// view moved since the copy was placed, the copy takes the source's drawing
// records whole (positions and colours, as tcontroller_to_color would give
// them); when the wiring changed, it is made again. True when it did either.
bool tcontroller_color_in_view(const project_document& doc, view_copies& copies);
// True when the copy has a drawing record for every dot of the source, port
// by port, so that entry k of a copied port is dot k of the source's port.
bool tcontroller_color_in_shape(const project_document& doc, const view_copies& copies);

// Texts of the controller tree.
struct tree_node_text {
    std::string text;
    std::vector<std::string> children;
};
// Full form: one node per controller ("KT-30[1]", model name and number)
// with "P1:120" children.
std::vector<tree_node_text> controller_tree_full(const std::vector<TController_Class>& controllers);
// Short form: "KT-30[1]", "KT-30[2]" ... without children.
std::vector<tree_node_text> controller_tree_short(const std::vector<TController_Class>& controllers);
// Children added on demand when a controller node is clicked: "P:" + count.
std::vector<std::string> controller_port_children(const TController_Class& controller);

// A port node was clicked: the next dot placed continues that port. False
// (and nothing changes) when the indices name no port.
bool select_port_node(project_document& doc, int controller, int port);

// The colour-effect editor's working state and its colour-list editing:
// the palettes behind the gradient buttons, the custom two-colour gradient,
// typed colours, the insertion modes, delete and clear, and what the colour
// grid shows. The dialog (TForm11) reads its widgets, calls these and
// reflects the result; the motions that turn the list into frames are in
// colour_motion.h, the colour-list files in colour_list_file.h.
#pragma once

#include "messages.h"
#include "pdat_class.h"
#include "project_document.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Insertion modes (dangqing_index).
inline constexpr int32_t append_mode = 0;        // "末尾追加"
inline constexpr int32_t insert_before_mode = 1; // "前插"
inline constexpr int32_t insert_after_mode = 2;  // "后插"

// The colour subdivisions ComboBox2 offers, and the defaults of the dialog.
inline constexpr std::array<int32_t, 10> colour_subdivisions{8, 16, 24, 32, 40, 48, 56, 64, 128, 256};
inline constexpr int32_t default_subdivision = 32;
inline constexpr int32_t default_beats = 300; // "节拍"

// Fourteen palettes: 0-6 run one way, 7-13 are the same palettes reversed.
inline constexpr int palette_count = 14;
using palette_set = std::array<std::vector<t_color>, palette_count>;

// tiaose_s — single-colour gradients of num entries: red, green, blue,
// yellow, magenta, cyan, white rising from 0 in steps of 256 div num.
palette_set tiaose_s(int32_t num);
// tiaose_f — full-colour gradients of num entries: red→yellow→green→cyan→
// blue→magenta→white→red, one running colour carried through the seven.
palette_set tiaose_f(int32_t num);

// Image29Click's gradient from `from` to `to` (r, g, b; w ignored): every
// entry one step of 256 div subdivision further, each channel clamped at
// its end value; max-channel-distance div step + 1 entries, w = 0. Empty
// when the step is 0 (a subdivision above 256) or below.
std::vector<t_color> custom_gradient(t_color from, t_color to, int32_t subdivision);

// Colours in swatches are packed as r + 256 g + 65536 b (w is not shown).
uint32_t packed_colour(t_color c);
t_color unpacked_colour(uint32_t packed);
// The highlight a selected grid column is filled with.
inline constexpr uint32_t selection_highlight = 438372; // 0x6B064
// Fill of a colour-grid swatch: its colour, or when the column is selected
// the highlight (black for an entry that has the highlight's own colour).
uint32_t swatch_fill(t_color entry, bool selected);

struct colour_editor_state {
    colour_editor_state(); // palettes from tiaose_s(32), empty list, append mode

    std::vector<t_color> Tcolortlist;       // the colour list, in motion order
    int32_t dangqian_js = 0;                // insertion point: where the next colour goes
    int32_t dangqing_index = append_mode;   // insertion mode
    palette_set tiaose_port;                // the palettes of the page shown
    std::vector<t_color> t_canvs;           // running canvas, h x w, row-major like a frame
};

// The running canvas sized for `canvas`: entries up to the new size kept,
// new entries 0. Run on every showing of the dialog.
void fit_running_canvas(colour_editor_state& s, const z_canvas_class& canvas);

// Gradient button pages.
enum class palette_page { single, full };

// The white buttons of the single-colour page (Image13, Image20).
bool is_white_palette(int palette);

// A gradient button: palette `palette` of the page in channel view `view`.
// Single colour, RGB view: inserted one by one at the insertion point, which
// advances; single colour, W view: only the white palettes work and append
// (0, 0, 0, level) entries; any other gives the warning returned, and nothing
// changes. Full colour, either view: appended at the end.
std::optional<message> add_palette(colour_editor_state& s, palette_page page, int palette,
                                   uint8_t view, std::string_view lg);

// "ADD" (Button5Click): num copies of one colour at the insertion point
// (moved to the end first in append mode), which does not advance. The
// colour is (r, g, b, 0) in the RGB view; in the W view (0, 0, 0, red byte
// of the swatch) when the swatch is grey, else all 0. num below 1 adds
// nothing. False (nothing added) when num copies do not fit in memory.
bool add_typed_colour(colour_editor_state& s, t_color typed, t_color swatch, int32_t num, uint8_t view);

// The custom gradient appended at the end; the insertion point stays.
void add_custom_gradient(colour_editor_state& s, t_color from, t_color to, int32_t subdivision);

// Colours read from a file, inserted one by one at the insertion point
// (moved to the end first in append mode), which advances after each.
void insert_colours(colour_editor_state& s, const std::vector<t_color>& colours);

// The grid's popup menu: "追加" (N1), "前插" (N2), "后插" (N3). The current
// column is the grid's (outside the list it is held to its ends).
void set_insertion_mode(colour_editor_state& s, int32_t mode, int32_t current_column);
// What Edit8 shows: "末尾追加", or the insertion point and "前插入" /
// "后插入" (English texts when lg is not "cn").
std::string insertion_mode_text(const colour_editor_state& s, std::string_view lg);

// "删除" (f11_delClick): removes columns first ... last (held to the list);
// the running canvas is zeroed when the list becomes empty while the current
// effect has no frames. Nothing happens with an empty list.
void delete_colours(colour_editor_state& s, const project_document& doc, int32_t first, int32_t last);
// "清空" (f11_clearClick): the list emptied, the insertion point 0; the
// running canvas zeroed when the current effect has no frames.
void clear_colours(colour_editor_state& s, const project_document& doc);

// What the colour grid shows after set_frams_rect.
struct colour_grid_view {
    int32_t columns = 0;         // one per colour
    int32_t selected_column = 0; // the insertion point held to 0 ... columns - 1
    std::string count_text;      // Edit3: the number of colours
    bool enabled = false;        // CellDraw: from two colours on

    friend bool operator==(const colour_grid_view&, const colour_grid_view&) = default;
};
colour_grid_view set_frams_rect(const colour_editor_state& s);

// A number field as the dialog reads it: decimal digits with an optional
// sign, within 32 bits; nullopt for anything else.
std::optional<int32_t> parse_number_field(std::string_view text);
// The conversion error shown for such a field.
message conversion_error(std::string_view lg, std::string_view text);

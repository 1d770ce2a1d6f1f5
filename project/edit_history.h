// Undo and redo. Every edit of the project is one step that keeps only what
// the edit changed: the grid cells it rewrote, the port entries from the
// first one that differs (or the entries it appended), the controllers'
// small records, and the frames it replaced, inserted or removed. A step
// holds the state that is not shown: undo swaps it with the document's, so
// that the step then holds what redo puts back.
//
// An edit is recorded in three moves: begin names the kind of edit and what
// it may touch (its scope); the edit runs on the document; commit compares
// the scope with what it was and keeps the differences. Ports only grow
// unless the scope names them; frames outside the scope's span, and grid
// cells outside its cells, do not change.
#pragma once

#include "project_document.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

enum class edit_kind {
    region_fill,
    module_stamp,
    single_dots,
    move,
    delete_dots,
    new_port,
    multi_layer,
    add_effect,
    delete_effect,
    timeline_paste,
    timeline_cut,
    timeline_delete,
    timeline_raise,
    white_conversion,
    colour_editor,
    text_scroller,
    video_sampling,
    screen_recording,
    effect_import,
};

// The step's name in the language lg ("region fill", "区域填充").
std::string edit_name(edit_kind kind, const std::string& lg);
// "Undo region fill" / "撤销 区域填充", "Redo region fill" / "重做 区域填充".
std::string undo_text(edit_kind kind, const std::string& lg);
std::string redo_text(edit_kind kind, const std::string& lg);

// What an edit may change.
struct edit_scope {
    // Grid cells (row-major indexes) the edit may rewrite; with every_cell,
    // all of them (an edit whose reach is not known beforehand).
    std::vector<size_t> cells;
    bool every_cell = false;
    // Besides those cells, any cell's display mark may change (a deletion
    // leaves every cell plain); kept as one bit per cell.
    bool display_marks = false;
    // Ports (controller, port) whose entries the edit may rewrite or remove;
    // any other port may only gain entries at its end. With every_port, all.
    std::vector<std::pair<int32_t, int32_t>> ports;
    bool every_port = false;
    // Frames first ... first + count - 1 of effect `effect` may be replaced
    // by any number of frames; the other frames of every effect stay. An
    // append is the span (frame count, 0).
    struct frame_span {
        int32_t effect = 0;
        int32_t first = 0;
        int32_t count = 0;
    };
    std::optional<frame_span> frames;
    // The effect at this index is added, removed or emptied as a whole.
    std::optional<int32_t> effect;
    // The edit only removes or empties `effect`: its frames move into the
    // step before the edit instead of being copied.
    bool effect_goes = false;

    // The cells of rows [row0, row1) and columns [col0, col1), clipped to
    // the grid of doc.
    void add_rect(const project_document& doc, int row0, int col0, int row1, int col1);
    // The cells every dot of the port occupies now.
    void add_cells_of_port(const project_document& doc, int32_t controller, int32_t port);
    void add_port(int32_t controller, int32_t port) { ports.emplace_back(controller, port); }
};

// Scopes of the common edits, worked out from the document before the edit.
// A region, module or multi-layer fill over rows [row0, row1) and columns
// [col0, col1): its cells; the ports only grow.
edit_scope fill_scope(const project_document& doc, int row0, int col0, int row1, int col1);
// Deleting the selected dots: every cell and port, since a deletion may
// rebuild the grid, and one in place also renumbers the layers of dots in
// cells that lost an address. The step keeps only the cells that changed
// and each port from its first changed dot. `in_place` narrows the scope to
// the ports holding selected or marked dots, their cells and every cell's
// display mark: enough only for a layout of one layer per cell that the
// deletion rewrites in place.
edit_scope delete_scope(const project_document& doc, bool in_place = false);
// Moving the selected dots by whole nodes, rows dr and columns dc: their
// ports, the cells of those ports' dots and the cells they land on.
edit_scope move_scope(const project_document& doc, int dr, int dc);
// A timeline edit that replaces frames first ... first + count - 1 of the
// current effect; an append is (frame count, 0).
edit_scope frames_scope(const project_document& doc, int32_t first, int32_t count);
edit_scope append_scope(const project_document& doc);

// What an undo or redo changed, for the window to refresh.
struct history_change {
    bool layout = false;  // cells, ports or controllers: grid, controller tree, view
    // Grid vertices were put back as they were: the view takes the grid's
    // vertex list again. The grid store stays in step when the view did not
    // move meanwhile, so no placement pass is needed.
    bool grid = false;
    bool frames = false;  // frames of an effect: timeline
    bool effects = false; // effects added or removed: effect tree
};

class edit_history {
public:
    static constexpr size_t default_max_steps = 1000;
    static constexpr uint64_t default_memory_limit = uint64_t(1) << 30; // 1 GiB

    edit_history();
    ~edit_history();
    edit_history(const edit_history&) = delete;
    edit_history& operator=(const edit_history&) = delete;

    // Steps kept at most; never fewer than 100.
    void set_max_steps(size_t steps);
    size_t max_steps() const { return max_steps_; }
    // Bytes the steps may hold; the oldest steps go first when they hold
    // more (the newest step is kept whatever its size).
    void set_memory_limit(uint64_t bytes);
    uint64_t memory_limit() const { return memory_limit_; }

    // A fresh history (New, Open, an imported drawing or bitmap): no steps,
    // and the document as it is counts as saved.
    void clear(const project_document& doc);

    // Opens a step. An open step is committed first.
    void begin(project_document& doc, edit_kind kind, const edit_scope& scope);
    // Adds to the open step's scope before the edit touches more (a stroke
    // of single dots goes on); nothing happens without an open step.
    void widen(project_document& doc, const edit_scope& more);
    bool recording() const { return open_ != nullptr; }
    std::optional<edit_kind> open_kind() const;
    // Closes the open step. True when the edit changed something, which is
    // then one step to undo and ends whatever was there to redo.
    bool commit(project_document& doc);
    // Frames the generators appended to the effects since the history last
    // saw them (they only ever append) become one step of `kind`. True when
    // there were any.
    bool record_appended_frames(project_document& doc, edit_kind kind);

    // Drops the open step without keeping it (frames an effect gave up at
    // begin go back to it).
    void cancel(project_document& doc);

    bool can_undo() const { return !done_.empty(); }
    bool can_redo() const { return !undone_.empty(); }
    std::optional<edit_kind> undo_kind() const;
    std::optional<edit_kind> redo_kind() const;
    // The document goes back one step, or forward one. Nothing happens (and
    // nothing is reported) when there is no step.
    history_change undo(project_document& doc);
    history_change redo(project_document& doc);

    // The document as it is now is what the project file holds.
    void mark_saved();
    // The document is in the state last marked saved (or the fresh state).
    bool at_saved() const;

    size_t undo_steps() const { return done_.size(); }
    size_t redo_steps() const { return undone_.size(); }
    // Bytes the steps hold.
    uint64_t bytes() const { return bytes_; }

    struct step;

private:
    void push_done(std::unique_ptr<step> s);
    void trim();
    uint64_t current_id() const;
    void see_frames(const project_document& doc);

    std::deque<std::unique_ptr<step>> done_;
    std::vector<std::unique_ptr<step>> undone_;
    std::unique_ptr<step> open_;
    size_t max_steps_ = default_max_steps;
    uint64_t memory_limit_ = default_memory_limit;
    uint64_t bytes_ = 0;
    uint64_t next_id_ = 1;
    uint64_t base_id_ = 0;  // the state before the oldest kept step
    uint64_t saved_id_ = 0; // the state last saved
    // Frames of every effect as the history last saw them.
    std::vector<size_t> seen_frames_;
};

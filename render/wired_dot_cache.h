// The wired dots as the panel draws them, kept from paint to paint: the
// drawing records of every port in one list, each port in a block of its
// own with some room to grow. A paint compares each port with its copy and
// names the ranges that differ, so a click that changes a few dots writes
// and uploads a few records, not the whole canvas; a port that loses dots
// (a delete) or gains a few keeps its block, and the others stay put.
//
// The wiring lines are drawn from the same records, one line strip per
// port, so they need no list of their own.
#pragma once

#include "Tcontroller_c.h"
#include "pdat_class.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// first and count in records.
struct record_range {
    size_t first = 0;
    size_t count = 0;
};

class wired_dot_cache {
public:
    // What the lists were built from; another source rebuilds them whole.
    enum class source { none, design, general };

    // Brings the copies in step with `controllers`. The design page draws
    // from the last controller to the first, the general page from the
    // first to the last. Throws (through get_dot_count) for a controller
    // that claims more ports than it holds, before anything changes.
    void sync(const std::vector<TController_Class>& controllers, source from);

    // Every block, spare room included; only what firsts() and counts()
    // name is drawn.
    const std::vector<z_back_array_class>& dots() const { return dots_; }
    // One entry per port in drawing order: its first record in dots() and
    // its number of dots (0 for an empty port).
    const std::vector<int32_t>& firsts() const { return firsts_; }
    const std::vector<int32_t>& counts() const { return counts_; }
    // Dots drawn, over all ports.
    size_t drawn() const { return drawn_; }
    // True when the lists were rebuilt by the last sync: upload them whole.
    bool whole() const { return whole_; }
    const std::vector<record_range>& dot_ranges() const { return dot_ranges_; }

    // Forget everything (a failed paint, a closed project); the memory goes.
    void clear();

private:
    struct port_block {
        const std::vector<z_back_array_class>* dots;
        size_t offset;   // first record in dots_
        size_t capacity; // records the block holds
    };
    void rebuild();
    void compare_port(const port_block& block);

    source from_ = source::none;
    std::vector<const std::vector<z_back_array_class>*> ports_; // scratch, refilled by each sync
    std::vector<port_block> blocks_;                            // in drawing order
    std::vector<z_back_array_class> dots_;
    std::vector<int32_t> firsts_, counts_;
    std::vector<record_range> dot_ranges_;
    size_t drawn_ = 0;
    bool whole_ = false;
};

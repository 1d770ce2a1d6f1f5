// The wired dots as the panel draws them, kept from paint to paint: the
// drawing records of every port in one list and, on the design page, the
// segments between consecutive dots of a port. A paint compares each port
// with its copy and names the ranges that differ, so a click that changes a
// few dots writes and uploads a few records, not the whole canvas.
#pragma once

#include "Tcontroller_c.h"
#include "pdat_class.h"

#include <cstddef>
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

    // Brings the copies in step with `controllers`: walked from the last
    // controller to the first for the design page, which also keeps the
    // segments. Throws (through get_dot_count) for a controller that claims
    // more ports than it holds, before anything changes.
    void sync(const std::vector<TController_Class>& controllers, source from);

    const std::vector<z_back_array_class>& dots() const { return dots_; }
    const std::vector<z_back_array_class>& segments() const { return segments_; }
    // True when the lists were rebuilt by the last sync: upload them whole.
    bool whole() const { return whole_; }
    const std::vector<record_range>& dot_ranges() const { return dot_ranges_; }
    const std::vector<record_range>& segment_ranges() const { return segment_ranges_; }

    // Forget everything (a failed paint, a closed project); the memory goes.
    void clear();

private:
    struct port_span {
        const std::vector<z_back_array_class>* dots;
        size_t offset;         // first record in dots_
        size_t segment_offset; // first record in segments_
    };
    void rebuild(bool with_segments);
    void compare_port(const port_span& span, bool with_segments);

    source from_ = source::none;
    std::vector<port_span> spans_; // scratch, refilled by each sync
    std::vector<size_t> sizes_;    // dots per port as last built
    std::vector<z_back_array_class> dots_, segments_;
    std::vector<record_range> dot_ranges_, segment_ranges_;
    bool whole_ = false;
};

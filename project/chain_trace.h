// Following the wiring of a DXF drawing from each label to the LEDs it
// feeds. A drawing of a facade holds tens of thousands of LEDs, so the
// search for the next wire end and the next LED goes through a grid of
// buckets instead of over every entity; the answer is exactly that of the
// plain search in list order, which is kept beside it as the reference the
// tests and the benchmark compare against.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct dxf_line {
    double x1 = 0.0, y1 = 0.0, x2 = 0.0, y2 = 0.0;
    bool valid = false; // carried, never set
};

struct dxf_cir {
    double x = 0.0, y = 0.0;
    double r = 0.0; // radius in drawing units (0 where the drawing gave none)
};

// One label's start and what tracing found for it.
struct chain_start {
    double x = 0.0, y = 0.0;
};

struct chain_result {
    // Per label: indices into the circle list as given, in chain order.
    std::vector<std::vector<uint32_t>> circles;
    // Per label: indices into the segment list as given, in the order taken.
    std::vector<std::vector<uint32_t>> segments;
    int rounds = 0; // rounds that took at least one segment or circle
};

// Both |dx| < r and |dy| < r: the box test every search uses.
inline bool within_box(double ax, double ay, double bx, double by, double r)
{
    const double dx = ax - bx;
    const double dy = ay - by;
    return (dx < 0 ? -dx : dx) < r && (dy < 0 ? -dy : dy) < r;
}

inline constexpr int max_trace_rounds = 1024;

// txt_add_lin over every label, in up to 1024 rounds: each label starts at
// its position, takes first the first remaining circle within r of it (a
// label written on the first LED of its chain, with no leader line, names
// that LED), and then repeatedly takes the first remaining segment (in list
// order) with an end within r of the current point, the first end checked
// before the second; the first remaining circle within r of that segment's
// other end joins the label's chain and leaves the circle list; the segment
// leaves the segment list and the current point moves to its other end. A
// round in which nothing is taken ends the rounds, since every later
// round would find the same nothing.
chain_result trace_chains(const std::vector<chain_start>& labels, const std::vector<dxf_line>& segments,
                          const std::vector<dxf_cir>& circles, double r);

// The same by the plain search over the lists, erasing as it goes.
chain_result trace_chains_reference(const std::vector<chain_start>& labels,
                                    const std::vector<dxf_line>& segments,
                                    const std::vector<dxf_cir>& circles, double r);

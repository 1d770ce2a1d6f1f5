#include "chain_trace.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr uint32_t none = std::numeric_limits<uint32_t>::max();

// Points in square buckets of side 2r. Every point p that the box test
// accepts for a query q lies in a bucket between those of q - r and q + r:
// rounding is monotonic and r is a double, so |fl(p - q)| < r implies
// fl(q - r) <= p <= fl(q + r), and dividing by the side keeps the order.
// That is one to three buckets per axis. Each bucket keeps its ids in
// ascending order, which lets a search stop at the first match and skip
// the ids already taken from its front. Buckets are found by hashing the
// cell; two cells sharing a bucket only add candidates, which the exact
// test then drops. Points too far out to give a cell number (or a query
// there) fall back to the plain scan, so the answer never depends on where
// a point lies.
class point_grid {
public:
    point_grid(double r, size_t points, uint32_t ids) : r_(r), ids_(ids)
    {
        cell_ = 2.0 * r;
        size_t n = 16;
        while (n < points * 2 && n < (size_t{1} << 26))
            n *= 2;
        mask_ = n - 1;
        keys_.reserve(points);
    }

    // Points are added with ascending ids; build() then lays the buckets
    // out in one array.
    void add(double x, double y, uint32_t id)
    {
        int64_t cx = 0, cy = 0;
        if (!cell_of(x, y, cx, cy)) {
            if (far_.empty() || far_.back() != id)
                far_.push_back(id);
            return;
        }
        keys_.push_back({static_cast<uint32_t>(bucket(cx, cy)), id});
    }

    void build()
    {
        offsets_.assign(mask_ + 2, 0);
        for (const auto& k : keys_)
            ++offsets_[k.bucket + 1];
        for (size_t b = 1; b < offsets_.size(); ++b)
            offsets_[b] += offsets_[b - 1];
        entries_.resize(keys_.size());
        std::vector<uint32_t> fill(offsets_.begin(), offsets_.end() - 1);
        for (const auto& k : keys_) {
            // A segment with both ends in one bucket is listed once.
            const uint32_t at = fill[k.bucket];
            if (at > offsets_[k.bucket] && entries_[at - 1] == k.id)
                continue;
            entries_[fill[k.bucket]++] = k.id;
        }
        ends_ = std::move(fill);
        start_.assign(offsets_.begin(), offsets_.end() - 1);
        keys_.clear();
        keys_.shrink_to_fit();
    }

    // The smallest live id that matches, or `none`.
    template <typename Live, typename Match>
    uint32_t first(double x, double y, const Live& live, const Match& match)
    {
        int64_t lx = 0, ly = 0, hx = 0, hy = 0;
        if (!cell_of(x - r_, y - r_, lx, ly) || !cell_of(x + r_, y + r_, hx, hy) || hx - lx > 2 || hy - ly > 2) {
            for (uint32_t id = 0; id < ids_; ++id)
                if (live(id) && match(id))
                    return id;
            return none;
        }
        uint32_t best = none;
        size_t seen[9];
        size_t seen_n = 0;
        for (int64_t cy = ly; cy <= hy; ++cy) {
            for (int64_t cx = lx; cx <= hx; ++cx) {
                const size_t b = bucket(cx, cy);
                if (std::find(seen, seen + seen_n, b) != seen + seen_n)
                    continue;
                seen[seen_n++] = b;
                uint32_t& from = start_[b];
                const uint32_t end = ends_[b];
                while (from < end && !live(entries_[from]))
                    ++from;
                for (uint32_t k = from; k < end && entries_[k] < best; ++k) {
                    if (live(entries_[k]) && match(entries_[k])) {
                        best = entries_[k];
                        break;
                    }
                }
            }
        }
        for (uint32_t id : far_) {
            if (id >= best)
                break;
            if (live(id) && match(id)) {
                best = id;
                break;
            }
        }
        return best;
    }

private:
    bool cell_of(double x, double y, int64_t& cx, int64_t& cy) const
    {
        constexpr double limit = 1125899906842624.0; // 2^50: whole cells, with room for the neighbours
        const double fx = std::floor(x / cell_);
        const double fy = std::floor(y / cell_);
        if (!(std::fabs(fx) < limit) || !(std::fabs(fy) < limit))
            return false;
        cx = static_cast<int64_t>(fx);
        cy = static_cast<int64_t>(fy);
        return true;
    }

    size_t bucket(int64_t cx, int64_t cy) const
    {
        uint64_t h = static_cast<uint64_t>(cx) * 0x9E3779B97F4A7C15ull;
        h ^= static_cast<uint64_t>(cy) * 0xC2B2AE3D27D4EB4Full;
        h ^= h >> 29;
        return static_cast<size_t>(h) & mask_;
    }

    struct key {
        uint32_t bucket;
        uint32_t id;
    };

    double r_ = 1.0;
    double cell_ = 2.0;
    uint32_t ids_ = 0;
    size_t mask_ = 0;
    std::vector<key> keys_;         // while adding
    std::vector<uint32_t> offsets_; // bucket b holds entries_[offsets_[b] .. ends_[b])
    std::vector<uint32_t> ends_;
    std::vector<uint32_t> start_;   // first entry of each bucket not yet known to be taken
    std::vector<uint32_t> entries_;
    std::vector<uint32_t> far_;
};

} // namespace

chain_result trace_chains(const std::vector<chain_start>& labels, const std::vector<dxf_line>& segments,
                          const std::vector<dxf_cir>& circles, double r)
{
    chain_result result;
    result.circles.resize(labels.size());
    result.segments.resize(labels.size());
    // Without a positive tolerance nothing is ever within reach.
    if (!(r > 0) || labels.empty())
        return result;

    const auto seg_n = static_cast<uint32_t>(segments.size());
    const auto cir_n = static_cast<uint32_t>(circles.size());
    point_grid ends(r, segments.size() * 2, seg_n);
    for (uint32_t s = 0; s < seg_n; ++s) {
        ends.add(segments[s].x1, segments[s].y1, s);
        ends.add(segments[s].x2, segments[s].y2, s);
    }
    ends.build();
    point_grid leds(r, circles.size(), cir_n);
    for (uint32_t c = 0; c < cir_n; ++c)
        leds.add(circles[c].x, circles[c].y, c);
    leds.build();

    std::vector<char> seg_live(segments.size(), 1);
    std::vector<char> cir_live(circles.size(), 1);
    const auto seg_alive = [&](uint32_t s) { return seg_live[s] != 0; };
    const auto cir_alive = [&](uint32_t c) { return cir_live[c] != 0; };

    for (int round = 0; round < max_trace_rounds; ++round) {
        bool taken = false;
        for (size_t i = 0; i < labels.size(); ++i) {
            double px = labels[i].x, py = labels[i].y;
            const uint32_t on = leds.first(px, py, cir_alive, [&](uint32_t k) {
                return within_box(circles[k].x, circles[k].y, px, py, r);
            });
            if (on != none) {
                result.circles[i].push_back(on);
                cir_live[on] = 0;
                taken = true;
            }
            for (;;) {
                const uint32_t s = ends.first(px, py, seg_alive, [&](uint32_t k) {
                    const dxf_line& l = segments[k];
                    return within_box(l.x1, l.y1, px, py, r) || within_box(l.x2, l.y2, px, py, r);
                });
                if (s == none)
                    break;
                const dxf_line& l = segments[s];
                const bool first_end = within_box(l.x1, l.y1, px, py, r);
                const double ox = first_end ? l.x2 : l.x1;
                const double oy = first_end ? l.y2 : l.y1;
                const uint32_t c = leds.first(ox, oy, cir_alive, [&](uint32_t k) {
                    return within_box(circles[k].x, circles[k].y, ox, oy, r);
                });
                if (c != none) {
                    result.circles[i].push_back(c);
                    cir_live[c] = 0;
                }
                seg_live[s] = 0;
                result.segments[i].push_back(s);
                taken = true;
                px = ox;
                py = oy;
            }
        }
        if (!taken)
            break;
        ++result.rounds;
    }
    return result;
}

chain_result trace_chains_reference(const std::vector<chain_start>& labels,
                                    const std::vector<dxf_line>& segments,
                                    const std::vector<dxf_cir>& circles, double r)
{
    chain_result result;
    result.circles.resize(labels.size());
    result.segments.resize(labels.size());

    // The lists as the search sees them: what is left, in the order given.
    std::vector<uint32_t> seg_left(segments.size()), cir_left(circles.size());
    for (size_t k = 0; k < seg_left.size(); ++k)
        seg_left[k] = static_cast<uint32_t>(k);
    for (size_t k = 0; k < cir_left.size(); ++k)
        cir_left[k] = static_cast<uint32_t>(k);

    for (int round = 0; round < max_trace_rounds; ++round) {
        bool taken = false;
        for (size_t i = 0; i < labels.size(); ++i) {
            double px = labels[i].x, py = labels[i].y;
            for (size_t k = 0; k < cir_left.size(); ++k) {
                const dxf_cir& c = circles[cir_left[k]];
                if (within_box(c.x, c.y, px, py, r)) {
                    result.circles[i].push_back(cir_left[k]);
                    cir_left.erase(cir_left.begin() + static_cast<std::ptrdiff_t>(k));
                    taken = true;
                    break;
                }
            }
            for (;;) {
                size_t found = seg_left.size();
                double ox = 0, oy = 0;
                for (size_t k = 0; k < seg_left.size(); ++k) {
                    const dxf_line& l = segments[seg_left[k]];
                    if (within_box(l.x1, l.y1, px, py, r)) {
                        found = k, ox = l.x2, oy = l.y2;
                        break;
                    }
                    if (within_box(l.x2, l.y2, px, py, r)) {
                        found = k, ox = l.x1, oy = l.y1;
                        break;
                    }
                }
                if (found == seg_left.size())
                    break;
                for (size_t k = 0; k < cir_left.size(); ++k) {
                    const dxf_cir& c = circles[cir_left[k]];
                    if (within_box(c.x, c.y, ox, oy, r)) {
                        result.circles[i].push_back(cir_left[k]);
                        cir_left.erase(cir_left.begin() + static_cast<std::ptrdiff_t>(k));
                        break;
                    }
                }
                result.segments[i].push_back(seg_left[found]);
                seg_left.erase(seg_left.begin() + static_cast<std::ptrdiff_t>(found));
                taken = true;
                px = ox;
                py = oy;
            }
        }
        if (!taken)
            break;
        ++result.rounds;
    }
    return result;
}

#include "wired_dot_cache.h"

#include "huge_pages.h"
#include "release.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace {

// Records compared and copied together: small enough that one changed dot
// costs little, large enough that the comparison runs at memory speed.
constexpr size_t block_records = 64;

// Room each port's block keeps for dots wired later, so that wiring a few
// more dots does not move every other port.
size_t spare_for(size_t n)
{
    return 8 + n / 8;
}

void add_range(std::vector<record_range>& ranges, size_t first, size_t count)
{
    if (count == 0)
        return;
    if (!ranges.empty() && ranges.back().first + ranges.back().count >= first) {
        const size_t end = std::max(ranges.back().first + ranges.back().count, first + count);
        ranges.back().count = end - ranges.back().first;
        return;
    }
    ranges.push_back({first, count});
}

} // namespace

void wired_dot_cache::clear()
{
    from_ = source::none;
    release(ports_);
    release(blocks_);
    release(dots_);
    release(firsts_);
    release(counts_);
    release(dot_ranges_);
    drawn_ = 0;
    whole_ = false;
}

void wired_dot_cache::sync(const std::vector<TController_Class>& controllers, source from)
{
    ports_.clear();
    auto add = [&](const TController_Class& c) {
        for (int p = 0; p < c.port_n; ++p) {
            c.get_dot_count(p); // a damaged controller throws here, before anything changes
            ports_.push_back(&c.portlist[static_cast<size_t>(p)].dot);
        }
    };
    if (from == source::design)
        for (auto c = controllers.rbegin(); c != controllers.rend(); ++c)
            add(*c);
    else
        for (const TController_Class& c : controllers)
            add(c);

    // The blocks stay while the same ports are drawn and each still fits
    // its block.
    bool same = from == from_ && ports_.size() == blocks_.size();
    size_t total = 0;
    for (size_t i = 0; i < ports_.size(); ++i) {
        const size_t n = ports_[i]->size();
        total += n;
        same = same && n <= blocks_[i].capacity;
    }
    if (total > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
        throw std::length_error("too many wired dots to draw");
    dot_ranges_.clear();
    from_ = from;
    whole_ = !same;
    if (!same) {
        rebuild();
    } else {
        for (size_t i = 0; i < blocks_.size(); ++i) {
            blocks_[i].dots = ports_[i];
            compare_port(blocks_[i]);
        }
    }
    firsts_.resize(blocks_.size());
    counts_.resize(blocks_.size());
    drawn_ = total;
    for (size_t i = 0; i < blocks_.size(); ++i) {
        firsts_[i] = static_cast<int32_t>(blocks_[i].offset);
        counts_[i] = static_cast<int32_t>(blocks_[i].dots->size());
    }
}

void wired_dot_cache::rebuild()
{
    // Sized once: growing by doubling would touch (and, for lists this
    // large, fault in) about twice the memory the list ends up with.
    if (blocks_.capacity() > 2 * ports_.size() + 64) {
        release(blocks_);
        release(firsts_);
        release(counts_);
    }
    blocks_.clear();
    blocks_.reserve(ports_.size());
    size_t total = 0;
    for (const auto* port : ports_) {
        const size_t n = port->size();
        const size_t capacity = n + spare_for(n);
        blocks_.push_back({port, total, capacity});
        total += capacity;
    }
    if (total > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
        throw std::length_error("too many wired dots to draw");
    // Appended rather than resized, so each record is written once; the
    // spare room is zero-filled (it is uploaded but never drawn). A list
    // far larger than needed (a big project replaced by a small one) is
    // handed back rather than kept.
    if (dots_.capacity() > 2 * total + 4096)
        release(dots_);
    dots_.clear();
    reserve_with_huge_pages(dots_, total);
    for (const port_block& b : blocks_) {
        dots_.insert(dots_.end(), b.dots->begin(), b.dots->end());
        dots_.resize(b.offset + b.capacity);
    }
}

void wired_dot_cache::compare_port(const port_block& block)
{
    const auto& source_dots = *block.dots;
    const size_t n = source_dots.size();
    const z_back_array_class* from = source_dots.data();
    z_back_array_class* to = dots_.data() + block.offset;
    for (size_t a = 0; a < n; a += block_records) {
        const size_t e = std::min(n, a + block_records);
        const size_t bytes = (e - a) * sizeof(z_back_array_class);
        if (std::memcmp(to + a, from + a, bytes) == 0)
            continue;
        std::memcpy(to + a, from + a, bytes);
        add_range(dot_ranges_, block.offset + a, e - a);
    }
}

#include "wired_dot_cache.h"

#include "huge_pages.h"

#include <algorithm>
#include <cstring>

namespace {

// Records compared and copied together: small enough that one changed dot
// costs little, large enough that the comparison runs at memory speed.
constexpr size_t block_records = 64;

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
    spans_ = {};
    sizes_ = {};
    dots_ = {};
    segments_ = {};
    dot_ranges_ = {};
    segment_ranges_ = {};
    whole_ = false;
}

void wired_dot_cache::sync(const std::vector<TController_Class>& controllers, source from)
{
    const bool with_segments = from == source::design;
    spans_.clear();
    auto add = [&](const TController_Class& c) {
        for (int p = 0; p < c.port_n; ++p) {
            c.get_dot_count(p); // a damaged controller throws here, before anything changes
            spans_.push_back({&c.portlist[static_cast<size_t>(p)].dot, 0, 0});
        }
    };
    if (with_segments)
        for (auto c = controllers.rbegin(); c != controllers.rend(); ++c)
            add(*c);
    else
        for (const TController_Class& c : controllers)
            add(c);

    bool same = from == from_ && spans_.size() == sizes_.size();
    size_t offset = 0, segment_offset = 0;
    for (size_t i = 0; i < spans_.size(); ++i) {
        const size_t n = spans_[i].dots->size();
        spans_[i].offset = offset;
        spans_[i].segment_offset = segment_offset;
        same = same && sizes_[i] == n;
        offset += n;
        if (with_segments && n >= 2)
            segment_offset += 2 * (n - 1);
    }
    dot_ranges_.clear();
    segment_ranges_.clear();
    from_ = from;
    if (!same) {
        rebuild(with_segments);
        whole_ = true;
        return;
    }
    whole_ = false;
    for (const port_span& span : spans_)
        compare_port(span, with_segments);
}

void wired_dot_cache::rebuild(bool with_segments)
{
    // Appended rather than resized: zero-filling tens of megabytes first
    // would cost as much as the copy. The lists keep their capacity.
    dots_.clear();
    segments_.clear();
    sizes_.clear();
    // Sized once: growing by doubling would touch (and, for lists this
    // large, fault in) about twice the memory the lists end up with.
    size_t dot_total = 0, segment_total = 0;
    for (const port_span& span : spans_) {
        const size_t n = span.dots->size();
        dot_total += n;
        if (with_segments && n >= 2)
            segment_total += 2 * (n - 1);
    }
    reserve_with_huge_pages(dots_, dot_total);
    reserve_with_huge_pages(segments_, segment_total);
    sizes_.reserve(spans_.size());
    for (const port_span& span : spans_) {
        const auto& dots = *span.dots;
        sizes_.push_back(dots.size());
        dots_.insert(dots_.end(), dots.begin(), dots.end());
        if (with_segments)
            for (size_t k = 1; k < dots.size(); ++k) {
                segments_.push_back(dots[k - 1]);
                segments_.push_back(dots[k]);
            }
    }
}

void wired_dot_cache::compare_port(const port_span& span, bool with_segments)
{
    const auto& source_dots = *span.dots;
    const size_t n = source_dots.size();
    const z_back_array_class* from = source_dots.data();
    z_back_array_class* to = dots_.data() + span.offset;
    for (size_t a = 0; a < n; a += block_records) {
        const size_t e = std::min(n, a + block_records);
        const size_t bytes = (e - a) * sizeof(z_back_array_class);
        if (std::memcmp(to + a, from + a, bytes) == 0)
            continue;
        std::memcpy(to + a, from + a, bytes);
        add_range(dot_ranges_, span.offset + a, e - a);
        if (!with_segments || n < 2)
            continue;
        // Segment k joins dots k - 1 and k: dots a .. e - 1 touch segments
        // max(a, 1) .. min(e, n - 1).
        const size_t first = std::max<size_t>(a, 1), last = std::min(e, n - 1);
        z_back_array_class* seg = segments_.data() + span.segment_offset;
        for (size_t k = first; k <= last; ++k) {
            seg[2 * (k - 1)] = from[k - 1];
            seg[2 * (k - 1) + 1] = from[k];
        }
        if (last >= first)
            add_range(segment_ranges_, span.segment_offset + 2 * (first - 1), 2 * (last - first + 1));
    }
}

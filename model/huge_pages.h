// Large, freshly allocated lists are filled in one go right after they are
// made. With 4 KiB pages each page costs a fault on first touch, and on some
// machines (virtual ones especially) those faults cost more than the copy
// itself; asking for huge pages turns 512 faults into one.
#pragma once

#include <cstddef>

// Advises the kernel to back the whole 2 MiB pages inside [data, data +
// bytes) with huge pages. Only a hint: without kernel support, or for a range
// holding no whole huge page, nothing happens. Call it before the memory is
// first written.
void advise_huge_pages(const void* data, size_t bytes);

// Reserves room for `count` elements in `list` and gives the new block the
// huge-page advice, when the list had to grow.
template <typename List>
void reserve_with_huge_pages(List& list, size_t count)
{
    if (count <= list.capacity())
        return;
    list.reserve(count);
    advise_huge_pages(list.data() + list.size(), (list.capacity() - list.size()) * sizeof(*list.data()));
}

// The project's big lists (port records, the grid, the drawing copies)
// come from the malloc heap as thousands of blocks of about 100 KiB, too
// small for any one of them to ask for huge pages. So the heap itself is
// given the shape of one large block: it grows in big steps, keeps its free
// top (until hand_back_free_memory gives it back), and before a large burst
// of allocation the free top is made big enough for the burst and advised
// as huge pages, so the burst's blocks land on huge pages as they are first
// written. No restart and no environment setting is needed.

// Once, at start-up, before large projects are made.
void shape_heap_for_large_projects();
// Before `bytes` of small blocks are allocated in a burst (a fill, an open).
// Only a hint: without glibc or huge pages it does nothing.
void prepare_heap_for(size_t bytes);

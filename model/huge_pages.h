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

// The project's big lists (port records, the grid, the drawing copies) come
// from the malloc heap, thousands of blocks of about 100 KiB each, so no one
// list can ask for huge pages for itself. glibc backs the whole heap with
// huge pages when the process starts with the tunable
// glibc.malloc.hugetlb=1; this starts the program again, once, with that
// setting added to GLIBC_TUNABLES (other tunables kept). It returns only when
// no restart was made: the setting is there already, an earlier start
// already tried, VELTORPIX_PLAIN_HEAP is set, or the restart failed.
void restart_with_huge_page_heap(char** argv);

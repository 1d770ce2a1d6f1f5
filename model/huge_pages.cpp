#include "huge_pages.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>

#if defined(__linux__)
#include <unistd.h>
#endif

#if defined(__linux__)
#include <sys/mman.h>
#endif

void advise_huge_pages(const void* data, size_t bytes)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr uintptr_t huge = uintptr_t{2} << 20;
    const auto start = reinterpret_cast<uintptr_t>(data);
    const uintptr_t first = (start + huge - 1) & ~(huge - 1);
    const uintptr_t last = (start + bytes) & ~(huge - 1);
    if (data == nullptr || last <= first)
        return;
    // A refusal (no transparent huge pages here) leaves ordinary pages.
    madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer) || __has_feature(thread_sanitizer)
#define VELTORPIX_OWN_ALLOCATOR 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VELTORPIX_OWN_ALLOCATOR 1
#endif

#if defined(__linux__) && defined(__GLIBC__) && !defined(VELTORPIX_OWN_ALLOCATOR)
#define VELTORPIX_SHAPED_HEAP 1
#include <cstdio>
#include <cstring>
#include <malloc.h>
#include <vector>
#endif

namespace {
// Blocks this large and up come from their own mappings and advise
// themselves (reserve_with_huge_pages); everything smaller from the heap.
constexpr size_t own_mapping = size_t{32} << 20;
// Bursts smaller than this fault in few pages anyway.
constexpr size_t worth_preparing = size_t{32} << 20;
bool shaped = false;
uintptr_t heap_start = 0; // where the heap began when it was shaped
} // namespace

void shape_heap_for_large_projects()
{
#ifdef VELTORPIX_SHAPED_HEAP
    // A fixed threshold (glibc's moves with what is freed), a free top that
    // is kept rather than trimmed after every free, and growth in steps of
    // whole huge pages.
    if (std::getenv("VELTORPIX_PLAIN_HEAP"))
        return;
    heap_start = reinterpret_cast<uintptr_t>(sbrk(0));
    // From where the heap began, when the kernel says.
    if (std::FILE* maps = std::fopen("/proc/self/maps", "r")) {
        char line[512];
        while (std::fgets(line, sizeof line, maps))
            if (std::strstr(line, "[heap]")) {
                unsigned long from = 0;
                if (std::sscanf(line, "%lx-", &from) == 1 && from != 0)
                    heap_start = from;
                break;
            }
        std::fclose(maps);
    }
    shaped = mallopt(M_MMAP_THRESHOLD, static_cast<int>(own_mapping)) == 1 &&
             mallopt(M_TRIM_THRESHOLD, 1 << 30) == 1 && mallopt(M_TOP_PAD, 4 << 20) == 1;
#endif
}

void prepare_heap_for(size_t bytes)
{
#ifdef VELTORPIX_SHAPED_HEAP
    if (!shaped || bytes < worth_preparing)
        return;
    bytes = std::min(bytes, size_t{1} << 36);
    // Grow the heap by the burst, in blocks below the mapping threshold so
    // they come from the heap's top, then free them: they join the free top,
    // which stays. The range from the first of them to the heap's end is
    // then advised; the blocks the burst allocates next are carved from it.
    std::vector<void*> blocks;
    blocks.reserve(bytes / (own_mapping / 2) + 1);
    for (size_t got = 0; got < bytes; got += own_mapping / 2) {
        void* b = std::malloc(own_mapping / 2);
        if (!b)
            break;
        blocks.push_back(b);
    }
    if (blocks.empty())
        return;
    for (void* b : blocks)
        std::free(b);
    // The whole heap, from where it began: blocks that fill holes lower
    // down are covered as well as those carved from the new top.
    const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t from = heap_start & ~(page - 1);
    const auto end = reinterpret_cast<uintptr_t>(sbrk(0)) & ~(page - 1);
    if (from != 0 && end > from)
        madvise(reinterpret_cast<void*>(from), end - from, MADV_HUGEPAGE);
#else
    (void)bytes;
#endif
}

#ifdef VELTORPIX_SHAPED_HEAP
// Lists of own_mapping bytes and more get mappings of their own from the
// allocator, untouched but for their first page: they are advised here,
// before whoever asked for them first writes them. Everything else is as the
// standard library's operator new does it.
void* operator new(std::size_t n)
{
    if (n == 0)
        n = 1;
    for (;;) {
        if (void* p = std::malloc(n)) {
            if (shaped && n >= own_mapping)
                advise_huge_pages(p, n);
            return p;
        }
        const std::new_handler handler = std::get_new_handler();
        if (!handler)
            throw std::bad_alloc();
        handler();
    }
}
#endif

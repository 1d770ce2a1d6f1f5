#include "huge_pages.h"

#include <cstdint>
#include <cstdlib>
#include <string>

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

void restart_with_huge_page_heap(char** argv)
{
#if defined(__linux__) && defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
    constexpr const char* setting = "glibc.malloc.hugetlb=1";
    constexpr const char* marker = "VELTORPIX_HEAP_RESTARTED";
    if (argv == nullptr || std::getenv(marker) || std::getenv("VELTORPIX_PLAIN_HEAP"))
        return;
    const char* current = std::getenv("GLIBC_TUNABLES");
    std::string tunables = current ? current : "";
    if (tunables.find("glibc.malloc.hugetlb=") != std::string::npos)
        return;
    tunables = tunables.empty() ? setting : tunables + ":" + setting;
    // The marker stops a second restart should the first one not take the
    // setting (an older glibc ignores tunables it does not know).
    if (setenv("GLIBC_TUNABLES", tunables.c_str(), 1) != 0 || setenv(marker, "1", 1) != 0)
        return;
    execv("/proc/self/exe", argv);
    // No restart (no /proc, say): carry on with ordinary pages, and leave the
    // environment as it was for the programs this one starts.
    if (current)
        setenv("GLIBC_TUNABLES", current, 1);
    else
        unsetenv("GLIBC_TUNABLES");
    unsetenv(marker);
#else
    (void)argv;
#endif
}

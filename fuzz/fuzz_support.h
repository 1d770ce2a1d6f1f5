// Helpers shared by the fuzz targets.
#pragma once

#include <cstdio>
#include <cstdlib>

// A fault the sanitizers cannot see (a broken promise of the reader) stops
// the run like one of theirs, so libFuzzer saves the input.
#define FUZZ_CHECK(condition)                                                                \
    do {                                                                                     \
        if (!(condition)) {                                                                  \
            std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", #condition, __FILE__,   \
                         __LINE__);                                                          \
            std::abort();                                                                    \
        }                                                                                    \
    } while (0)

#include "huge_pages.h"
#include "pdat_class.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

// The viewport takes drawing records as 7 packed floats: position then colour.
TEST(Records, DrawingRecordIsSevenFloatsPositionThenColour)
{
    static_assert(offsetof(z_back_array_class, pix) == 0);
    static_assert(offsetof(z_back_array_class, color) == 12);
    z_back_array_class v{{1, 2, 0.5f}, {0.25f, 0.5f, 0.75f, 1}};
    float f[7];
    std::memcpy(f, &v, sizeof f);
    const float expected[7] = {1, 2, 0.5f, 0.25f, 0.5f, 0.75f, 1};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(f[i], expected[i]) << i;
}

TEST(Records, FrameColourIsFourBytesRGBW)
{
    const t_color c{1, 2, 3, 4};
    unsigned char raw[4];
    std::memcpy(raw, &c, 4);
    EXPECT_EQ(raw[0], 1);
    EXPECT_EQ(raw[1], 2);
    EXPECT_EQ(raw[2], 3);
    EXPECT_EQ(raw[3], 4);
}

TEST(Records, KeyLockValuesFollowDeclarationOrder)
{
    EXPECT_EQ(k_null, 0);
    EXPECT_EQ(k_dandian, 2);
    EXPECT_EQ(k_add_m1, 10);
    EXPECT_EQ(k_add_m4, 13);
    EXPECT_EQ(k_mk, 14);
    EXPECT_EQ(k_select, 15);
    EXPECT_EQ(m_mk, 19);
    EXPECT_EQ(m_layer, 20);
}

// A grid cell costs its record and nothing else until an address arrives,
// and copies of a cell share its address list.
TEST(Records, CellCopiesShareTheAddressList)
{
    z_back_Tcontroller cell;
    EXPECT_EQ(cell.t_array_dot, nullptr);
    EXPECT_LE(sizeof(z_back_Tcontroller) + sizeof(z_back_array_class), 128u);

    cell.t_array_dot = std::make_shared<address_list>();
    z_back_Tcontroller copy = cell;
    copy.t_array_dot->push_back({0, 1, 2});
    ASSERT_EQ(cell.t_array_dot->size(), 1u);
    EXPECT_EQ(cell.t_array_dot->front(), (Tcontroll_pix{0, 1, 2}));
}

TEST(Records, OutputOptionsStartWithRGBWOrderAndFullMaxima)
{
    out_class o;
    const char* names[4] = {"R", "G", "B", "W"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(o.rgb_ord[i].ID, i);
        EXPECT_EQ(o.rgb_ord[i].name, names[i]);
        EXPECT_EQ(o.color_max[i], 255);
    }
    EXPECT_EQ(o.pwm_bool, 0);
}

// Growing a list with the huge-page advice keeps what it holds, and a list
// with room enough keeps its block.
TEST(HugePages, ReserveKeepsContentsAndOnlyGrows)
{
    std::vector<Tcontroll_pix> list{{0, 1, 2}, {3, 4, 5}};
    const size_t large = (size_t{8} << 20) / sizeof(Tcontroll_pix); // spans whole 2 MiB pages
    reserve_with_huge_pages(list, large);
    ASSERT_GE(list.capacity(), large);
    EXPECT_EQ(list, (std::vector<Tcontroll_pix>{{0, 1, 2}, {3, 4, 5}}));
    list.resize(large, Tcontroll_pix{7, 7, 7});
    EXPECT_EQ(list.back(), (Tcontroll_pix{7, 7, 7}));

    const Tcontroll_pix* block = list.data();
    reserve_with_huge_pages(list, 10);
    EXPECT_EQ(list.data(), block);

    std::vector<Tcontroll_pix> empty;
    reserve_with_huge_pages(empty, 0);
    EXPECT_EQ(empty.capacity(), 0u);
    advise_huge_pages(nullptr, 1 << 22); // nothing to advise
}

// The restart that puts the heap on huge pages: the child writes what it was
// started with to the file its parent names.
TEST(HugeHeap, ChildReportsItsSettings)
{
    const char* out = std::getenv("VELTORPIX_TEST_HEAP_OUT");
    if (!out)
        GTEST_SKIP() << "run by HugeHeap.RestartAddsTheSettingOnce";
    std::FILE* f = std::fopen(out, "w");
    ASSERT_NE(f, nullptr);
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    std::fprintf(f, "%s\n", tunables ? tunables : "(none)");
    std::fclose(f);
}

TEST(HugeHeap, RestartAddsTheSettingOnce)
{
#if defined(__SANITIZE_ADDRESS__) || !defined(__GLIBC__)
    GTEST_SKIP() << "the sanitizers bring their own allocator; no restart is made";
#else
    char path[] = "/tmp/veltorpix-heap-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    std::string filter = "--gtest_filter=HugeHeap.ChildReportsItsSettings";
    std::string self = "model_tests";
    struct run_result {
        int status;
        std::string reported;
    };
    // A child that sets up its environment, asks for the restart and exits
    // 3 when none happened.
    auto run = [&](const char* tunables, bool marked) {
        std::remove(path);
        const pid_t pid = fork();
        if (pid == 0) {
            setenv("VELTORPIX_TEST_HEAP_OUT", path, 1);
            unsetenv("VELTORPIX_PLAIN_HEAP");
            if (tunables)
                setenv("GLIBC_TUNABLES", tunables, 1);
            else
                unsetenv("GLIBC_TUNABLES");
            if (marked)
                setenv("VELTORPIX_HEAP_RESTARTED", "1", 1);
            else
                unsetenv("VELTORPIX_HEAP_RESTARTED");
            if (std::FILE* quiet = std::freopen("/dev/null", "w", stdout)) // the child's test report
                (void)quiet;
            char* argv[] = {self.data(), filter.data(), nullptr};
            restart_with_huge_page_heap(argv);
            _exit(3);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        std::string reported;
        if (std::FILE* f = std::fopen(path, "r")) {
            char line[256] = {};
            if (std::fgets(line, sizeof line, f))
                reported = line;
            std::fclose(f);
        }
        return run_result{WIFEXITED(status) ? WEXITSTATUS(status) : -1, reported};
    };

    const run_result plain = run(nullptr, false);
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.reported, "glibc.malloc.hugetlb=1\n");
    const run_result others = run("glibc.malloc.arena_max=2", false);
    EXPECT_EQ(others.status, 0);
    EXPECT_EQ(others.reported, "glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1\n");
    // Already set, or already restarted once: no second start.
    EXPECT_EQ(run("glibc.malloc.hugetlb=0", false).status, 3);
    EXPECT_EQ(run(nullptr, true).status, 3);
    std::remove(path);
#endif
}

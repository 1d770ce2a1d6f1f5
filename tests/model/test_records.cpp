#include "huge_pages.h"
#include "pdat_class.h"
#include "project_document.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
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

// The flags the kernel keeps for the mapping holding `p` ("hg": huge pages
// advised), from /proc/self/smaps.
std::string mapping_flags(const void* p)
{
    std::ifstream smaps("/proc/self/smaps");
    const auto at = reinterpret_cast<uintptr_t>(p);
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        uintptr_t from = 0, to = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx ", &from, &to) == 2 && line.find('-') < 17) {
            inside = from <= at && at < to;
            continue;
        }
        if (inside && line.rfind("VmFlags:", 0) == 0)
            return line;
    }
    return {};
}

// A burst of small blocks after prepare_heap_for lands in the advised part
// of the heap, without any restart of the process.
TEST(HugeHeap, BlocksOfABurstLandOnAdvisedPages)
{
#if defined(__SANITIZE_ADDRESS__) || !defined(__GLIBC__) || !defined(__linux__)
    GTEST_SKIP() << "the sanitizers bring their own allocator";
#else
    if (!std::ifstream("/sys/kernel/mm/transparent_hugepage/enabled"))
        GTEST_SKIP() << "no transparent huge pages on this kernel";
    shape_heap_for_large_projects();
    prepare_heap_for(size_t{64} << 20);
    std::vector<std::vector<char>> blocks;
    for (int k = 0; k < 200; ++k)
        blocks.emplace_back(100 * 1024, char(k));
    int advised = 0;
    for (const std::vector<char>& b : blocks)
        advised += mapping_flags(b.data()).find(" hg") != std::string::npos;
    // Whether carved from the prepared top or from holes lower down.
    EXPECT_EQ(advised, 200) << mapping_flags(blocks.back().data());
    hand_back_free_memory();
#endif
}


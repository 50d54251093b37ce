// Pages brought in ahead of use: every page of the block gets its memory, the
// bytes stay as they were, and where the system faults pages in without
// writing, another thread may write to the block meanwhile and loses nothing.
#include <gtest/gtest.h>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"

namespace tarvo {
namespace {

constexpr size_t Page = 4096, HugePage = size_t{1} << 21;

// Fresh anonymous memory, untouched, starting on a 2 MiB boundary.
struct FreshMemory {
    explicit FreshMemory(size_t bytes) : mapped(bytes + 2 * HugePage) {
        raw = static_cast<char*>(
            mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        base = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(raw) + HugePage - 1) &
                                       ~(HugePage - 1));
    }
    ~FreshMemory() { munmap(raw, mapped); }
    size_t mapped;
    char* raw;
    char* base;
};

// Pages of [begin, begin + bytes) that have no memory yet.
size_t MissingPages(const char* begin, size_t bytes) {
    const uintptr_t first = reinterpret_cast<uintptr_t>(begin) & ~(Page - 1);
    const size_t length = reinterpret_cast<uintptr_t>(begin) + bytes - first;
    std::vector<unsigned char> resident((length + Page - 1) / Page);
    EXPECT_EQ(mincore(reinterpret_cast<void*>(first), length, resident.data()), 0);
    size_t missing = 0;
    for (unsigned char r : resident) missing += (r & 1) == 0;
    return missing;
}

TEST(Platform, BringingPagesInGivesEveryPageMemoryAndKeepsTheBytes) {
    struct Case {
        const char* name;
        size_t offset;  // of the block's start from a 2 MiB boundary
        size_t bytes;
        bool huge;  // AdviseHugePages before
    };
    const Case cases[] = {
        {"aligned, whole huge pages", 0, 4 * HugePage, true},
        {"aligned, small pages", 0, 4 * HugePage, false},
        // The last byte's page begins after the last 4096-byte stride from the start.
        {"start and end inside pages", 4000, 3 * HugePage + 200, true},
        {"one byte", 0, 1, false},
        {"two bytes across a page boundary", 4095, 2, false},
    };
    for (const Case& c : cases) {
        for (bool writes : {false, true}) {
            if (!writes && !CanPrefaultPages()) continue;
            SCOPED_TRACE(std::string(c.name) + (writes ? ", writing" : ", prefaulting"));
            FreshMemory memory(c.offset + c.bytes);
            char* const block = memory.base + c.offset;
            // Bytes already written: two in the middle of a large block, and
            // the one before the block, in its first page.
            std::vector<size_t> marks;
            if (c.bytes > 4 * Page) marks = {c.bytes / 2, c.bytes / 2 + 1};
            for (size_t at : marks) block[at] = static_cast<char>(0x5a + at % 7);
            if (c.offset > 0) block[-1] = 0x33;
            ASSERT_GT(MissingPages(block, c.bytes), 0u);
            AdviseHugePages(block, c.bytes, c.huge);
            if (writes)
                WriteEveryPage(block, c.bytes);
            else
                BringInPages(block, c.bytes);
            EXPECT_EQ(MissingPages(block, c.bytes), 0u);
            for (size_t at : marks) EXPECT_EQ(block[at], static_cast<char>(0x5a + at % 7));
            if (c.offset > 0) {
                EXPECT_EQ(block[-1], 0x33);
            }
            size_t nonZero = 0;
            for (size_t i = 0; i < c.bytes; ++i) nonZero += block[i] != 0;
            EXPECT_EQ(nonZero, marks.size());
        }
    }
}

TEST(Platform, PrefaultingKeepsWhatAnotherThreadWritesMeanwhile) {
    if (!CanPrefaultPages()) GTEST_SKIP() << "this kernel cannot fault pages in without writes";
    constexpr size_t Bytes = 16 * HugePage;
    for (bool huge : {true, false}) {
        SCOPED_TRACE(huge ? "huge pages" : "small pages");
        FreshMemory memory(Bytes);
        char* const block = memory.base;
        AdviseHugePages(block, Bytes, huge);
        // The writer walks the block from its end, one byte in every seventh
        // page or so, while the prefault walks it from its start.
        constexpr size_t Stride = 7 * Page + 8;
        std::atomic<bool> go{false};
        std::thread writer([block, &go] {
            while (!go.load()) {
            }
            for (size_t at = Bytes - 1; at >= Stride; at -= Stride)
                block[at] = static_cast<char>(1 + at % 251);
        });
        go.store(true);
        BringInPages(block, Bytes);
        writer.join();
        EXPECT_EQ(MissingPages(block, Bytes), 0u);
        size_t lost = 0;
        for (size_t at = Bytes - 1; at >= Stride; at -= Stride)
            lost += block[at] != static_cast<char>(1 + at % 251);
        EXPECT_EQ(lost, 0u);
    }
}

}  // namespace
}  // namespace tarvo

#endif

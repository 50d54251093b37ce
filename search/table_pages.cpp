// The hash tables' pages, brought in from start-up.
#include "search/table_pages.h"

#include <atomic>
#include <chrono>
#include <cstddef>

#include "platform/platform.h"
#include "search/hash_table.h"

namespace tarvo {

namespace {

// True while the search must wait for the thread: while it writes to the
// tables, or brings huge pages in (quick by the rule below, and quicker than
// a search taking their faults beside it). Its release store hands the tables
// over.
std::atomic<bool> TablePagesBusy{false};

void ReleaseTables() {
    TablePagesBusy.store(false, std::memory_order_release);
    TablePagesBusy.notify_all();
}

void BringInThenRelease() {
    BringInTablePages();
    ReleaseTables();
}

}  // namespace

void BringInTablePages() {
    // 2 MiB at a time, each range one huge page's worth. A huge page normally
    // comes in a tenth of a millisecond, the same range in small pages in
    // about one. Huge pages are kept while they cost no more than small pages
    // would and 10 ms besides (the search waits for them: for both tables 30 ms
    // at the most, and the range that runs over); past that the system has to
    // look for them (compaction, or memory new to a virtual machine), a stall
    // that a search touching them would take as well, and the ranges still to
    // come turn to small pages.
    constexpr size_t Range = size_t{1} << 21;
    constexpr auto SmallPagesTime = std::chrono::milliseconds(1);  // a range's
    constexpr auto Allowance = std::chrono::milliseconds(10);
    static_assert(sizeof(SearchTable) % Range == 0 && sizeof(ThreatTable) % Range == 0);
    struct Block {
        char* begin;
        size_t bytes;
    };
    const Block blocks[] = {{reinterpret_cast<char*>(SearchTable), sizeof(SearchTable)},
                            {reinterpret_cast<char*>(ThreatTable), sizeof(ThreatTable)}};
    constexpr int BlockCount = sizeof(blocks) / sizeof(blocks[0]);
    for (const Block& block : blocks) AdviseHugePages(block.begin, block.bytes, true);
    bool huge = true;
    std::chrono::steady_clock::duration hugeTime{0};
    int hugeRanges = 0;
    for (int b = 0; b < BlockCount; ++b) {
        for (size_t offset = 0; offset < blocks[b].bytes; offset += Range) {
            const auto started = std::chrono::steady_clock::now();
            BringInPages(blocks[b].begin + offset, Range);
            if (!huge) continue;
            hugeTime += std::chrono::steady_clock::now() - started;
            if (hugeTime <= SmallPagesTime * ++hugeRanges + Allowance) continue;
            huge = false;
            const size_t next = offset + Range;
            AdviseHugePages(blocks[b].begin + next, blocks[b].bytes - next, false);
            for (int c = b + 1; c < BlockCount; ++c)
                AdviseHugePages(blocks[c].begin, blocks[c].bytes, false);
            // Small pages cost a search beside the thread no stall.
            if (CanPrefaultPages()) ReleaseTables();
        }
    }
}

void StartBringingInTablePages() {
    TablePagesBusy.store(true, std::memory_order_relaxed);
    StartThread(BringInThenRelease);
}

void AwaitTablePages() {
    TablePagesBusy.wait(true, std::memory_order_acquire);
}

}  // namespace tarvo

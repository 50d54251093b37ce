// The hash tables' pages, brought in from start-up.
#include "search/table_pages.h"

#include <atomic>
#include <chrono>
#include <cstddef>

#include "platform/platform.h"
#include "search/principal.h"
#include "search/threat.h"

namespace tarvo {

namespace {

// True while the thread writes to the tables; its release store hands them to
// the search, which waits for it.
std::atomic<bool> TablePagesWriting{false};

void BringInThenRelease() {
    BringInTablePages();
    TablePagesWriting.store(false, std::memory_order_release);
    TablePagesWriting.notify_all();
}

}  // namespace

void BringInTablePages() {
    // 2 MiB at a time, each range one huge page's worth. A huge page normally
    // comes in a tenth of a millisecond, the same range in small pages in
    // about one. Huge pages are kept while they cost no more than small pages
    // would and 10 ms besides; past that the system has to look for them
    // (compaction, or memory new to a virtual machine), a stall that a search
    // touching them would take as well, and the ranges still to come turn to
    // small pages. The first range alone asks for a huge page until its time
    // says whether the others should: a search that comes meanwhile takes
    // small pages, never such a stall.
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
    // Advises every range after offset from in block b.
    auto adviseRest = [&](int b, size_t from, bool huge) {
        AdviseHugePages(blocks[b].begin + from, blocks[b].bytes - from, huge);
        for (int c = b + 1; c < BlockCount; ++c)
            AdviseHugePages(blocks[c].begin, blocks[c].bytes, huge);
    };
    AdviseHugePages(blocks[0].begin, Range, true);
    bool probing = true, huge = true;
    std::chrono::steady_clock::duration hugeTime{0};
    int hugeRanges = 0;
    for (int b = 0; b < BlockCount; ++b) {
        for (size_t offset = 0; offset < blocks[b].bytes; offset += Range) {
            const auto started = std::chrono::steady_clock::now();
            BringInPages(blocks[b].begin + offset, Range);
            if (!huge) continue;
            hugeTime += std::chrono::steady_clock::now() - started;
            const bool tooSlow = hugeTime > SmallPagesTime * ++hugeRanges + Allowance;
            if (probing || tooSlow) {
                huge = !tooSlow;
                probing = false;
                adviseRest(b, offset + Range, huge);
            }
        }
    }
}

void StartBringingInTablePages() {
    TablePagesWriting.store(!CanPrefaultPages(), std::memory_order_relaxed);
    StartThread(BringInThenRelease);
}

void AwaitTablePages() {
    TablePagesWriting.wait(true, std::memory_order_acquire);
}

}  // namespace tarvo

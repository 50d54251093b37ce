// Threat search: proves wins by continuous fours. Also the score scale shared by
// both searches, the threat table, the conversions of win scores between
// root-relative and node-relative form, the node counters and the stop flag.
#pragma once

#include <cstddef>
#include <cstdint>

#include "board/board.h"
#include "search/hash_table.h"

namespace tarvo {

constexpr int32_t WinScore = 10000000;
constexpr int32_t WinThreshold = 9999200;  // at or above: won; at or below minus it: lost
constexpr int32_t TableMiss = 20000000;    // a probe without a result
constexpr int32_t RootWindow = 1000000000;
constexpr int32_t ThreatDepthLimit = 400;  // ply limit and base of the threat search's win scores

// Where the system has transparent huge pages (Linux), both tables start on a
// 2 MiB boundary so that they can be mapped in 2 MiB pages: fewer page faults
// on first touch and hardly a TLB miss in the search.
#if defined(__linux__)
constexpr size_t TableAlignment = size_t{1} << 21;
#else
constexpr size_t TableAlignment = 64;
#endif

// Half 0 for attacker nodes, half 1 for defender nodes (search/hash_table.h).
extern ThreatEntry ThreatTable[TableEntries];
static_assert(sizeof(ThreatTable) == 16 * 1024 * 1024);

// Counters of the current turn (reset by the turn driver) and the stop flag,
// all on the worker thread.
extern int32_t NodeCount;
extern int32_t MinThreatRemaining;
extern int32_t SearchAborted;

// Ordering key of a cell in both searches' move lists, sorted ascending: the
// busiest cell first, both sides' scores counting whoever is to move.
inline int32_t OrderingKeyOf(int32_t c1, int32_t c2) {
    return c1 > c2 ? -(c1 + c2 / 2) : -(c2 + c1 / 2);
}
inline int32_t OrderingKey(int x, int y) {
    return OrderingKeyOf(CellScores[x][y][0], CellScores[x][y][1]);
}
// The same inside the threat search, whose picture may leave CellScores as
// they were at its root: the scores summed from the codes there.
inline int32_t ThreatOrderingKey(int x, int y) {
    if (!NarrowPicture) return OrderingKey(x, y);
    int32_t c1 = 0, c2 = 0;
    for (int d = 0; d < DirectionCount; ++d) {
        c1 += CodeScore[CellCodes[d][x][y][0]];
        c2 += CodeScore[CellCodes[d][x][y][1]];
    }
    return OrderingKeyOf(c1, c2);
}

int32_t ScoreToTable(int32_t base, int32_t score);
int32_t ScoreFromTable(int32_t base, int32_t score);

inline void PrefetchThreatBucket(int role, uint64_t key) {
    PrefetchBucket(BucketOf(ThreatTable, role, key));
}

int32_t ThreatProbe(int role, int32_t base, uint64_t key);
void ThreatStore(int32_t score, int32_t base, int role);

// role 0: side attacks with fours; role 1: side blocks the attacker's fives.
// k is the threat ply, remaining the ply locator of the calling node.
int32_t ThreatSearch(int remaining, int side, int role, int k);

// Empties the threat table and the search table: a new generation, and a real
// clear once the generations are used up.
void ClearSearchTables();
// Zeroes every byte of both tables and restarts the generations.
void WipeSearchTables();

// The poll both searches make every 1024 nodes: true (and SearchAborted set)
// when the budget is nearly used or the main thread asks to stop.
bool PollStop();

}  // namespace tarvo

// Threat search: proves wins by continuous fours. Also the score scale shared by
// both searches, the threat table, the conversions of win scores between
// root-relative and node-relative form, the node counters and the stop flag.
#pragma once

#include <cstddef>
#include <cstdint>

#include "board/board.h"

namespace tarvo {

constexpr int32_t WinScore = 10000000;
constexpr int32_t WinThreshold = 9999200;  // at or above: won; at or below minus it: lost
constexpr int32_t TableMiss = 20000000;    // a probe without a result
constexpr int32_t RootWindow = 1000000000;
extern int32_t ThreatDepthLimit;  // ply limit and base of the threat search's win scores: 400

// Both hash tables are emptied by starting a new generation instead of zeroing
// 40 MiB: every entry carries the generation that stored it, and an entry of
// another generation reads as an all-zero entry, exactly what a cleared table
// would hold. The counter wraps to a real clear after MaxTableGeneration
// generations. Memory that was never written has generation 0, and so do the
// entries after a real clear, which is then generation 0 again.
extern int32_t TableGeneration;
constexpr int32_t MaxTableGeneration = 511;  // the threat entry's 10-bit field

// One threat-table entry.
// key low/high: the PositionHash halves; score node-relative (ScoreToTable);
// base: 400 - k of the storing node (1 .. 400); move count: GameRecord length
// when stored (0 .. 400); generation: TableGeneration when stored.
struct ThreatEntry {
    uint32_t keyLow;
    uint32_t keyHigh;
    int32_t score;
    int32_t base : 11;
    int32_t moveCount : 11;
    int32_t generation : 10;
};
static_assert(sizeof(ThreatEntry) == 16);

// Where the system has transparent huge pages (Linux), both tables start on a
// 2 MiB boundary so that they can be mapped in 2 MiB pages: fewer page faults
// on first touch and hardly a TLB miss in the search.
#if defined(__linux__)
constexpr size_t TableAlignment = size_t{1} << 21;
#else
constexpr size_t TableAlignment = 64;
#endif

constexpr int TableEntries = 1 << 20;
constexpr int TableBucketsPerHalf = 1 << 18;  // two entries a bucket, two halves
constexpr uint32_t TableBucketMask = TableBucketsPerHalf - 1;
// Half 0 for attacker nodes, half 1 for defender nodes; bucket b is entries 2b, 2b+1.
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

// Distance between two stone counts: table entries of this game move or an
// adjacent one keep their first slot against shallower stores.
inline int32_t AbsDiff(int32_t a, int32_t b) {
    return a > b ? a - b : b - a;
}

int32_t ScoreToTable(int32_t base, int32_t score);
int32_t ScoreFromTable(int32_t base, int32_t score);

// The position hash after side plays (x, y), before the stone is placed.
inline uint64_t ChildKey(int x, int y, int side) {
    return PositionHash ^ ZobristKeys[MaxBoardSize * x + y][side - 1];
}

// Starts loading the bucket of a key in one half of the threat table, so that
// the probe that follows finds it in the cache. Only a hint: nothing changes.
inline void PrefetchThreatBucket(int role, uint64_t key) {
    const uint32_t bucket = static_cast<uint32_t>(role) * TableBucketsPerHalf +
                            (static_cast<uint32_t>(key) & TableBucketMask);
    const ThreatEntry* const line = &ThreatTable[2 * bucket];  // 32 bytes, inside one cache line
    __builtin_prefetch(line);
    // The compiler counts a prefetch as no effect at all and would drop a loop
    // that does nothing else; this empty statement keeps every one.
    asm volatile("" : : "r"(line));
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

// An entry written in the current generation; any other reads as all zero.
inline bool IsCurrent(const ThreatEntry& e) {
    return e.generation == TableGeneration;
}
// The entry as a cleared table shows it: itself when current, else all zero.
inline ThreatEntry AsRead(const ThreatEntry& e) {
    return IsCurrent(e) ? e : ThreatEntry{};
}

// The poll both searches make every 1024 nodes: true (and SearchAborted set)
// when the budget is nearly used or the main thread asks to stop.
bool PollStop();

}  // namespace tarvo

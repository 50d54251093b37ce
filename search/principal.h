// Principal search: negamax alpha-beta with a principal-variation null window,
// the search table, the forced-block extension and phased move generation.
#pragma once

#include <cstdint>

#include "movegen/movegen.h"
#include "search/threat.h"

namespace tarvo {

// One search-table entry.
// bound: 0 empty, 1 upper, 2 lower, 3 exact; score node-relative (ScoreToTable
// with the remaining depth); depth: remaining depth of the storing node;
// move count: GameRecord length when stored; best x/y: -1 when there is none;
// generation: TableGeneration when stored (an entry of another one reads as
// all zero, see ClearSearchTables).
struct SearchEntry {
    uint32_t keyLow;
    uint32_t keyHigh;
    int32_t bound;
    int32_t score;
    int16_t depth;
    int16_t moveCount;
    int8_t bestX;
    int8_t bestY;
    int16_t generation;  // in what was padding
};
static_assert(sizeof(SearchEntry) == 24);

// Half 0 for side 1 to move, half 1 for side 2; bucket b is entries 2b, 2b+1.
extern SearchEntry SearchTable[1 << 20];

// Starts loading the bucket of a key in one side's half, as PrefetchThreatBucket.
inline void PrefetchSearchBucket(int side, uint64_t key) {
    const uint32_t bucket = static_cast<uint32_t>(side - 1) * TableBucketsPerHalf +
                            (static_cast<uint32_t>(key) & TableBucketMask);
    const char* first = reinterpret_cast<const char*>(&SearchTable[2 * bucket]);
    // 48 bytes: half of the buckets reach into a second cache line.
    __builtin_prefetch(first);
    __builtin_prefetch(first + 2 * sizeof(SearchEntry) - 1);
}

// Generations as in the threat table (search/threat.h).
inline bool IsCurrent(const SearchEntry& e) {
    return e.generation == TableGeneration;
}
inline SearchEntry AsRead(const SearchEntry& e) {
    return IsCurrent(e) ? e : SearchEntry{};
}

// PlySerials[p] identifies the node at ply p that generates moves; a cell is
// already listed there when PlyStamps[p][x][y] equals it.
extern uint64_t PlySerials[400];
extern uint64_t PlyStamps[400][20][20];

struct AdjacencyMask {
    int32_t shift;
    uint64_t mask;
};
extern const AdjacencyMask AdjacencyMasks[3];  // row offsets -1, 0, +1

struct Move {
    int32_t x;
    int32_t y;
};
extern Move RootMove;

extern int32_t ExpandedNodeCount;
extern double MovesSearchedSum;

// PlyStamps and PlySerials to 0; part of every board reset.
void ClearPlyStamps();

int32_t SearchProbe(int depth, int32_t alpha, int32_t beta, int side, uint64_t key, int& x, int& y);
void SearchStore(int depth, int32_t score, int bound, int side, int x, int y);
bool HasNeighbour(int x, int y);
// The quiet phase's list: every empty cell (Board 0) not stamped with serial
// for which HasNeighbour holds, row-major. Returns the count; writes x and y.
int ListQuietNeighbours(ScoredMove* buffer, const uint64_t (&stamps)[20][20], uint64_t serial);

int32_t PrincipalSearch(int depth, int32_t alpha, int32_t beta, int side, int extensions);

}  // namespace tarvo

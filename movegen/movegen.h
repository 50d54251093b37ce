// Threat move lists: turning a class or level set of the threat bitsets into a
// row-major list of cells, the bit tables used by every walk over a set, the
// per-ply move buffers and the comparison the lists are sorted with.
#pragma once

#include <cstdint>

#include "board/board.h"

namespace tarvo {

// One move-list entry. Lists sort by ascending score, so callers store a negated
// priority; the list walks write x and y only.
struct ScoredMove {
    int32_t score;
    int16_t x;
    int16_t y;
};
static_assert(sizeof(ScoredMove) == 8);

constexpr int MovesPerBuffer = 400;
constexpr int PlyCount = 400;
using MoveBuffer = ScoredMove[MovesPerBuffer];
// One buffer per ply index (IterationDepth minus the node's remaining depth).
extern MoveBuffer MoveBuffers[PlyCount];
static_assert(sizeof(MoveBuffers) == PlyCount * MovesPerBuffer * sizeof(ScoredMove));

constexpr int BitTableSize = 1 << 15;
extern uint8_t PopCountTable[BitTableSize];  // number of set bits
void BuildBitTables();

// The position (0 .. 30) of the one bit set in p, by the processor's bit scan.
inline int LowBitIndex(uint32_t p) {
    return __builtin_ctz(p);
}
// mask below 2^30.
inline int PopCount(uint32_t mask) {
    return PopCountTable[mask & 32767] + PopCountTable[mask >> 15];
}

inline int32_t CompareScoredMoves(const ScoredMove& a, const ScoredMove& b) {
    return a.score - b.score;
}
// Sorts ascending with CompareScoredMoves: an introsort of the engine's own,
// not stable, whose order among equal scores is thus the same on every
// platform (movegen.cpp). The searches' trees depend on that order.
void SortManyMoves(ScoredMove* moves, int count);
// The same, inline: up to 16 entries that sort is an insertion sort, which
// keeps equal entries in their order, and so is this one.
constexpr int InlineSortLimit = 16;
inline void SortMoves(ScoredMove* moves, int count) {
    if (count > InlineSortLimit) {
        SortManyMoves(moves, count);
        return;
    }
    for (int i = 1; i < count; ++i) {
        const ScoredMove m = moves[i];
        int j = i;
        for (; j > 0 && CompareScoredMoves(m, moves[j - 1]) < 0; --j) moves[j] = moves[j - 1];
        moves[j] = m;
    }
}

// One walk for every set: rows in ascending x from the summary word, cells in
// ascending y from each row's column word. Only x and y are written, so an
// entry keeps whatever score the buffer held there. Returns the count; an
// empty set leaves the buffer untouched.
inline int ListSet(ScoredMove* buffer, uint32_t rows, const uint32_t* columns) {
    int count = 0;
    for (; rows != 0; rows &= rows - 1) {
        const int x = LowBitIndex(rows);
        for (uint32_t cells = columns[x]; cells != 0; cells &= cells - 1) {
            buffer[count].x = static_cast<int16_t>(x);
            buffer[count].y = static_cast<int16_t>(LowBitIndex(cells));
            ++count;
        }
    }
    return count;
}

// The walks of side's class and level sets.
inline int ListClass(ScoredMove* buffer, int threatClass, int side) {
    const int b = side - 1;
    return ListSet(buffer, ThreatSets.classRow[threatClass][b],
                   ThreatSets.classColumn[threatClass][b]);
}
inline int ListFives(ScoredMove* buffer, int side) {
    return ListClass(buffer, ClassFive, side);
}
inline int ListOpenFours(ScoredMove* buffer, int side) {
    return ListClass(buffer, ClassOpenFour, side);
}
inline int ListFours(ScoredMove* buffer, int side) {
    return ListClass(buffer, ClassFour, side);
}
inline int ListOpenThrees(ScoredMove* buffer, int side) {
    return ListClass(buffer, ClassOpenThree, side);
}
inline int ListLevel(ScoredMove* buffer, int level, int side) {
    const int b = side - 1;
    return ListSet(buffer, ThreatSets.levelRow[level][b], ThreatSets.levelColumn[level][b]);
}

}  // namespace tarvo

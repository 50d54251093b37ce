// Threat move lists: the bit tables, the per-ply move buffers, the sort of a
// scored list and the walks that turn one class or level set of the threat
// bitsets into a row-major list of cells.
#include "movegen/movegen.h"

#include <algorithm>
#include <cstring>

#include "board/board.h"

namespace tarvo {

MoveBuffer MoveBuffers[PlyCount];
uint8_t PopCountTable[BitTableSize];

void BuildBitTables() {
    std::memset(PopCountTable, 0, sizeof(PopCountTable));
    // The count of i is the count of i without its lowest bit, plus one.
    for (int i = 1; i < BitTableSize; ++i) PopCountTable[i] = PopCountTable[i - (i & -i)] + 1;
}

void SortManyMoves(ScoredMove* moves, int count) {
    std::sort(moves, moves + count, [](const ScoredMove& a, const ScoredMove& b) {
        return CompareScoredMoves(a, b) < 0;
    });
}

namespace {

// One walk for every set: rows in ascending x from the summary word, cells in
// ascending y from each row's column word. Only x and y are written, so an
// entry keeps whatever score the buffer held there.
int ListSet(ScoredMove* buffer, uint32_t rows, const uint32_t* columns) {
    int count = 0;
    while (rows != 0) {
        const uint32_t p = rows & (0u - rows);
        const int x = LowBitIndex(p);
        uint32_t cells = columns[x];
        while (cells != 0) {
            const uint32_t q = cells & (0u - cells);
            buffer[count].x = static_cast<int16_t>(x);
            buffer[count].y = static_cast<int16_t>(LowBitIndex(q));
            ++count;
            cells -= q;
        }
        rows -= p;
    }
    return count;
}

inline int ListClass(ScoredMove* buffer, int threatClass, int side) {
    const int b = side - 1;
    return ListSet(buffer, ThreatSets.classRow[threatClass][b],
                   ThreatSets.classColumn[threatClass][b]);
}

}  // namespace

int ListFives(ScoredMove* buffer, int side) {
    return ListClass(buffer, ClassFive, side);
}
int ListOpenFours(ScoredMove* buffer, int side) {
    return ListClass(buffer, ClassOpenFour, side);
}
int ListFours(ScoredMove* buffer, int side) {
    return ListClass(buffer, ClassFour, side);
}
int ListOpenThrees(ScoredMove* buffer, int side) {
    return ListClass(buffer, ClassOpenThree, side);
}

int ListLevel(ScoredMove* buffer, int level, int side) {
    const int b = side - 1;
    return ListSet(buffer, ThreatSets.levelRow[level][b], ThreatSets.levelColumn[level][b]);
}

}  // namespace tarvo

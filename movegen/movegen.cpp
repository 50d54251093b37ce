// Threat move lists (to be filled in).
#include "movegen/movegen.h"

#include <algorithm>
#include <cstring>

namespace tarvo {

MoveBuffer MoveBuffers[PlyCount];
uint8_t LowBitTable[BitTableSize];
uint8_t PopCountTable[BitTableSize];

void BuildBitTables() {
    std::memset(LowBitTable, 0, sizeof(LowBitTable));
    for (int j = 0; j <= 15; ++j) LowBitTable[1 << j] = static_cast<uint8_t>(j);
    std::memset(PopCountTable, 0, sizeof(PopCountTable));
    // The count of i is the count of i without its lowest bit, plus one.
    for (int i = 1; i < BitTableSize; ++i) PopCountTable[i] = PopCountTable[i - (i & -i)] + 1;
}
void SortMoves(ScoredMove* moves, int count) {
    std::sort(moves, moves + count,
              [](const ScoredMove& a, const ScoredMove& b) { return CompareScoredMoves(a, b) < 0; });
}
int ListFives(ScoredMove*, int) { return 0; }
int ListOpenFours(ScoredMove*, int) { return 0; }
int ListFours(ScoredMove*, int) { return 0; }
int ListOpenThrees(ScoredMove*, int) { return 0; }
int ListLevel(ScoredMove*, int, int) { return 0; }

}  // namespace tarvo

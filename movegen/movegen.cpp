// Threat move lists (to be filled in).
#include "movegen/movegen.h"

#include <algorithm>

namespace tarvo {

MoveBuffer MoveBuffers[PlyCount];
uint8_t LowBitTable[BitTableSize];
uint8_t PopCountTable[BitTableSize];

void BuildBitTables() {}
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

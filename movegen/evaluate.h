// Static evaluation of a quiet position for one side, from the score totals and
// the threat bitsets alone.
#pragma once

#include <cstdint>

#include "board/board.h"
#include "movegen/movegen.h"

namespace tarvo {

// Incremented by every Evaluate call; a cell's stamp equals it when the current
// call has met the cell among the side's fours and open threes.
extern uint64_t EvalCounter;
extern uint64_t EvalStamps[MaxCells];

struct NeighbourhoodMask {
    int32_t shift;
    uint32_t mask;
};
// Row offsets -3..+3; bit k stands for column y - shift + k.
extern const NeighbourhoodMask NeighbourhoodMasks[7];

// Evaluate's own list: one side's fours followed by its open threes can hold
// two entries per cell.
constexpr int EvalScratchSize = 800;
extern ScoredMove EvalScratch[EvalScratchSize];

// EvalStamps and EvalCounter to 0; part of every board reset.
void ClearEvalStamps();

constexpr int32_t SureWinScore = 9999994;

// Score of the position for side.
int32_t Evaluate(int side);

}  // namespace tarvo

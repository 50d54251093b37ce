// Static evaluation of a quiet position for one side, from the score totals and
// the threat bitsets alone.
#pragma once

#include <cstdint>

#include "board/board.h"

namespace tarvo {

struct NeighbourhoodMask {
    int32_t shift;
    uint32_t mask;
};
// Row offsets -3..+3; bit k stands for column y - shift + k.
extern const NeighbourhoodMask NeighbourhoodMasks[7];

constexpr int32_t SureWinScore = 9999994;

// Score of the position for side.
int32_t Evaluate(int side);

}  // namespace tarvo

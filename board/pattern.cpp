// Line pattern classifier (to be filled in).
#include "board/pattern.h"

namespace tarvo {

const int16_t CodeScore[PatternCodeCount] = {0, 1, 2, 6, 7, 10, 23, 158, 175, 256, 256, 511, 2047, 0};
const int8_t WindowShapeTable[WindowShapeRows * WindowShapeColumns] = {};
uint32_t PatternTable[1u << WindowBits];

CodePair ClassifyWindow(uint32_t, int) { return {0, 0}; }
void BuildPatternTable() {}

}  // namespace tarvo

// Static evaluation (to be filled in).
#include "movegen/evaluate.h"

#include <cstring>

namespace tarvo {

uint64_t EvalCounter;
uint64_t EvalStamps[400];
const NeighbourhoodMask NeighbourhoodMasks[7] = {{3, 73}, {2, 31}, {2, 31}, {3, 127},
                                                 {2, 31}, {2, 31}, {3, 73}};
ScoredMove EvalScratch[EvalScratchSize];

void ClearEvalStamps() {
    EvalCounter = 0;
    std::memset(EvalStamps, 0, sizeof(EvalStamps));
}

int32_t Evaluate(int, int) { return 0; }

}  // namespace tarvo

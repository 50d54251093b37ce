// Exact-five corrections (to be filled in).
#include "board/exact_five.h"

namespace tarvo {

void ExactFiveCheck(int, int, int, int) {}
int OpenFourEndsClean(int, int, int, int) { return 1; }

}  // namespace tarvo

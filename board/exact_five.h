// Exact-five corrections: what the nine-cell view cannot see of an overline is
// settled here on the board, turning a 12 into 13 or an open four 11 into 10.
#pragma once

namespace tarvo {

// (x, y) empty and on the board, its stored code in direction d for side is 11 or 12.
void ExactFiveCheck(int x, int y, int d, int side);
// 1 when both completing cells of the open four through (x, y) along d give
// exactly five for side.
int OpenFourEndsClean(int x, int y, int d, int side);
// For a stored 12 of (x, y) along d for side: whether its five is an overline.
bool FiveMakesOverline(int x, int y, int d, int side);

}  // namespace tarvo

// Exact-five corrections: under the rule where only exactly five wins, the board
// beyond a cell's nine-cell view decides whether its five is really an overline
// (12 becomes 13) and whether its open four really has two clean ends (11
// becomes 10).
#include "board/exact_five.h"

#include "board/board.h"

namespace tarvo {

namespace {

// Own: on the board and holding a stone of side. Off-board cells never are.
inline bool Own(int x, int y, int side) {
    const int n = BoardSize;
    return x >= 0 && y >= 0 && x < n && y < n && Board[x][y] == side;
}

// From the cell next to (x, y) in step (dx, dy), walk over side's stones to the
// completing cell and report whether the cell beyond it is own, which would make
// six. The completing cell of an open four is an empty cell on the board.
inline bool CompletionMakesSix(int x, int y, int dx, int dy, int side) {
    int u = x + dx, v = y + dy;
    while (Own(u, v, side)) u += dx, v += dy;
    return Own(u + dx, v + dy, side);
}

}  // namespace

int OpenFourEndsClean(int x, int y, int d, int side) {
    const int dx = DirectionDx[d], dy = DirectionDy[d];
    if (CompletionMakesSix(x, y, dx, dy, side)) return 0;
    if (CompletionMakesSix(x, y, -dx, -dy, side)) return 0;
    return 1;
}

bool FiveMakesOverline(int x, int y, int d, int side) {
    // The stored 12 is four own stones and this cell in one five-cell window.
    // With one neighbour not own, the five runs four cells the other way and
    // the cell after it decides; with both neighbours own the view has seen it.
    const int dx = DirectionDx[d], dy = DirectionDy[d];
    return (!Own(x - dx, y - dy, side) && Own(x + 5 * dx, y + 5 * dy, side)) ||
           (!Own(x + dx, y + dy, side) && Own(x - 5 * dx, y - 5 * dy, side));
}

void ExactFiveCheck(int x, int y, int d, int side) {
    const int b = side - 1;
    const int code = CellCodes[d][x][y][b];
    if (code == 12) {
        if (!FiveMakesOverline(x, y, d, side)) return;
        // Code 13 scores 0 and has no class, so totals and class sets are right
        // without an AddContribution; the cell leaves its level set and comes back
        // with its next code change for this side.
        RemoveContribution(x, y, b, d);
        CellScores[x][y][b] = static_cast<int16_t>(CellScores[x][y][b] - CodeScore[12]);
        CellCodes[d][x][y][b] = 13;
        SetExileBits(x, y, ExileBits << b);
    } else if (code == 11) {
        if (OpenFourEndsClean(x, y, d, side)) return;
        // One or both completions would make six: only a four is left.
        RemoveContribution(x, y, b, d);
        CellScores[x][y][b] =
            static_cast<int16_t>(CellScores[x][y][b] - (CodeScore[11] - CodeScore[10]));
        CellCodes[d][x][y][b] = 10;
        AddContribution(x, y, b, d);
        LevelExiles[x][y] &= ~(ExiledNow << b);
    }
}

}  // namespace tarvo

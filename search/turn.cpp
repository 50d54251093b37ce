// Turn driver.
#include "search/turn.h"

#include "board/board.h"
#include "protocol/game_record.h"
#include "protocol/protocol.h"
#include "search/principal.h"

namespace tarvo {

int32_t MoveBudget;
int32_t SearchStartClock;
int32_t SearchTime;
int32_t IterationDepth;
int32_t LastScore;
int32_t BuiltRule = -1;
int32_t FirstBuild = 1;

// PLACEHOLDER until the real turn driver lands: the centre on an empty board,
// otherwise the first free cell in row-major order.
void PlayTurn() {
    if (GameRecord.length == 0) {
        AnswerMove(BoardSize / 2, BoardSize / 2);
        return;
    }
    bool taken[MaxBoardSize][MaxBoardSize] = {};
    for (int i = 0; i < GameRecord.length; ++i)
        taken[GameRecord.entries[i].x][GameRecord.entries[i].y] = true;
    for (int x = 0; x < BoardSize; ++x)
        for (int y = 0; y < BoardSize; ++y)
            if (!taken[x][y] && Board[x][y] == 0) {
                AnswerMove(x, y);
                return;
            }
}

int FallbackMove(int) { return 1; }
int PlayWinningMove(int) { return 0; }
int BlockFive(int) { return 0; }

}  // namespace tarvo

// Start-up values of the front end and the turn driver, for in-process harnesses.
#include "tests/support/engine_reset.h"

#include <cstring>

#include "board/board.h"
#include "protocol/game_record.h"
#include "protocol/protocol.h"
#include "search/turn.h"

namespace tarvo {

void ResetEngineToStartup(int32_t timeoutTurn) {
    BoardWidth = BoardHeight = BoardSize = 0;
    EngineSettings.timeout_turn = timeoutTurn;
    EngineSettings.time_left = 1000000000;
    EngineSettings.timeout_match = 1000000000;
    EngineSettings.max_memory = 0;
    EngineSettings.game_type = 1;
    EngineSettings.ExactFive = 0;
    EngineSettings.Continuous = 0;
    EngineSettings.folder[0] = '\0';
    GameRecord.length = 0;
    ClearWinningCells();
    BuiltRule = -1;
    LastScore = 0;
    IterationDepth = 0;
    SearchTime = 0;
    UpdateReach = 4;
    std::memset(Board, 0, sizeof Board);
}

}  // namespace tarvo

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
    const EngineSettingsData startup;
    EngineSettings.timeout_turn = timeoutTurn;
    EngineSettings.time_left = startup.time_left.load();
    EngineSettings.ExactFive = startup.ExactFive.load();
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

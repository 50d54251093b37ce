// A new game whose board is already built, as the turn driver's rebuild at its
// first turn leaves it: for tests that drive the stone commands and the turn
// driver in-process.
#pragma once

#include "board/board.h"
#include "protocol/game_record.h"
#include "protocol/protocol.h"
#include "search/turn.h"

namespace tarvo {

// A game of the size with the rule in force, an empty record, no winning-line
// cells and the board built for it (BuiltRule = rule).
inline void StartBuiltGame(int size, int rule) {
    BoardWidth = BoardHeight = size;
    BoardSize = size;
    EngineSettings.ExactFive = rule;
    GameRecord.length = 0;
    ClearWinningCells();
    RebuildBoard(rule);
}

}  // namespace tarvo

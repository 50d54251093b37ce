// A fresh board for tests and benchmarks: the tables built for one size and
// rule and the picture reset, as the turn driver's rebuild leaves them.
#pragma once

#include "board/board.h"
#include "protocol/protocol.h"

namespace tarvo {

inline void UseFreshBoard(int size, int exactFive) {
    BoardSize = size;
    EngineSettings.ExactFive = exactFive;
    UpdateReach = 4 + exactFive;
    BuildTables();
    ResetBoardState();
}

}  // namespace tarvo

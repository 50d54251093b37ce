// A check of the engine's whole incremental board picture against the game
// record, for the tests and tools (never the brain): the Board, the line words,
// every stored code, the cell scores, the totals, every threat-set word (class
// and level sets, all levels) and the position hash are compared with what a
// fresh replay of the GameRecord gives, computed by the independent model of
// reference_board.h. It changes no engine state: no table is rebuilt, no key
// drawn, no hash table cleared.
//
// Only what the picture's invariants allow (the top of board/board.cpp) may
// differ from the replay:
//   - a cell-direction that the replay's passes do not reach may hold its real
//     code instead of UnreachedCode (stones placed and taken back since the
//     build, by the searches or TAKEBACK, reached it);
//   - under exact five, a cell may be outside every level set while it holds a
//     13 in some direction for that side (an exile);
//   - the Board holds winning-line markers (3), exactly on the game's
//     winning-line cells (WinningCells).
//
// While BuiltRule is -1 the picture does not hold the current game; then only
// the record is checked: within the board and its capacity, sides 1 and 2, no
// cell twice, no stone on a winning-line cell.
//
// Call it only while the worker is idle, or from the worker itself at the end
// of its turn: it reads the picture without locks.
#pragma once

#include <string>

namespace tarvo {

// "" when the picture agrees with the record, else the first difference found.
std::string CheckEngineState();

// The record alone (also part of CheckEngineState).
std::string CheckGameRecord();

}  // namespace tarvo

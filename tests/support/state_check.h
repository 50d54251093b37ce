// A check of the engine's whole incremental board picture against the game
// record, for the tests and tools (never the brain): the Board, the line words,
// every stored code, the cell scores, the totals, every threat-set word (class
// and level sets, all levels) and the position hash are compared with what a
// fresh replay of the GameRecord gives, computed by the independent model of
// reference_board.h. It changes no engine state: no table is rebuilt, no key
// drawn, no hash table cleared.
//
// Only the differences that the incremental updates leave by construction are
// allowed:
//   - a cell-direction holding the reset value 1 that the replay reaches, or
//     one that the replay does not reach holding its real code (stones placed
//     and taken back since the build, by the searches or TAKEBACK, reached it);
//   - under exact five, a cell outside every level set while it holds a 13 in
//     some direction for that side (the correction to 13 takes it out and only
//     the next change of one of its codes puts it back);
//   - winning-line markers (3) in the Board only, exactly on the game's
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

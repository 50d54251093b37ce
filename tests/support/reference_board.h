// A from-scratch model of the incremental board picture, for the tests. It keeps
// its own stones and the cell-directions that update passes have reached, and
// derives every code by scanning the board line with the classification rules
// written out directly (no pattern table, no window shape table), then compares
// the engine's stored codes, scores, totals, bitsets and hash against that.
#pragma once

#include <cstdint>
#include <string>

#include "board/board.h"

namespace tarvo::reference {

struct ReferenceBoard {
    int size = 0;
    int exactFive = 0;
    int reach = 4;
    int cells[MaxBoardSize][MaxBoardSize] = {};  // 0 empty, 1 and 2 stones
    // Bit d: a pass of direction d has visited the cell since the reset.
    uint8_t reached[MaxBoardSize][MaxBoardSize] = {};
    uint64_t hash = 0;  // XOR of the engine's ZobristKeys of the stones
    // A correction to 13 takes a cell out of the level sets until the next change
    // of one of its codes for that side: true while the cell of side b is out.
    bool levelOut[MaxBoardSize][MaxBoardSize][2] = {};
};

// A fresh board of size n, as after ResetBoardState with that rule and reach.
void Reset(ReferenceBoard& board, int size, int exactFive, int reach);
void Place(ReferenceBoard& board, int x, int y, int side);
void Remove(ReferenceBoard& board, int x, int y);

// The window shape rule for one five-cell window: occupancy by the side's stones
// (bit j = position j), the two blocked ends, and its column k in the view.
int WindowRule(int occupancy, int leftBlocked, int rightBlocked, int k);

// Code for side of the centre of a nine-cell view (values 0 empty, 1, 2 stones,
// 3 wall). Under exact five a run of six or more through the centre inside the
// view is 13; the board beyond the view is not looked at.
int ViewCode(const int view[9], int side, int exactFive);

// The code the rules give for (x, y), direction d and side on the board,
// including the exact-five corrections (0 for an occupied cell).
int RuleCode(const ReferenceBoard& board, int x, int y, int d, int side);
// Class of a code as the threat sets group them (ClassOpenThree ... ClassFive),
// -1 for none.
int ClassOf(int code);

// What the engine must store: the rule code, or 1 where no pass has reached.
int ExpectedCode(const ReferenceBoard& board, int x, int y, int d, int side);

// Compares the engine's state with the model; returns "" when they agree, else a
// description of the first difference. Without scoresAndLevels, CellScores and
// the level sets go unchecked (what the leaf picture leaves as they were).
std::string CompareWithEngine(const ReferenceBoard& board, bool scoresAndLevels = true);

}  // namespace tarvo::reference

// The game record (the stones of the current game in order of arrival) and the
// stone commands that extend it, mark winning-line cells and take stones back.
#pragma once

#include <cstdint>

#include "board/board.h"

namespace tarvo {

constexpr int MaxRecordLength = 400;

struct RecordEntry {
    int32_t x;
    int32_t y;
    int32_t side;  // 1 the engine's stone, 2 the opponent's
};

struct GameRecordData {
    RecordEntry entries[MaxRecordLength];
    int32_t length;
};
static_assert(sizeof(RecordEntry) == 12);
static_assert(sizeof(GameRecordData) == MaxRecordLength * sizeof(RecordEntry) + 4);

extern GameRecordData GameRecord;

// Winning-line cells of the current game (BOARD entries with who 3): occupied
// for the manager until START or RESTART, whatever the board picture does with
// them. The Board holds them as 3 once the tables are built; these flags keep
// them across every rebuild, which clears the Board.
extern uint8_t WinningCells[MaxBoardSize][MaxBoardSize];
extern int32_t WinningCellCount;

bool IsWinningCell(int x, int y);
// Forgets the winning-line cells: a new game begins.
void ClearWinningCells();
// Writes the winning-line cells into a freshly rebuilt Board.
void RestoreWinningCells();

bool IsFreeCell(int x, int y);
void RecordOwnStone(int x, int y);
void RecordOpponentStone(int x, int y);
void MarkWinningCell(int x, int y);
// 0 when the stone was taken back, 2 when refused.
int TakeBack(int x, int y);

}  // namespace tarvo

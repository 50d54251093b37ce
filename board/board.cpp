// Incremental board state (to be filled in).
#include "board/board.h"

namespace tarvo {

int32_t Board[MaxBoardSize][MaxBoardSize];
uint64_t LineWords[DirectionCount][MaxLinesPerDirection];
int32_t AntiDiagonalPositions[MaxBoardSize][MaxBoardSize];
int32_t DiagonalPositions[MaxBoardSize][MaxBoardSize];
PatternCode CellCodes[DirectionCount][MaxBoardSize][MaxBoardSize][2];
int16_t CellScores[MaxBoardSize][MaxBoardSize][2];
int32_t ScoreTotals[2];
ThreatSetsData ThreatSets;
uint64_t PositionHash;
uint64_t ZobristKeys[MaxCells][3];
uint32_t ZobristGeneratorState = 1;
int32_t UpdateReach = 4;

void PlaceStone(int x, int y, int side) { Board[x][y] = side; }
void RemoveStone(int x, int y, int) { Board[x][y] = 0; }
void UpdatePass(int, int, int) {}
void RemoveContribution(int, int, int, int) {}
void AddContribution(int, int, int, int) {}
void BuildZobristKeys() {}
void BuildTables() {}
void ResetBoardState() {
    for (auto& row : Board)
        for (auto& cell : row) cell = 0;
}

}  // namespace tarvo

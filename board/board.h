// The incremental picture of the position: the board, the line words, every
// empty cell's codes and scores by direction and side, the score totals, the
// threat bitsets and the Zobrist hash; with the operations that place and
// remove stones, build the tables and reset the state for a replay.
#pragma once

#include <cstdint>

#include "board/pattern.h"

namespace tarvo {

constexpr int MaxBoardSize = 20;
constexpr int MaxCells = MaxBoardSize * MaxBoardSize;
constexpr int DirectionCount = 4;
constexpr int MaxLinesPerDirection = 2 * MaxBoardSize;  // diagonal families need 40

// Side length of the board in use, 1 .. MaxBoardSize, 0 before the first game.
// Every cell array is MaxBoardSize by MaxBoardSize whatever it is. An accepted
// START sets it for the game; SetUpBoard builds the picture for it.
extern int32_t BoardSize;

// Unit steps (dx, dy) of the four directions: row, column, anti-diagonal, diagonal.
constexpr int DirectionDx[DirectionCount] = {0, 1, -1, 1};
constexpr int DirectionDy[DirectionCount] = {1, 0, 1, 1};

// 0 empty, 1 and 2 stones, 3 a winning-line marker (set by the stone commands only).
extern int32_t Board[MaxBoardSize][MaxBoardSize];

// LineWords[d][line]: rows (d 0, index x), columns (d 1, index y), anti-diagonals
// (d 2, index x + y) and diagonals (d 3, index x - y + N; 0 unused).
// Layout of a word: the cell at position p in bits 2p+8 and 2p+9 (its Board value,
// a marker reads 0); walls (3) at position -1 (bits 6-7) and at position L, the
// line length; all other bits 0.
extern uint64_t LineWords[DirectionCount][MaxLinesPerDirection];

extern int32_t AntiDiagonalPositions[MaxBoardSize][MaxBoardSize];  // min(y, N-1-x)
extern int32_t DiagonalPositions[MaxBoardSize][MaxBoardSize];      // min(x, y)

// The per-cell arrays below, side by side in one block: a cell is four bytes
// in each, at a fixed distance from its place in the others, so an update pass
// walks all of them with one pointer.
struct CellArrays {
    PatternCode codes[DirectionCount][MaxBoardSize][MaxBoardSize][2];
    int16_t scores[MaxBoardSize][MaxBoardSize][2];
    uint32_t exiles[MaxBoardSize][MaxBoardSize];
};
extern CellArrays Cells;

// The code a cell holds in a direction from the reset until an update pass
// first reaches it there. It is not what the classification gives (a cell with
// no stone near classifies as 0): the first pass to reach it replaces it with
// the real code and moves the scores by the difference.
constexpr PatternCode UnreachedCode = 1;
constexpr int16_t UnreachedScore = DirectionCount * CodeScore[UnreachedCode];

// CellCodes[d][x][y][b]: stored code of (x, y) for side b+1 in direction d.
inline constexpr auto& CellCodes = Cells.codes;
// Sum over the directions of CodeScore of the stored codes.
inline constexpr auto& CellScores = Cells.scores;
// Sum of CellScores over the board minus UnreachedScore for every cell of the
// board, per side; may be negative.
extern int32_t ScoreTotals[2];

constexpr int LevelCount = 3;  // bands 158..315, 316..2045, 2046 and above
constexpr int16_t LevelLow[LevelCount] = {158, 316, 2046};

// Threat bitsets, all indexed by side index b.
// Class sets, per class: direction word (bit d: the code in direction d is of the
// class), column word per row (bit y: the cell's direction word is non-zero) and
// row summary (bit x: that row's column word is non-zero).
// Level sets, per band: column word per row (bit y: CellScores in the band) and
// row summary.
struct ThreatSetsData {
    uint32_t classDirection[ThreatClassCount][2][MaxBoardSize][MaxBoardSize];
    uint32_t classColumn[ThreatClassCount][2][MaxBoardSize];
    uint32_t classRow[ThreatClassCount][2];
    uint32_t levelColumn[LevelCount][2][MaxBoardSize];
    uint32_t levelRow[LevelCount][2];
};
extern ThreatSetsData ThreatSets;
// Bit b set where a correction to 13 has taken the cell out of its level set
// for side b + 1 and no code change for that side has happened since (it may
// also stay set a little longer). Everywhere else a cell whose score lies in a
// band is in that band's set, so the update passes skip the level sets when
// neither the level nor this bit says they must change. Bit 2 + b (ExiledNow
// << b) is set with bit b and cleared with it, and also by a correction to
// 10, which puts the cell back: set exactly while the cell is out.
inline constexpr auto& LevelExiles = Cells.exiles;
constexpr uint32_t ExiledNow = 4;
constexpr uint32_t ExileBits = 1 | ExiledNow;  // both bits of side 1
// Bit x set where row x may hold a cell whose LevelExiles word is not 0: set
// with every exile, cleared only where EnterThreatPicture finds the row has
// none. While it is 0, the threat search's picture may pass over a line
// without looking at its cells.
extern uint32_t ExileRows;
inline void SetExileBits(int x, int y, uint32_t bits) {
    LevelExiles[x][y] |= bits;
    ExileRows |= 1u << x;
}

// XOR of the keys of the stones placed since the last reset.
extern uint64_t PositionHash;
// ZobristKeys[20x + y][v - 1] for cell values v = 1, 2, 3.
extern uint64_t ZobristKeys[MaxCells][3];
// State of the 15-bit generator that draws the keys; 1 at process start, never re-seeded.
extern uint32_t ZobristGeneratorState;

// Cells on each side of a changed cell that an update pass covers: 4 free-style,
// 5 exact five. Set by SetUpBoard.
extern int32_t UpdateReach;

// The threat search's picture: from EnterThreatPicture to LeaveThreatPicture
// the stone operations keep the class sets of fours, open fours and fives and
// the exile bits, which move as in the full picture, and the codes as far as
// those need them: a placement writes a cell's codes only where their class
// from fours up changes (board/board.cpp), so the lesser codes may lag, and
// the threat search reads the scores of the codes through NarrowScores.
// CellScores, ScoreTotals, the open-three class and the level sets stay as
// they were. Its placements and removals nest and end on the position they
// started from, where the codes are again those of the start but at the
// cells reached for the first time (codes follow from the position), and the
// level sets follow from the scores and the exile bits (LevelExiles);
// LeaveThreatPicture makes those cells and the ones whose exile bits moved
// again from their codes.
extern int32_t NarrowPicture;
extern uint32_t NarrowDirtyRows;  // rows holding cells LeaveThreatPicture makes again
// The scores of the empty cell (x, y) that its codes give, side 1's in the low
// half, side 2's in the high: CellScores as the full picture would hold them.
uint32_t NarrowScores(int x, int y);
void RefreshNarrowDirtyCells();
void KeepNarrowDirtyCellsForLeaf();
void RefreshLeafDirtyCells();

// The leaf picture, for the children of a principal node whose depth and
// extensions add up to at most 1: each of them is a leaf, or a forced block
// whose replies are such children again, and none of them reads CellScores or
// the level sets. Inside it (nested entries count) the stone operations keep
// the codes, all class sets, the exile bits and ScoreTotals (from the codes'
// weights), and leave CellScores and the level sets as they were; they are
// out of date only at the cells reached for the first time or whose exile
// bits moved, which LeaveLeafPicture makes again, as the threat picture does.
// A threat search inside it does not move the totals either: its end adds the
// weights its first-reached codes gained and makes those cells' open-three
// bits again, leaving their scores and levels to the leaf picture's end.
extern int32_t LeafPicture;
inline void EnterLeafPicture() {
    ++LeafPicture;
}
inline void LeaveLeafPicture() {
    if (--LeafPicture == 0 && NarrowDirtyRows != 0) RefreshLeafDirtyCells();
}

void CheckExileRows();
inline void EnterThreatPicture() {
    NarrowPicture = 1;
    if (ExileRows != 0) CheckExileRows();
}
inline void LeaveThreatPicture() {
    NarrowPicture = 0;
    if (NarrowDirtyRows == 0) return;
    if (LeafPicture)
        KeepNarrowDirtyCellsForLeaf();
    else
        RefreshNarrowDirtyCells();
}

void PlaceStone(int x, int y, int side);
void RemoveStone(int x, int y, int side);
// True when a stone at the empty cell (x, y), of either side, and its removal
// would leave the picture exactly as it is, in the full or the leaf picture:
// its passes reach no cell for the first time, and under exact five no cell
// is exiled and none in their reach holds a 13, so that its record is put
// back whole (the top of board/board.cpp says why that is all). A search may
// then leave such a stone out where nothing else reads it.
bool PairLeavesNoTrace(int x, int y);
#ifndef NDEBUG
// Builds with asserts only (the sanitizer builds): called after every
// PlaceStone and RemoveStone while set, with the stone and whether it was
// placed. The board tests install a check of the whole picture against their
// independent model here and run searches.
using StoneCheckFunction = void (*)(int x, int y, int side, bool placed);
extern StoneCheckFunction StoneCheck;
#endif
void UpdatePass(int d, int x, int y);
// Forgets every placement record, so that the removals that follow run the four
// passes (the two ways of a removal: the top of board/board.cpp).
void DropPlacementRecords();
void RemoveContribution(int x, int y, int b, int d);
void AddContribution(int x, int y, int b, int d);

void BuildZobristKeys();
// Pattern table for the rule (0 free-style, 1 exact five), Zobrist keys, line
// position tables for BoardSize and the bit tables.
void BuildTables(int rule);
// Clears the picture and every per-game table of the searches for a replay.
void ResetBoardState();
// The one way a board is set up: BoardSize and UpdateReach for the size and
// rule, the tables built (BuildTables) and the picture emptied
// (ResetBoardState). The turn driver's rebuild, the tests and the benchmarks
// all start their boards here.
void SetUpBoard(int size, int rule);

// Index of the line of direction d through (x, y) in LineWords[d].
inline int LineIndex(int d, int x, int y) {
    return d == 0 ? x : d == 1 ? y : d == 2 ? x + y : x - y + BoardSize;
}

// Position of (x, y) in its line of direction d, and that line's word.
inline int LinePosition(int d, int x, int y) {
    switch (d) {
        case 0:
            return y;
        case 1:
            return x;
        case 2:
            return AntiDiagonalPositions[x][y];
        default:
            return DiagonalPositions[x][y];
    }
}

}  // namespace tarvo

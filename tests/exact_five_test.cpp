// Exact-five corrections on real rows: overlines the view cannot see, open fours
// whose completion makes six, a spoiler five cells away, the board edge, and the
// order dependence of the level sets after a correction to 13.
#include "board/exact_five.h"

#include <gtest/gtest.h>

#include <initializer_list>

#include "board/board.h"

namespace tarvo {
namespace {

bool InAnyLevel(int x, int y, int side) {
    for (int l = 0; l < LevelCount; ++l)
        if (ThreatSets.levelColumn[l][side - 1][x] >> y & 1) return true;
    return false;
}

struct RowCase {
    std::initializer_list<int> columns;  // side 1 stones in row 7
    int cell;                            // column of the cell looked at
    int exactFive, freeStyle;
};

TEST(ExactFive, RowsOnFifteen) {
    const RowCase cases[] = {
        {{8, 9, 10, 12},
         7,
         10,
         11},  // completing at 11 would give six; 12 is outside the view of 7
        {{8, 9, 10, 12}, 11, 12, 12},   // exactly five, 7 and 13 empty
        {{3, 6, 7, 8, 10}, 5, 10, 11},  // both completions give six: still 10
        {{2, 3, 4, 5, 6, 7}, 1, 13, 12},
        {{2, 3, 4, 5, 6, 7}, 8, 13, 12},
        {{1, 2, 3, 4}, 0, 12, 12},  // bounded by the edge: an off-board cell is never own
        {{1, 2, 3, 4}, 5, 12, 12},
        {{1, 2, 3, 4, 6}, 5, 13, 12},  // six seen inside the view
        {{10, 11, 12, 13}, 14, 12, 12},
        {{11, 12, 13}, 10, 11, 11},  // completing at 14, the cell beyond is off the board
    };
    for (const RowCase& c : cases)
        for (int exactFive = 0; exactFive <= 1; ++exactFive) {
            SetUpBoard(15, exactFive);
            for (int y : c.columns) PlaceStone(7, y, 1);
            EXPECT_EQ(CellCodes[0][7][c.cell][0], exactFive ? c.exactFive : c.freeStyle)
                << "cell " << c.cell << " rule " << exactFive;
        }
}

TEST(ExactFive, ScoresOfASpoiledOpenFour) {
    for (int exactFive = 0; exactFive <= 1; ++exactFive) {
        SetUpBoard(15, exactFive);
        for (int y : {8, 9, 10, 12}) PlaceStone(7, y, 1);
        EXPECT_EQ(CellScores[7][7][0], exactFive ? 259 : 514);
        EXPECT_EQ(OpenFourEndsClean(7, 7, 0, 1), 0);
        EXPECT_EQ(ThreatSets.classDirection[ClassOpenFour][0][7][7], exactFive ? 0u : 1u);
        EXPECT_EQ(ThreatSets.classDirection[ClassFour][0][7][7], exactFive ? 1u : 0u);
    }
}

// The spoiling stone five cells away changes no window of the cell, yet the
// pass reaches it and the check sees the board; taking the stone back undoes it.
TEST(ExactFive, SpoilerFiveCellsAway) {
    SetUpBoard(15, 1);
    for (int y : {8, 9, 10}) PlaceStone(7, y, 1);
    EXPECT_EQ(CellCodes[0][7][7][0], 11);
    EXPECT_EQ(OpenFourEndsClean(7, 7, 0, 1), 1);
    PlaceStone(7, 12, 1);
    EXPECT_EQ(CellCodes[0][7][7][0], 10);
    EXPECT_EQ(CellCodes[0][7][11][0], 12);
    RemoveStone(7, 12, 1);
    EXPECT_EQ(CellCodes[0][7][7][0], 11);
    EXPECT_EQ(ThreatSets.classDirection[ClassOpenFour][0][7][7], 1u);

    // An overline whose sixth stone lies five cells from the cell.
    SetUpBoard(15, 1);
    for (int y : {3, 4, 5, 6}) PlaceStone(7, y, 1);
    EXPECT_EQ(CellCodes[0][7][7][0], 12);
    PlaceStone(7, 2, 1);
    EXPECT_EQ(CellCodes[0][7][7][0], 13);
    EXPECT_EQ(ThreatSets.classDirection[ClassFive][0][7][7], 0u);
    RemoveStone(7, 2, 1);
    EXPECT_EQ(CellCodes[0][7][7][0], 12);
    EXPECT_EQ(ThreatSets.classDirection[ClassFive][0][7][7], 1u);
    EXPECT_TRUE(ThreatSets.levelColumn[2][0][7] >> 7 & 1);
}

// The correction to 13 takes the cell out of the level sets without putting it
// back; the next change of one of its codes does.
TEST(ExactFive, LevelSetsDependOnTheOrder) {
    SetUpBoard(15, 1);
    PlaceStone(5, 8, 1);
    PlaceStone(6, 8, 1);
    for (int y = 2; y <= 7; ++y) PlaceStone(7, y, 1);
    const int codes[4] = {13, 8, 1, 1};
    for (int d = 0; d < 4; ++d) EXPECT_EQ(CellCodes[d][7][8][0], codes[d]);
    EXPECT_EQ(CellScores[7][8][0], 177);
    EXPECT_FALSE(InAnyLevel(7, 8, 1));

    SetUpBoard(15, 1);
    for (int y = 2; y <= 7; ++y) PlaceStone(7, y, 1);
    PlaceStone(5, 8, 1);
    PlaceStone(6, 8, 1);
    for (int d = 0; d < 4; ++d) EXPECT_EQ(CellCodes[d][7][8][0], codes[d]);
    EXPECT_EQ(CellScores[7][8][0], 177);
    EXPECT_TRUE(ThreatSets.levelColumn[0][0][7] >> 8 & 1);
    EXPECT_TRUE(ThreatSets.levelRow[0][0] >> 7 & 1);

    // Free-style sees a five there, in level 2 whatever the order.
    SetUpBoard(15, 0);
    PlaceStone(5, 8, 1);
    PlaceStone(6, 8, 1);
    for (int y = 2; y <= 7; ++y) PlaceStone(7, y, 1);
    EXPECT_EQ(CellCodes[0][7][8][0], 12);
    EXPECT_TRUE(ThreatSets.levelColumn[2][0][7] >> 8 & 1);
}

TEST(ExactFive, OpponentSideIsCorrectedOnItsOwn) {
    SetUpBoard(15, 1);
    for (int y : {8, 9, 10, 12}) PlaceStone(7, y, 2);
    EXPECT_EQ(CellCodes[0][7][7][1], 10);
    EXPECT_EQ(CellCodes[0][7][11][1], 12);
    EXPECT_EQ(CellCodes[0][7][7][0], 0);
    // An opponent stone beyond the completing cell does not spoil it.
    SetUpBoard(15, 1);
    for (int y : {8, 9, 10}) PlaceStone(7, y, 1);
    PlaceStone(7, 12, 2);
    EXPECT_EQ(CellCodes[0][7][7][0], 11);
}

}  // namespace
}  // namespace tarvo

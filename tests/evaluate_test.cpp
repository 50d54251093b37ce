// Static evaluation on positions built with real stones, and against a slow
// recomputation that scans the stored codes cell by cell.
#include "movegen/evaluate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "board/board.h"
#include "movegen/movegen.h"
#include "tests/support/clustered_cells.h"
#include "tests/support/reference_board.h"

namespace tarvo {
namespace {

using Cells = std::vector<std::pair<int, int>>;

void Place(const Cells& cells, int side) {
    for (const auto& [x, y] : cells) PlaceStone(x, y, side);
}

// ---- The slow model: everything from CellCodes and CellScores by scanning. ----

// Directions in which side's code at (x, y) is of the class.
uint32_t ClassDirections(int threatClass, int side, int x, int y) {
    uint32_t bits = 0;
    for (int d = 0; d < DirectionCount; ++d)
        if (reference::ClassOf(CellCodes[d][x][y][side - 1]) == threatClass) bits |= 1u << d;
    return bits;
}

Cells ScanClass(int threatClass, int side) {
    Cells cells;
    for (int x = 0; x < BoardSize; ++x)
        for (int y = 0; y < BoardSize; ++y)
            if (ClassDirections(threatClass, side, x, y) != 0) cells.emplace_back(x, y);
    return cells;
}

// The neighbourhood written out: the 5 by 5 square, plus distance 3 along the
// row, the column and both diagonals.
bool InNeighbourhood(int dx, int dy) {
    const int ax = dx < 0 ? -dx : dx, ay = dy < 0 ? -dy : dy;
    if (ax <= 2 && ay <= 2) return true;
    return (ax == 0 && ay == 3) || (ax == 3 && (ay == 0 || ay == 3));
}

int NearStrong(int side, int x, int y) {
    int count = 0;
    for (int u = 0; u < BoardSize; ++u)
        for (int v = 0; v < BoardSize; ++v)
            if (InNeighbourhood(u - x, v - y) && (ClassDirections(ClassOpenFour, side, u, v) |
                                                  ClassDirections(ClassFive, side, u, v)) != 0)
                ++count;
    return count;
}

int32_t TotalFromCells(int side) {
    int32_t total = 0;
    for (int x = 0; x < BoardSize; ++x)
        for (int y = 0; y < BoardSize; ++y) total += CellScores[x][y][side - 1];
    return total - 4 * BoardSize * BoardSize;
}

struct ModelTerms {
    bool sureWin = false, oppFive = false, oppOpenFour = false, oppSpread = false,
         ownSpread = false;
};

int32_t SlowEvaluate(int s, ModelTerms* terms = nullptr) {
    const int o = s ^ 3;
    ModelTerms local;
    ModelTerms& t = terms ? *terms : local;
    t = ModelTerms{};
    const int32_t ts = TotalFromCells(s), to = TotalFromCells(o);
    EXPECT_EQ(ts, ScoreTotals[s - 1]);
    EXPECT_EQ(to, ScoreTotals[o - 1]);
    int32_t score = ts - static_cast<int32_t>(0.8 * to);  // the conversion truncates toward zero

    const Cells ownFours = ScanClass(ClassFour, s), ownThrees = ScanClass(ClassOpenThree, s);
    const bool oppQuiet = ScanClass(ClassFive, o).empty() && ScanClass(ClassOpenFour, o).empty() &&
                          ScanClass(ClassFour, o).empty();
    if (oppQuiet)
        for (const auto& cell : ownFours)
            for (const auto& other : ownThrees)
                if (cell == other) {
                    t.sureWin = true;
                    return SureWinScore;
                }
    for (const Cells* list : {&ownFours, &ownThrees})
        for (const auto& [x, y] : *list) score += 70 * NearStrong(s, x, y) - 70;

    const Cells oppFours = ScanClass(ClassFour, o), oppThrees = ScanClass(ClassOpenThree, o);
    if (!oppFours.empty() || !oppThrees.empty()) score += 100;
    for (const Cells* list : {&oppFours, &oppThrees})
        for (const auto& [x, y] : *list) score += 70 - 70 * NearStrong(o, x, y);

    t.oppFive = !ScanClass(ClassFive, o).empty();
    t.oppOpenFour = !ScanClass(ClassOpenFour, o).empty();
    if (t.oppFive)
        score += 1600;
    else if (t.oppOpenFour)
        score += 400;

    auto spread = [](int side) {
        uint32_t bits = 0;
        for (int x = 0; x < BoardSize; ++x)
            for (int y = 0; y < BoardSize; ++y)
                bits |= ClassDirections(ClassFive, side, x, y) |
                        ClassDirections(ClassOpenFour, side, x, y);
        return __builtin_popcount(bits) >= 2;
    };
    t.oppSpread = spread(o);
    t.ownSpread = spread(s);
    if (t.oppSpread) score -= 1000;
    if (t.ownSpread) score += 1000;
    return score;
}

// ---- Edge cases on hand-built positions. ----

TEST(Evaluate, EmptyPositionScoresZeroUnderBothRules) {
    for (int rule = 0; rule <= 1; ++rule) {
        SetUpBoard(15, rule);
        EXPECT_EQ(Evaluate(1), 0);
        EXPECT_EQ(Evaluate(2), 0);
    }
}

TEST(Evaluate, NegativeOpponentTotalIsTruncatedTowardZero) {
    SetUpBoard(15, 0);
    // One stone in the open: the opponent loses 1 for every direction of every
    // cell the update reached (32) and 4 for the stone's own cell.
    PlaceStone(7, 7, 1);
    ASSERT_EQ(ScoreTotals[1], -36);
    ASSERT_GT(ScoreTotals[0], 0);
    // 0.8 * -36 = -28.8 becomes -28, not -29.
    EXPECT_EQ(Evaluate(1), ScoreTotals[0] + 28);
    EXPECT_EQ(Evaluate(2), -36 - ScoreTotals[0] * 4 / 5);
}

TEST(Evaluate, OpenThreeCellsCostSeventyEach) {
    SetUpBoard(15, 0);
    Place({{7, 6}, {7, 7}}, 1);  // an open two: (7,4), (7,5), (7,8), (7,9) make open threes
    ASSERT_EQ(ScanClass(ClassOpenThree, 1), (Cells{{7, 4}, {7, 5}, {7, 8}, {7, 9}}));
    ASSERT_TRUE(ScanClass(ClassFour, 1).empty());
    const int32_t base = ScoreTotals[0] - ScoreTotals[1] * 4 / 5;
    ASSERT_LT(ScoreTotals[1], 0);
    EXPECT_EQ(Evaluate(1), base - 4 * 70);
}

class SureWin : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        SetUpBoard(15, GetParam());
        // Row 7: o X X X * -- (7,7) makes a four; column 7: X X * makes an open three.
        Place({{7, 4}, {7, 5}, {7, 6}, {5, 7}, {6, 7}}, 1);
        PlaceStone(7, 3, 2);
        ASSERT_NE(ClassDirections(ClassFour, 1, 7, 7), 0u);
        ASSERT_NE(ClassDirections(ClassOpenThree, 1, 7, 7), 0u);
    }
};

TEST_P(SureWin, FourAndOpenThreeOnOneCellWinsWhateverTheTotals) {
    ASSERT_TRUE(ScanClass(ClassFour, 2).empty());
    EXPECT_EQ(Evaluate(1), SureWinScore);
    // Extra stones that change the totals but give the opponent no four.
    PlaceStone(0, 14, 2);
    PlaceStone(14, 0, 2);
    PlaceStone(14, 14, 1);
    ASSERT_TRUE(ScanClass(ClassFour, 2).empty());
    EXPECT_EQ(Evaluate(1), SureWinScore);
    EXPECT_NE(Evaluate(2), SureWinScore);
}

TEST_P(SureWin, AnOpponentFourSuppressesItAndTheCellCountsInBothLists) {
    Place({{0, 0}, {0, 1}, {0, 2}}, 2);  // against the wall: fours at (0,3) and (0,4)
    ASSERT_EQ(ScanClass(ClassFour, 2), (Cells{{0, 3}, {0, 4}}));
    ASSERT_TRUE(ScanClass(ClassOpenThree, 2).empty());
    ASSERT_TRUE(ScanClass(ClassOpenFour, 1).empty());
    ASSERT_TRUE(ScanClass(ClassFive, 1).empty());
    ASSERT_TRUE(ScanClass(ClassOpenFour, 2).empty());
    const int32_t base = ScoreTotals[0] - ScoreTotals[1] * 4 / 5;
    const int ownCells =
        static_cast<int>(ScanClass(ClassFour, 1).size() + ScanClass(ClassOpenThree, 1).size());
    // Nothing strong near anything: -70 per listed own cell (the doubled one
    // twice), +100 once and +70 per opponent four cell.
    EXPECT_EQ(Evaluate(1), base - 70 * ownCells + 100 + 2 * 70);
    EXPECT_EQ(Evaluate(1), SlowEvaluate(1));
}

INSTANTIATE_TEST_SUITE_P(BothRules, SureWin, ::testing::Values(0, 1));

// A line's four cells come in pairs, so the opponent's threes are walled in:
// each of its four cells is worth 70, and the 100 comes once.
TEST(Evaluate, OpponentFourCellsAreWorthSeventyEachAndOneHundredOnce) {
    SetUpBoard(15, 0);
    Place({{0, 0}, {0, 1}, {0, 2}, {14, 14}, {13, 14}, {12, 14}}, 2);
    Place({{0, 5}, {9, 14}}, 1);
    ASSERT_EQ(ScanClass(ClassFour, 2), (Cells{{0, 3}, {0, 4}, {10, 14}, {11, 14}}));
    ASSERT_TRUE(ScanClass(ClassOpenThree, 2).empty());
    ASSERT_TRUE(ScanClass(ClassOpenFour, 2).empty());
    ASSERT_TRUE(ScanClass(ClassFour, 1).empty());
    ASSERT_TRUE(ScanClass(ClassOpenThree, 1).empty());
    const int32_t base = ScoreTotals[0] - ScoreTotals[1] * 4 / 5;
    EXPECT_EQ(Evaluate(1), base + 100 + 4 * 70);
}

TEST(Evaluate, OpponentOpenFourAddsFourHundredAndFiveSixteenHundredNeverBoth) {
    SetUpBoard(20, 0);
    Place({{7, 5}, {7, 6}, {7, 7}}, 2);  // open three: open-four cells (7,4), (7,8)
    ASSERT_EQ(ScanClass(ClassOpenFour, 2), (Cells{{7, 4}, {7, 8}}));
    ASSERT_EQ(ScanClass(ClassFour, 2), (Cells{{7, 3}, {7, 9}}));
    ASSERT_TRUE(ScanClass(ClassOpenThree, 2).empty());
    // Each opponent four cell sees one open-four cell beside it: +70 - 70.
    EXPECT_EQ(Evaluate(1), ScoreTotals[0] - ScoreTotals[1] * 4 / 5 + 100 + 400);

    PlaceStone(7, 8, 2);                 // now a four with two five cells
    Place({{2, 5}, {2, 6}, {2, 7}}, 2);  // and a new open three: open fours again
    ASSERT_EQ(ScanClass(ClassFive, 2), (Cells{{7, 4}, {7, 9}}));
    ASSERT_EQ(ScanClass(ClassOpenFour, 2), (Cells{{2, 4}, {2, 8}}));
    ASSERT_EQ(ScanClass(ClassFour, 2), (Cells{{2, 3}, {2, 9}, {7, 3}, {7, 10}}));
    ASSERT_TRUE(ScanClass(ClassOpenThree, 2).empty());
    // Every four cell again sits beside one strong cell; all in direction 0.
    EXPECT_EQ(Evaluate(1), ScoreTotals[0] - ScoreTotals[1] * 4 / 5 + 100 + 1600);
    EXPECT_EQ(Evaluate(1), SlowEvaluate(1));
}

// Row 0 stones 1..3 make four cells (0,0) and (0,5) and the open-four cell
// (0,4). The neighbourhood of (0,0) must not wrap or reach (0,4): -70; that of
// (0,5) holds (0,4): 0. The same shape mirrored and transposed onto every edge.
TEST(Evaluate, NeighbourhoodIsCutAtTheBoardEdges) {
    for (int n : {15, 20}) {
        for (int variant = 0; variant < 4; ++variant) {
            SCOPED_TRACE(::testing::Message() << "size " << n << " variant " << variant);
            SetUpBoard(n, 0);
            auto cell = [&](int x, int y) {
                if (variant & 1) std::swap(x, y);
                if (variant & 2) x = n - 1 - x, y = n - 1 - y;
                return std::make_pair(x, y);
            };
            Place({cell(0, 1), cell(0, 2), cell(0, 3)}, 1);
            Cells fours{cell(0, 0), cell(0, 5)};
            std::sort(fours.begin(), fours.end());
            ASSERT_EQ(ScanClass(ClassFour, 1), fours);
            ASSERT_EQ(ScanClass(ClassOpenFour, 1), (Cells{cell(0, 4)}));
            ASSERT_TRUE(ScanClass(ClassOpenThree, 1).empty());
            EXPECT_EQ(Evaluate(1), ScoreTotals[0] - ScoreTotals[1] * 4 / 5 - 70);
            // The other way round the row is the opponent's: 100 + 70 + 0 + 400.
            EXPECT_EQ(Evaluate(2), ScoreTotals[1] - ScoreTotals[0] * 4 / 5 + 570);
        }
    }
}

// Threat cells on the first and last columns with open-four cells two and three
// columns in, where the shifted masks decide what is counted; against the scan.
TEST(Evaluate, NeighbourhoodNearTheSideEdgesAgreesWithTheScan) {
    for (int rule = 0; rule <= 1; ++rule) {
        for (int n : {12, 20}) {
            SCOPED_TRACE(::testing::Message() << "rule " << rule << " size " << n);
            for (int mirrored = 0; mirrored <= 1; ++mirrored) {
                SetUpBoard(n, rule);
                auto y = [&](int column) { return mirrored ? n - 1 - column : column; };
                Place({{5, y(3)}, {6, y(3)}, {7, y(3)}}, 1);  // open-four cells (4,3) and (8,3)
                Place({{5, y(0)}, {6, y(0)}}, 1);             // open-three cells down column 0
                Place({{1, y(2)}, {2, y(2)}, {3, y(2)}}, 2);  // and the same for the opponent
                Place({{1, y(0)}}, 2);
                ASSERT_FALSE(ScanClass(ClassOpenThree, 1).empty());
                ASSERT_FALSE(ScanClass(ClassOpenFour, 2).empty());
                EXPECT_EQ(Evaluate(1), SlowEvaluate(1));
                EXPECT_EQ(Evaluate(2), SlowEvaluate(2));
            }
        }
    }
}

TEST(Evaluate, NeighbourhoodMasksDescribeTheThirtyThreeCellShape) {
    int cells = 0;
    for (int offset = -3; offset <= 3; ++offset) {
        const NeighbourhoodMask& n = NeighbourhoodMasks[offset + 3];
        for (int dy = -5; dy <= 5; ++dy) {
            const int k = dy + n.shift;
            const bool inMask = k >= 0 && k < 32 && ((n.mask >> k) & 1);
            EXPECT_EQ(inMask, InNeighbourhood(offset, dy)) << offset << "," << dy;
            cells += inMask;
        }
    }
    EXPECT_EQ(cells, 33);
}

// Two open threes of the opponent far apart. In the same direction they give
// one direction bit; turning the second one into a column (the whole board
// transposed around it, so every other term stays the same) gives two.
TEST(Evaluate, SpreadCountsDirectionsNotLines) {
    for (int rule = 0; rule <= 1; ++rule) {
        SCOPED_TRACE(rule);
        int32_t sameDirection[2], twoDirections[2];
        for (int turned = 0; turned <= 1; ++turned) {
            SetUpBoard(20, rule);
            Place({{2, 2}, {2, 3}, {2, 4}}, 2);
            if (turned)
                Place({{13, 14}, {14, 14}, {15, 14}}, 2);
            else
                Place({{14, 13}, {14, 14}, {14, 15}}, 2);
            ASSERT_EQ(ScanClass(ClassOpenFour, 2).size(), 4u);
            int32_t* out = turned ? twoDirections : sameDirection;
            out[0] = Evaluate(1);  // the opponent's spread: -1000
            out[1] = Evaluate(2);  // the side's own spread: +1000
            EXPECT_EQ(out[0], SlowEvaluate(1));
            EXPECT_EQ(out[1], SlowEvaluate(2));
        }
        EXPECT_EQ(twoDirections[0] - sameDirection[0], -1000);
        EXPECT_EQ(twoDirections[1] - sameDirection[1], 1000);
    }
}

TEST(Evaluate, OneCellFiveOneWayAndOpenFourAnotherIsSpread) {
    SetUpBoard(15, 0);
    // (7,7): five along row 7 (stones 3..6), open four along column 7 (stones 4..6).
    Place({{7, 3}, {7, 4}, {7, 5}, {7, 6}, {4, 7}, {5, 7}, {6, 7}}, 2);
    ASSERT_EQ(ClassDirections(ClassFive, 2, 7, 7), 1u);
    ASSERT_EQ(ClassDirections(ClassOpenFour, 2, 7, 7), 2u);
    ModelTerms terms;
    EXPECT_EQ(Evaluate(1), SlowEvaluate(1, &terms));
    EXPECT_TRUE(terms.oppSpread);
}

TEST(Evaluate, RepeatedCallsAgreeAndThePlyBuffersStayUntouched) {
    SetUpBoard(20, 1);
    Place({{5, 5}, {5, 6}, {5, 7}, {6, 5}, {7, 5}, {9, 9}, {10, 10}}, 1);
    Place({{6, 6}, {6, 7}, {6, 8}, {12, 3}, {13, 3}, {14, 3}}, 2);
    for (auto& buffer : MoveBuffers)
        for (ScoredMove& m : buffer) m = {7, 7, 7};
    const int32_t first = Evaluate(1), second = Evaluate(2);
    for (int call = 0; call < 4; ++call) {
        EXPECT_EQ(Evaluate(1), first);
        EXPECT_EQ(Evaluate(2), second);
    }
    for (auto& buffer : MoveBuffers)
        for (const ScoredMove& m : buffer) ASSERT_TRUE(m.score == 7 && m.x == 7 && m.y == 7);
}

// The sets are read a row at a time: a four cell and an open-three cell of
// one row, or of one column, are no sure win unless they are the same cell.
TEST(Evaluate, ASureWinNeedsTheFourAndTheOpenThreeOnOneCell) {
    for (int rule = 0; rule <= 1; ++rule) {
        for (int turned = 0; turned <= 1; ++turned) {
            SCOPED_TRACE(testing::Message() << "rule " << rule << " turned " << turned);
            SetUpBoard(15, rule);
            auto at = [&](int x, int y) { return turned ? std::pair{y, x} : std::pair{x, y}; };
            // Line 7: o X X X * *, fours at 7 and 8; line 10 across it: X X *,
            // open threes at 7 and others, none of them a four.
            Place({at(7, 4), at(7, 5), at(7, 6), at(5, 10), at(6, 10)}, 1);
            PlaceStone(at(7, 3).first, at(7, 3).second, 2);
            const auto [tx, ty] = at(7, 10);
            ASSERT_NE(ClassDirections(ClassOpenThree, 1, tx, ty), 0u);
            ASSERT_EQ(ClassDirections(ClassFour, 1, tx, ty), 0u);
            ASSERT_FALSE(ScanClass(ClassFour, 1).empty());
            ASSERT_TRUE(ScanClass(ClassFour, 2).empty());
            ModelTerms terms;
            EXPECT_EQ(Evaluate(1), SlowEvaluate(1, &terms));
            EXPECT_FALSE(terms.sureWin);
        }
    }
}

// ---- The independent check over random games. ----

TEST(Evaluate, AgreesWithASlowScanOverRandomGamesUnderBothRules) {
    std::mt19937 random(4);
    ModelTerms seen;
    int truncated = 0;
    for (int rule = 0; rule <= 1; ++rule) {
        for (int n : {5, 9, 15, 20}) {
            SetUpBoard(n, rule);
            for (int game = 0; game < 25; ++game) {
                ResetBoardState();
                const int stones = 3 + static_cast<int>(random() % (n * n / 3 + 1));
                const int startX = static_cast<int>(random() % n);
                const int startY = static_cast<int>(random() % n);
                ClusteredCells cells(random, n, stones, startX, startY);
                for (int x, y; cells.Next(x, y);) {
                    // Runs of one colour now and then, for fives and open fours.
                    const int side = random() % 3 == 0 ? 1 + static_cast<int>(random() % 2)
                                                       : 1 + cells.Before() % 2;
                    PlaceStone(x, y, side);
                    const int placed = cells.Before() + 1;
                    for (int s = 1; s <= 2; ++s) {
                        ModelTerms terms;
                        const int32_t expected = SlowEvaluate(s, &terms);
                        ASSERT_EQ(Evaluate(s), expected)
                            << "rule " << rule << " size " << n << " game " << game << " stones "
                            << placed << " side " << s;
                        seen.sureWin |= terms.sureWin;
                        seen.oppFive |= terms.oppFive;
                        seen.oppOpenFour |= terms.oppOpenFour && !terms.oppFive;
                        seen.oppSpread |= terms.oppSpread;
                        seen.ownSpread |= terms.ownSpread;
                        const int32_t to = ScoreTotals[2 - s];
                        truncated += to < 0 && to % 5 != 0;
                    }
                }
            }
        }
    }
    // The games must have reached every branch, or the comparison proves little.
    EXPECT_TRUE(seen.sureWin);
    EXPECT_TRUE(seen.oppFive);
    EXPECT_TRUE(seen.oppOpenFour);
    EXPECT_TRUE(seen.oppSpread);
    EXPECT_TRUE(seen.ownSpread);
    EXPECT_GT(truncated, 0);
}

}  // namespace
}  // namespace tarvo

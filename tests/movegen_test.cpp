// Threat move lists and the bit tables, on threat bitsets set up by hand.
#include "movegen/movegen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "board/board.h"
#include "tests/support/clustered_cells.h"
#include "tests/support/reference_board.h"

namespace tarvo {
namespace {

using Cells = std::vector<std::pair<int, int>>;

// Each test starts from empty global threat sets and a buffer full of filler, sets bits by hand
// and calls the list functions. No stone is placed here, so a failure points to the walk over the
// bits and not to the board updates.
class ListWalk : public ::testing::Test {
protected:
    void SetUp() override {
        BuildBitTables();
        // ThreatSets is global, so cells left by an earlier test would turn up in this one's
        // lists.
        std::memset(&ThreatSets, 0, sizeof(ThreatSets));
        // A recognisable filler, to see which entries a walk wrote.
        for (ScoredMove& m : buffer) m = {-12345, -1, -1};
    }

    // Files (x, y) in a class set the way the board state keeps it.
    static void AddClassCell(int threatClass, int side, int x, int y, uint32_t directions) {
        // Sides are 1 and 2, the arrays start at 0. One cell is recorded in three places that must
        // agree: (3, 7) for side 1 with directions 1 sets direction bit 0 of the cell, bit 7 in
        // the column word of row 3, and bit 3 in the row summary. Directions are or-ed in, so a
        // second call for a cell adds to the first.
        const int b = side - 1;
        ThreatSets.classDirection[threatClass][b][x][y] |= directions;
        ThreatSets.classColumn[threatClass][b][x] |= 1u << y;
        ThreatSets.classRow[threatClass][b] |= 1u << x;
    }
    // Level sets keep no direction word: just the column word per row and the summary of rows that
    // hold a cell.
    static void AddLevelCell(int level, int side, int x, int y) {
        const int b = side - 1;
        ThreatSets.levelColumn[level][b][x] |= 1u << y;
        ThreatSets.levelRow[level][b] |= 1u << x;
    }

    Cells Listed(int count, int from = 0) const {
        Cells cells;
        for (int i = from; i < from + count; ++i) cells.emplace_back(buffer[i].x, buffer[i].y);
        return cells;
    }

    // Ten entries longer than MovesPerBuffer, so that the entry just after a list can still be
    // read when the list has that full length.
    ScoredMove buffer[MovesPerBuffer + 10];
};

using ListFunction = int (*)(ScoredMove*, int);
// Pairs a class with the function that lists it, so that one loop can put all four functions
// through the same checks.
struct ClassList {
    int threatClass;
    ListFunction list;
};
const ClassList ClassLists[] = {{ClassFive, ListFives},
                                {ClassOpenFour, ListOpenFours},
                                {ClassFour, ListFours},
                                {ClassOpenThree, ListOpenThrees}};

TEST(BitTables, LowBitAndPopCountMatchTheirDefinitions) {
    BuildBitTables();
    for (int j = 0; j <= 30; ++j) EXPECT_EQ(LowBitIndex(1u << j), j) << "bit " << j;
    for (uint32_t i = 0; i < BitTableSize; ++i)
        ASSERT_EQ(PopCountTable[i], __builtin_popcount(i)) << i;
    EXPECT_EQ(PopCount((1u << 14) | (1u << 15)), 2);  // one bit from each lookup
    EXPECT_EQ(PopCount(0xFFFFFu), 20);
    // Bits 0 to 29 are set, thirty in all.
    EXPECT_EQ(PopCount((1u << 30) - 1), 30);
}

TEST(BitTables, SortIsAscendingByScore) {
    ScoredMove moves[] = {{5, 0, 0}, {-3, 1, 1}, {0, 2, 2}, {-3, 3, 3}, {7, 4, 4}};
    // The comparison looks at the score alone: these two entries differ in their cells and still
    // compare equal. The check after the sort therefore reads scores only.
    EXPECT_EQ(CompareScoredMoves(moves[1], moves[3]), 0);
    EXPECT_LT(CompareScoredMoves(moves[1], moves[0]), 0);
    SortMoves(moves, 5);
    const int32_t expected[] = {-3, -3, 0, 5, 7};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(moves[i].score, expected[i]);
}

// Lists as the searches sort them, many scores equal: random ones of every
// length up to a full buffer with a few distinct scores, and sorted, reversed,
// all-equal and sawtooth ones. Entry i has x = i, so the order can be read.
std::vector<std::vector<ScoredMove>> SortCases() {
    std::vector<std::vector<ScoredMove>> cases;
    std::mt19937 random(2718);  // its output is fixed by the standard, unlike its distributions
    auto add = [&](int n, auto score) {
        std::vector<ScoredMove> moves(n);
        for (int i = 0; i < n; ++i)
            moves[i] = {static_cast<int32_t>(score(i)), static_cast<int16_t>(i), 0};
        cases.push_back(moves);
    };
    for (int round = 0; round < 4000; ++round) {
        const int n = static_cast<int>(random() % (round < 2000 ? 41 : MovesPerBuffer + 1));
        const uint32_t spread = 1 + random() % (round % 4 == 0 ? 400 : 6);
        add(n, [&](int) { return static_cast<int32_t>(random() % spread) - 2; });
    }
    for (int n : {17, 31, 32, 33, 100, 255, 256, 400}) {
        add(n, [](int i) { return i; });
        add(n, [n](int i) { return n - i; });
        add(n, [](int) { return 7; });
        add(n, [](int i) { return i % 5; });
        add(n, [n](int i) { return i < n / 2 ? i : n - i; });
    }
    return cases;
}

// FNV-1a over the order of every case's entries.
uint64_t OrderDigest(const std::vector<std::vector<ScoredMove>>& cases) {
    uint64_t h = 14695981039346656037ull;
    for (const auto& moves : cases)
        for (const ScoredMove& m : moves) h = (h ^ static_cast<uint16_t>(m.x)) * 1099511628211ull;
    return h;
}

// On every platform: ascending, nothing lost, and the order among equal scores
// the one the GNU library's std::sort leaves (the test below), read as a
// digest taken there. A library's own order would change the searches' trees.
TEST(MoveSort, AscendingAndInTheEnginesOwnOrderEverywhere) {
    auto cases = SortCases();
    for (auto& moves : cases) {
        std::vector<bool> seen(moves.size());
        SortMoves(moves.data(), static_cast<int>(moves.size()));
        for (size_t i = 0; i < moves.size(); ++i) {
            if (i > 0) {
                ASSERT_LE(moves[i - 1].score, moves[i].score) << "entry " << i;
            }
            ASSERT_FALSE(seen[moves[i].x]) << "entry " << i;
            seen[moves[i].x] = true;
        }
    }
    EXPECT_EQ(OrderDigest(cases), 1013696818228224310u);
}

#if defined(__GLIBCXX__)
// An input on which std::sort's partitions go to its depth limit, so that its
// heap sort runs: McIlroy's adversary, which decides each comparison as it is
// asked, keeping undecided entries equal and as large as possible.
std::vector<ScoredMove> QuicksortAdversary(int n) {
    std::vector<int> value(n, n), order(n);
    int decided = 0, candidate = 0;
    for (int i = 0; i < n; ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](int a, int b) {
        if (value[a] == n && value[b] == n) value[a == candidate ? a : b] = decided++;
        if (value[a] == n) {
            candidate = a;
        } else if (value[b] == n) {
            candidate = b;
        }
        return value[a] < value[b];
    });
    std::vector<ScoredMove> moves(n);
    for (int i = 0; i < n; ++i) moves[i] = {value[i], static_cast<int16_t>(i), 0};
    return moves;
}

// Entry for entry the order std::sort leaves with the GNU library, with which
// the searches were first built (and the benchmark's signature taken).
TEST(MoveSort, LeavesTheOrderOfTheGnuLibrarysStdSort) {
    auto cases = SortCases();
    for (int n : {64, 150, 257, 400}) cases.push_back(QuicksortAdversary(n));
    for (size_t c = 0; c < cases.size(); ++c) {
        std::vector<ScoredMove> moves = cases[c], expected = cases[c];
        std::sort(expected.begin(), expected.end(), [](const ScoredMove& a, const ScoredMove& b) {
            return CompareScoredMoves(a, b) < 0;
        });
        SortMoves(moves.data(), static_cast<int>(moves.size()));
        for (size_t i = 0; i < moves.size(); ++i)
            ASSERT_EQ(moves[i].x, expected[i].x) << "case " << c << " entry " << i;
    }
}
#endif

TEST_F(ListWalk, EveryClassListIsRowMajorAndReadsOnlyItsOwnSet) {
    for (const ClassList& c : ClassLists) {
        SCOPED_TRACE(c.threatClass);
        // The loop runs inside one fixture, so the sets of the previous class must be emptied by
        // hand.
        std::memset(&ThreatSets, 0, sizeof(ThreatSets));
        // The cells are added in the reverse of the expected order, which shows that the order
        // comes from the bit positions: lowest row first, then lowest column.
        AddClassCell(c.threatClass, 1, 3, 7, 1);
        AddClassCell(c.threatClass, 1, 3, 2, 4);
        AddClassCell(c.threatClass, 1, 1, 9, 2);
        // Other classes, the other side and the level sets hold cells that must not show.
        AddClassCell((c.threatClass + 1) % ThreatClassCount, 1, 0, 0, 1);
        AddClassCell(c.threatClass, 2, 2, 2, 1);
        AddLevelCell(0, 1, 4, 4);
        EXPECT_EQ(c.list(buffer, 1), 3);
        EXPECT_EQ(Listed(3), (Cells{{1, 9}, {3, 2}, {3, 7}}));
        // The second list overwrites the first from entry 0 on. Entries 1 and 2 still hold side
        // 1's cells, which is why just one entry is read back.
        EXPECT_EQ(c.list(buffer, 2), 1);
        EXPECT_EQ(Listed(1), (Cells{{2, 2}}));
    }
}

TEST_F(ListWalk, EmptySetLeavesTheBufferUntouched) {
    AddClassCell(ClassFour, 2, 5, 5, 1);  // the other side's set is not empty
    AddLevelCell(1, 1, 5, 5);             // nor is another level
    for (const ClassList& c : ClassLists) {
        EXPECT_EQ(c.list(buffer, 1), 0);
    }
    EXPECT_EQ(ListLevel(buffer, 0, 1), 0);
    EXPECT_EQ(ListLevel(buffer, 2, 1), 0);
    // The whole buffer is checked, the ten spare entries included, so a stray write at any place
    // in it fails.
    for (const ScoredMove& m : buffer) {
        ASSERT_EQ(m.score, -12345);
        ASSERT_EQ(m.x, -1);
        ASSERT_EQ(m.y, -1);
    }
}

TEST_F(ListWalk, CellIsListedOnceHoweverManyDirectionsCarryTheClass) {
    // 0xF sets four direction bits and 1 | 8 sets two, but each cell has a single bit in the
    // column word, so it is listed once.
    AddClassCell(ClassFive, 1, 6, 6, 0xF);
    AddClassCell(ClassFive, 1, 6, 8, 1 | 8);
    EXPECT_EQ(ListFives(buffer, 1), 2);
    EXPECT_EQ(Listed(2), (Cells{{6, 6}, {6, 8}}));
    // The third entry still holds the filler, so no repeated cell was written behind the count.
    EXPECT_EQ(buffer[2].x, -1);
}

TEST_F(ListWalk, HighAndMiddleBitsTakeBothIndexPaths) {
    // Bit 19 goes through the shifted lookup, bit 15 through the direct one,
    // in both the row summary and the column word.
    AddClassCell(ClassOpenFour, 2, 19, 19, 1);
    AddClassCell(ClassOpenFour, 2, 19, 15, 2);
    // Row 15 gets columns 0 and 19, so the walk has to change from one lookup to the other within
    // a single column word.
    AddClassCell(ClassOpenFour, 2, 15, 19, 4);
    AddClassCell(ClassOpenFour, 2, 15, 0, 8);
    AddClassCell(ClassOpenFour, 2, 16, 16, 1);
    EXPECT_EQ(ListOpenFours(buffer, 2), 5);
    EXPECT_EQ(Listed(5), (Cells{{15, 0}, {15, 19}, {16, 16}, {19, 15}, {19, 19}}));
}

TEST_F(ListWalk, ListsWriteOnlyCoordinatesAndAppendedListsMayRepeatACell) {
    for (int i = 0; i < 4; ++i) buffer[i].score = 100 + i;
    AddClassCell(ClassFour, 1, 4, 4, 1);
    AddClassCell(ClassFour, 1, 9, 0, 2);
    AddClassCell(ClassOpenThree, 1, 4, 4, 4);  // a four one way, an open three another
    AddClassCell(ClassOpenThree, 1, 2, 3, 1);
    // The second list is written behind the first: two fours fill entries 0 and 1, two open threes
    // entries 2 and 3. Nothing removes duplicates, so (4, 4) appears in both parts, and a caller
    // that needs distinct cells must filter them.
    int count = ListFours(buffer, 1);
    count += ListOpenThrees(buffer + count, 1);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(Listed(4), (Cells{{4, 4}, {9, 0}, {2, 3}, {4, 4}}));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(buffer[i].score, 100 + i);
    EXPECT_EQ(buffer[4].score, -12345);
}

TEST_F(ListWalk, LevelListsTakeLevelBeforeSide) {
    AddLevelCell(0, 1, 1, 1);
    AddLevelCell(1, 1, 2, 2);
    AddLevelCell(2, 1, 3, 3);
    // Level 1 of side 2 and level 2 of side 1 hold different cells. If the two arguments were
    // exchanged, the calls below would return (3, 3) in place of (4, 4) and the reverse.
    AddLevelCell(1, 2, 4, 4);
    AddLevelCell(2, 2, 0, 19);
    AddLevelCell(2, 2, 0, 5);
    EXPECT_EQ(ListLevel(buffer, 0, 1), 1);
    EXPECT_EQ(Listed(1), (Cells{{1, 1}}));
    EXPECT_EQ(ListLevel(buffer, 1, 1), 1);
    EXPECT_EQ(Listed(1), (Cells{{2, 2}}));
    EXPECT_EQ(ListLevel(buffer, 2, 1), 1);
    EXPECT_EQ(Listed(1), (Cells{{3, 3}}));
    EXPECT_EQ(ListLevel(buffer, 1, 2), 1);
    EXPECT_EQ(Listed(1), (Cells{{4, 4}}));
    EXPECT_EQ(ListLevel(buffer, 2, 2), 2);
    EXPECT_EQ(Listed(2), (Cells{{0, 5}, {0, 19}}));
    EXPECT_EQ(ListLevel(buffer, 0, 2), 0);
}

TEST_F(ListWalk, FullBoardListsAllFourHundredCellsInOrder) {
    for (int x = 0; x < MaxBoardSize; ++x)
        for (int y = 0; y < MaxBoardSize; ++y) AddLevelCell(0, 1, x, y);
    ASSERT_EQ(ListLevel(buffer, 0, 1), MaxCells);
    // Row-major order makes the cell computable from its index: with 20 columns, entry 47 is (2,
    // 7).
    for (int i = 0; i < MaxCells; ++i) {
        ASSERT_EQ(buffer[i].x, i / MaxBoardSize);
        ASSERT_EQ(buffer[i].y, i % MaxBoardSize);
    }
    EXPECT_EQ(buffer[MaxCells].x, -1);
}

// Real positions: every list against a scan of the stored codes (class lists)
// and of the cell scores (level lists), over random games under both rules.
Cells ScanClass(int threatClass, int side) {
    // A cell is a member when at least one of its direction codes maps to the class, and it is
    // added once after the direction loop. Board is not consulted, so a code left on an occupied
    // cell would count here. The scan order matches the lists, which allows a direct comparison.
    Cells cells;
    for (int x = 0; x < BoardSize; ++x)
        for (int y = 0; y < BoardSize; ++y) {
            bool member = false;
            for (int d = 0; d < DirectionCount; ++d)
                member = member || reference::ClassOf(CellCodes[d][x][y][side - 1]) == threatClass;
            if (member) cells.emplace_back(x, y);
        }
    return cells;
}

Cells ScanBand(int level, int side) {
    // Bands are half open: a score equal to the next level's low bound belongs to that next level.
    // The top level has no successor and ends below 1 << 15, that is 32768.
    const int low = LevelLow[level], high = level + 1 < LevelCount ? LevelLow[level + 1] : 1 << 15;
    Cells cells;
    for (int x = 0; x < BoardSize; ++x)
        for (int y = 0; y < BoardSize; ++y) {
            const int score = CellScores[x][y][side - 1];
            if (Board[x][y] == 0 && score >= low && score < high) cells.emplace_back(x, y);
        }
    return cells;
}

TEST(ListsOnRealPositions, AgreeWithACellScanUnderBothRules) {
    std::mt19937 random(20261221);
    ScoredMove buffer[MovesPerBuffer];
    for (int rule = 0; rule <= 1; ++rule) {
        for (int n : {6, 13, 15, 20}) {
            SetUpBoard(n, rule);
            for (int game = 0; game < 12; ++game) {
                ResetBoardState();
                // The number of stones lies between 5 and 5 + n * n / 3: up to 17 of 36 cells on
                // size 6, up to 138 of 400 on size 20.
                const int stones = 5 + static_cast<int>(random() % (n * n / 3 + 1));
                ClusteredCells cells(random, n, stones, n / 2, n / 2);
                for (int x, y; cells.Next(x, y);) {
                    PlaceStone(x, y, 1 + cells.Before() % 2);
                    // The comparison runs after each stone and not just at the end of a game, so
                    // an update that goes wrong is caught at the move that caused it.
                    for (int side = 1; side <= 2; ++side) {
                        for (const ClassList& c : ClassLists) {
                            const int count = c.list(buffer, side);
                            Cells listed;
                            for (int i = 0; i < count; ++i)
                                listed.emplace_back(buffer[i].x, buffer[i].y);
                            ASSERT_EQ(listed, ScanClass(c.threatClass, side))
                                << "rule " << rule << " size " << n << " class " << c.threatClass;
                        }
                        for (int level = 0; level < LevelCount; ++level) {
                            const int count = ListLevel(buffer, level, side);
                            Cells listed;
                            for (int i = 0; i < count; ++i)
                                listed.emplace_back(buffer[i].x, buffer[i].y);
                            // std::includes below needs both ranges sorted. Pairs compare by x and
                            // then y, which is the row-major order of the scan and of the list.
                            const Cells band = ScanBand(level, side);
                            if (rule == 0) {
                                ASSERT_EQ(listed, band) << "size " << n << " level " << level;
                            } else {
                                // A correction to an overline may leave a cell out of
                                // its band until its next change, never in a wrong one.
                                ASSERT_TRUE(std::includes(band.begin(), band.end(), listed.begin(),
                                                          listed.end()))
                                    << "size " << n << " level " << level;
                            }
                        }
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace tarvo

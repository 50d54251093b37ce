// The principal search: its table's probe and replacement, the neighbour test,
// the forced-block node and its extension, tactical positions with known
// answers under both rules, the position restored after every search, the
// stop, repeatability, and the node where no move is left.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "board/board.h"
#include "movegen/evaluate.h"
#include "movegen/movegen.h"
#include "search/hash_table.h"
#include "search/principal.h"
#include "search/threat.h"
#include "search_position.h"
#include "slow_threat_solver.h"
#include "support/clustered_cells.h"

namespace tarvo {
namespace {

using namespace testing_search;
using Cell = std::pair<int, int>;

constexpr Move Untouched = {-7, -7};

// ---------------------------------------------------------------------------
// The search table.

constexpr uint64_t KeyA = 0x0badc0de00031234ull;
constexpr uint64_t KeyB = 0x7777777700031234ull;  // the same bucket as KeyA
constexpr uint32_t Bucket = 0x31234;

class SearchTableTest : public TableTest {
protected:
    static void StoreAt(uint64_t key, int depth, int32_t score, Bound bound, int side, int stones,
                        int x = 3, int y = 4) {
        PositionHash = key;
        GameRecord.length = stones;
        SearchStore(depth, score, bound, side, x, y);
    }
};

TEST_F(SearchTableTest, EntryLayoutAndSideHalves) {
    StoreAt(KeyA, 5, WinScore + 5 - 2, BoundLower, 2, 33, 11, 19);
    const SearchEntry& e = SearchTable[2 * (TableBucketsPerHalf + Bucket)];
    EXPECT_EQ(e.keyLow, 0x00031234u);
    EXPECT_EQ(e.keyHigh, 0x0badc0deu);
    EXPECT_EQ(e.bound, BoundLower);
    EXPECT_EQ(e.score, WinScore - 2);  // node-relative
    EXPECT_EQ(e.depth, 5);
    EXPECT_EQ(e.moveCount, 33);
    EXPECT_EQ(e.bestX, 11);
    EXPECT_EQ(e.bestY, 19);
    int x = 0, y = 0;
    EXPECT_EQ(SearchProbe(5, 0, 10, 1, KeyA, x, y), TableMiss);  // side 1's half is empty
    EXPECT_EQ(SearchProbe(5, 0, 10, 2, KeyB, x, y), TableMiss);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(SearchProbe(5, 0, 10, 2, KeyA, x, y), WinScore + 5 - 2);
    EXPECT_EQ(x, 11);
    EXPECT_EQ(y, 19);
}

TEST_F(SearchTableTest, ProbeTestsBoundWindowAndDepth) {
    StoreAt(KeyA, 4, 500, BoundUpper, 1, 10);  // upper bound 500
    int x = 0, y = 0;
    EXPECT_EQ(SearchProbe(4, 600, 700, 1, KeyA, x, y), 500);
    EXPECT_EQ(SearchProbe(3, 500, 700, 1, KeyA, x, y), 500);
    EXPECT_EQ(SearchProbe(4, 400, 700, 1, KeyA, x, y), TableMiss);
    EXPECT_EQ(SearchProbe(5, 600, 700, 1, KeyA, x, y), TableMiss);  // too shallow

    StoreAt(KeyA, 4, 500, BoundLower, 1, 10);  // lower bound 500
    EXPECT_EQ(SearchProbe(4, 100, 500, 1, KeyA, x, y), 500);
    EXPECT_EQ(SearchProbe(4, 100, 501, 1, KeyA, x, y), TableMiss);

    StoreAt(KeyA, 4, -77, BoundExact, 1, 10, -1, -1);  // exact, no move
    x = y = 9;
    EXPECT_EQ(SearchProbe(2, 100, 200, 1, KeyA, x, y), -77);
    EXPECT_EQ(x, -1);  // a stored -1 reads as -1
    EXPECT_EQ(y, -1);

    // A win stored at depth 2 holds at any depth, raised by the depth of the probe.
    ClearSearchTables();
    StoreAt(KeyA, 2, WinScore + 2 - 3, BoundExact, 1, 10);
    EXPECT_EQ(SearchProbe(7, 0, 1, 1, KeyA, x, y), WinScore + 7 - 3);
    ClearSearchTables();
    StoreAt(KeyA, 2, -(WinScore + 2 - 3), BoundUpper, 1, 10);
    EXPECT_EQ(SearchProbe(7, 0, 1, 1, KeyA, x, y), -(WinScore + 7 - 3));
    // An ordinary score stored at depth 2 misses at depth 3.
    ClearSearchTables();
    StoreAt(KeyA, 2, 1234, BoundExact, 1, 10);
    EXPECT_EQ(SearchProbe(3, 0, 1, 1, KeyA, x, y), TableMiss);
    EXPECT_EQ(SearchProbe(2, 0, 1, 1, KeyA, x, y), 1234);
}

TEST_F(SearchTableTest, ReplacementFollowsDepthAndMoveCount) {
    struct Case {
        int depth;
        int stones;
        bool replacesFirst;
    };
    const Case cases[] = {
        {3, 21, false}, {3, 19, false}, {4, 20, false},  // shallower, this move or adjacent
        {3, 22, true},  {3, 18, true},                   // aged out
        {5, 21, true},  {6, 20, true},                   // at least as deep
    };
    for (const Case& c : cases) {
        ClearSearchTables();
        StoreAt(KeyA, 5, 10, BoundExact, 1, 20);
        StoreAt(0x1111111100000000ull | Bucket, 1, 20, BoundExact, 1, 20);
        StoreAt(KeyB, c.depth, 30, BoundExact, 1, c.stones);
        const SearchEntry* e = &SearchTable[2 * Bucket];
        if (c.replacesFirst) {
            EXPECT_EQ(e[0].keyHigh, static_cast<uint32_t>(KeyB >> 32))
                << c.depth << " " << c.stones;
            EXPECT_EQ(e[1].score, 20);
        } else {
            EXPECT_EQ(e[0].keyHigh, static_cast<uint32_t>(KeyA >> 32))
                << c.depth << " " << c.stones;
            EXPECT_EQ(e[1].keyHigh, static_cast<uint32_t>(KeyB >> 32));  // no test for the second
        }
    }
    // A first entry with bound 0 counts as empty whatever its depth.
    ClearSearchTables();
    SearchEntry& first = SearchTable[2 * Bucket];
    first = SearchEntry{};
    first.generation =
        static_cast<int16_t>(TableGeneration);  // current, so only bound 0 makes it empty
    first.depth = 50;
    StoreAt(KeyB, 1, 30, BoundUpper, 1, 0);
    EXPECT_EQ(SearchTable[2 * Bucket].keyHigh, static_cast<uint32_t>(KeyB >> 32));
}

// ---------------------------------------------------------------------------
// A child wins at once where ChildWinsAtOnce finds an open four the stone
// cannot touch, and the search leaves the stone out where its pair leaves no
// trace. Checked against the board itself: on every position of clustered
// random games on three sizes under both rules, every empty cell
// ChildWinsAtOnce accepts
// leaves, once the stone is on, no five of either side and an open four of
// the opponent; and at every empty cell PairLeavesNoTrace accepts, a stone of
// either side and its removal leave the picture byte for byte as it was.

TEST(ChildWinsAtOnce, HoldsWhereTheStoneLeavesAnOpenFourAndNoTrace) {
    std::mt19937 random(2718);
    for (int rule = 0; rule <= 1; ++rule) {
        int accepted = 0, openFours = 0, traceless = 0, positions = 0;
        for (int game = 0; game < 90; ++game) {
            // Small boards too, where the stones reach the corners and edges.
            const int n = game % 3 == 0 ? 15 : game % 3 == 1 ? 10 : 7;
            NewGame(n, rule);
            ClusteredCells cells(random, n, 10 + static_cast<int>(random() % (n * n * 2 / 3)),
                                 n / 2, n / 2);
            int x, y, side = 1;
            while (cells.Next(x, y)) {
                Put(x, y, side);
                side ^= 3;
                const int mover = side, sb = mover - 1, ob = (mover ^ 3) - 1;
                if (ThreatSets.classRow[ClassFive][sb] != 0) continue;  // its node has ended
                openFours += ThreatSets.classRow[ClassOpenFour][ob] != 0;
                // Every other position as after a search that tried every
                // cell: passes have then been everywhere, corners included.
                if (++positions % 2 == 0)
                    for (int u = 0; u < n; ++u)
                        for (int v = 0; v < n; ++v)
                            if (Board[u][v] == 0) {
                                PlaceStone(u, v, 1);
                                RemoveStone(u, v, 1);
                            }
                for (int u = 0; u < n; ++u)
                    for (int v = 0; v < n; ++v) {
                        if (Board[u][v] != 0) continue;
                        if (PairLeavesNoTrace(u, v)) {
                            ++traceless;
                            const CellArrays cellsBefore = Cells;
                            const ThreatSetsData setsBefore = ThreatSets;
                            const int32_t totalsBefore[2] = {ScoreTotals[0], ScoreTotals[1]};
                            for (int stone = 1; stone <= 2; ++stone) {
                                PlaceStone(u, v, stone);
                                RemoveStone(u, v, stone);
                            }
                            ASSERT_TRUE(std::memcmp(&cellsBefore, &Cells, sizeof(Cells)) == 0 &&
                                        std::memcmp(&setsBefore, &ThreatSets, sizeof(ThreatSets)) ==
                                            0 &&
                                        totalsBefore[0] == ScoreTotals[0] &&
                                        totalsBefore[1] == ScoreTotals[1])
                                << "rule " << rule << " game " << game << " cell " << u << "," << v;
                        }
                        if (!ChildWinsAtOnce(u, v, mover)) continue;
                        PlaceStone(u, v, mover);
                        const bool openFour = ThreatSets.classRow[ClassFive][sb] == 0 &&
                                              ThreatSets.classRow[ClassFive][ob] == 0 &&
                                              ThreatSets.classRow[ClassOpenFour][ob] != 0;
                        RemoveStone(u, v, mover);
                        ASSERT_TRUE(openFour)
                            << "rule " << rule << " game " << game << " cell " << u << "," << v;
                        ++accepted;
                    }
            }
        }
        EXPECT_GT(openFours, 100) << "rule " << rule;
        EXPECT_GT(accepted, 1000) << "rule " << rule;
        EXPECT_GT(traceless, 10000) << "rule " << rule;
    }
}

// ---------------------------------------------------------------------------
// The quiet phase's neighbour test.

TEST(HasNeighbour, EightNeighboursOnly) {
    NewGame(15, 0);
    Put(7, 7, 1);
    Put(0, 14, 2);
    std::set<Cell> expected;
    for (int x = 6; x <= 8; ++x)
        for (int y = 6; y <= 8; ++y) expected.insert({x, y});  // diagonals included, (7,9) not
    expected.insert({0, 13});
    expected.insert({1, 13});
    expected.insert({1, 14});
    for (int x = 0; x < 15; ++x)
        for (int y = 0; y < 15; ++y)
            if (Board[x][y] == 0) {
                EXPECT_EQ(HasNeighbour(x, y), expected.count({x, y}) > 0) << x << "," << y;
            }
    // The walls of the row words never count as stones.
    NewGame(20, 0);
    Put(10, 10, 1);
    EXPECT_FALSE(HasNeighbour(0, 0));
    EXPECT_FALSE(HasNeighbour(19, 19));
    EXPECT_FALSE(HasNeighbour(10, 12));
    EXPECT_TRUE(HasNeighbour(11, 11));
    Put(19, 19, 2);
    EXPECT_TRUE(HasNeighbour(18, 18));
    EXPECT_TRUE(HasNeighbour(19, 18));
    EXPECT_FALSE(HasNeighbour(19, 17));
}

// The quiet phase's list against HasNeighbour cell by cell: random boards of
// every size with stones of both sides, winning-line markers (which hold no
// stone) and cells already listed at the node.
TEST(HasNeighbour, QuietListIsTheCellsHasNeighbourAccepts) {
    uint32_t state = 12345;
    auto draw = [&](int n) {
        state = state * 1664525u + 1013904223u;
        return static_cast<int>((state >> 8) % static_cast<uint32_t>(n));
    };
    static uint64_t stamps[MaxBoardSize][MaxBoardSize];
    static ScoredMove listed[MovesPerBuffer];
    for (int size = 5; size <= 20; ++size)
        for (int trial = 0; trial < 8; ++trial) {
            NewGame(size, trial % 2);
            const int stones = draw(size * size / 3 + 1);
            for (int i = 0; i < stones; ++i) {
                const int x = draw(size), y = draw(size);
                if (Board[x][y] == 0) Put(x, y, 1 + draw(2));
            }
            for (int i = 0; i < 3; ++i) {
                const int x = draw(size), y = draw(size);
                if (Board[x][y] == 0) Board[x][y] = 3;
            }
            const uint64_t serial = 7;
            for (int x = 0; x < MaxBoardSize; ++x)
                for (int y = 0; y < MaxBoardSize; ++y)
                    stamps[x][y] = draw(4) == 0 ? serial : serial - 1;
            std::vector<std::pair<int, int>> expected;
            for (int x = 0; x < size; ++x)
                for (int y = 0; y < size; ++y)
                    if (Board[x][y] == 0 && stamps[x][y] != serial && HasNeighbour(x, y))
                        expected.push_back({x, y});
            const int n = ListQuietNeighbours(listed, stamps, serial);
            std::vector<std::pair<int, int>> got;
            for (int i = 0; i < n; ++i) got.push_back({listed[i].x, listed[i].y});
            ASSERT_EQ(got, expected) << "size " << size << " trial " << trial;
            for (int x = 0; x < size; ++x)
                for (int y = 0; y < size; ++y)
                    if (Board[x][y] == 3) Board[x][y] = 0;
        }
}

// ---------------------------------------------------------------------------
// Tactical positions, under both rules.

// Warms the state up, searches at a fixed depth and checks that the whole board
// state is as it was.
struct Result {
    int32_t score;
    Move root;
    int32_t distance;  // ScoreToTable(depth, score): the form the status line shows
};

Result SearchRestoring(int depth, int side = 1) {
    WarmUp();
    StateCopy before;
    TakeCopy(before);
    RootMove = Untouched;
    const int32_t v = RootSearch(depth, side);
    EXPECT_EQ(StateDifference(before), "") << "after the search of depth " << depth;
    EXPECT_EQ(SearchAborted, 0);
    return {v, RootMove, ScoreToTable(depth, v)};
}

bool RootIn(const Result& r, const std::set<Cell>& cells) {
    return cells.count({r.root.x, r.root.y}) > 0;
}

class Tactics : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override { NewGame(15, GetParam()); }
};

TEST_P(Tactics, FiveToCompleteWinsAtTheRootWithoutAMove) {
    PutPicture({
        "...............",
        ".XXXX..........",
        "...............",
        "...O.O..O......",
        "..........O....",
    });
    for (int depth : {1, 4}) {
        const Result r = SearchRestoring(depth);
        EXPECT_EQ(r.score, WinScore + depth);
        EXPECT_EQ(r.root.x, Untouched.x);  // the turn driver picks the cell itself
        EXPECT_EQ(NodeCount, 1);
    }
}

TEST_P(Tactics, OpenFourToMakeWinsAtTheRoot) {
    PutPicture({
        "...............",
        "...O.......O...",
        "...............",
        ".....XXX.......",
        "...............",
        "...O.......O...",
    });
    const Result r = SearchRestoring(3);
    EXPECT_EQ(r.score, WinScore + 3);
    EXPECT_EQ(r.root.x, Untouched.x);
    EXPECT_EQ(NodeCount, 1);
}

TEST_P(Tactics, OpenFourAgainstAFiveMustBlock) {
    // X could make an open four, but O completes five at (9,5) first.
    PutPicture({
        "...............",
        "...............",
        "...............",
        ".....XXX.......",
        "...............",
        "...............",
        "...............",
        "...............",
        "...............",
        "XOOOO..........",
    });
    for (int depth : {1, 2, 3}) {
        const Result r = SearchRestoring(depth);
        EXPECT_EQ(r.root.x, 9);
        EXPECT_EQ(r.root.y, 5);
        // After the block O is to move and stops the three: no win yet.
        EXPECT_LT(r.score, WinThreshold);
    }
}

TEST_P(Tactics, FiveToBlock) {
    PutPicture({
        "...............",
        "...............",
        "......X........",
        "...............",
        "........X......",
        "XOOOO..........",
        "...............",
        "..........X....",
    });
    for (int depth : {1, 2, 4}) {
        const Result r = SearchRestoring(depth);
        EXPECT_EQ(r.root.x, 5);
        EXPECT_EQ(r.root.y, 5);
        EXPECT_LT(r.score, WinThreshold);
        EXPECT_GT(r.score, -WinThreshold);
    }
}

TEST_P(Tactics, TwoFivesToBlockLoseAtOnce) {
    PutPicture({
        "...............",
        "...............",
        "......X........",
        "...............",
        "........X......",
        "..OOOO.........",
        "...............",
        "..........X....",
    });
    for (int depth : {1, 3}) {
        const Result r = SearchRestoring(depth);
        EXPECT_EQ(r.root.x, 5);  // the first five cell in row-major order
        EXPECT_EQ(r.root.y, 1);
        EXPECT_EQ(r.score, -(WinScore + depth - 1));
        EXPECT_EQ(r.distance, -(WinScore - 1));
    }
}

TEST_P(Tactics, ChainOfFours) {
    // (2,5) or (3,5) starts it: four, block, then (3,5) or (2,5) makes two fours.
    PutPicture({
        "...............",
        "...............",
        ".OXXX..........",
        "......XXXO.....",
        ".....X.........",
        ".....XO........",
        ".....O.........",
        "...............",
        "..........O....",
    });
    // What the slow solver says: a win by fours that needs two fours at least,
    // started only from these cells.
    SlowSolver slow{15, GetParam()};
    ASSERT_EQ(slow.WinDistance(1), 4);
    std::set<Cell> starts;
    for (int x = 0; x < 15; ++x)
        for (int y = 0; y < 15; ++y)
            if (slow.CellHas(x, y, 1, ShapeFour)) {
                Board[x][y] = 1;
                if (slow.DefenderLoses(2)) starts.insert({x, y});
                Board[x][y] = 0;
            }
    ASSERT_EQ(starts, (std::set<Cell>{{2, 5}, {3, 5}}));
    for (int depth : {1, 2, 3, 4}) {
        ClearSearchTables();
        const Result r = SearchRestoring(depth);
        EXPECT_TRUE(RootIn(r, starts)) << depth << ": " << r.root.x << "," << r.root.y;
        EXPECT_EQ(r.distance, WinScore - 4) << depth;
    }
}

TEST_P(Tactics, DoubleOpenThree) {
    // (7,8) makes open threes in row 7 and column 8; O has nothing to answer with.
    PutPicture({
        "...............",
        "...............",
        "..O.........O..",
        "...............",
        "...............",
        "........X......",
        "........X......",
        "......XX.......",
        "...............",
        "...............",
        "...............",
        "...............",
        "..O.........O..",
    });
    const Result shallow = SearchRestoring(1);
    EXPECT_LT(shallow.score, WinThreshold);  // one ply sees no win
    for (int depth : {2, 3, 4}) {
        ClearSearchTables();
        const Result r = SearchRestoring(depth);
        EXPECT_EQ(r.root.x, 7) << depth;
        EXPECT_EQ(r.root.y, 8) << depth;
        EXPECT_EQ(r.score, WinScore + depth - 2);  // an open four to make two plies later
        EXPECT_EQ(r.distance, WinScore - 2);
    }
}

TEST_P(Tactics, LossDelayedByAFour) {
    // O has two open threes; X can only push its own four first.
    std::vector<std::string> picture({
        "...............",
        "...............",
        "...............",
        "....OOO........",
        "...............",
        "...............",
        "...............",
        "...........O...",
        "...........O...",
        "...........O...",
        "...............",
        "...............",
        "XXX............",
    });
    PutPicture(picture);
    for (int depth : {3, 4, 5}) {
        ClearSearchTables();
        const Result r = SearchRestoring(depth);
        EXPECT_TRUE(RootIn(r, {{12, 3}, {12, 4}})) << depth << ": " << r.root.x << "," << r.root.y;
        EXPECT_EQ(r.distance, -(WinScore - 3)) << depth;
    }
    // Without the four the loss comes two plies sooner.
    ClearPosition();
    picture.back() = "XX.............";
    PutPicture(picture);
    const Result r = SearchRestoring(4);
    EXPECT_EQ(r.distance, -(WinScore - 1));
    EXPECT_TRUE(RootIn(r, {{3, 3}, {3, 7}, {6, 11}, {10, 11}, {3, 2}, {3, 8}, {5, 11}, {11, 11}}));
}

TEST_P(Tactics, OpenThreeDefenceEndsTheMoveList) {
    // O makes an open four next: the root searches its own strong cells, O's
    // open-four cells and both sides' fours, each cell once, and nothing else.
    // (3,3) is both an O open-four cell and an X cell of two open threes.
    PutPicture({
        "...............",
        "...............",
        "...............",
        "....OOO........",
        "..XX...........",
        ".X.X...........",
        "...............",
        "...............",
        "...............",
        "...............",
        "...............",
        "...............",
        "............O..",
    });
    std::set<Cell> expected;
    ScoredMove list[3 * MaxCells];
    int n = ListLevel(list, 1, 1);
    n += ListOpenFours(list + n, 2);
    n += ListFours(list + n, 1);
    n += ListFours(list + n, 2);
    for (int i = 0; i < n; ++i) expected.insert({list[i].x, list[i].y});
    ASSERT_GE(expected.size(), 4u);
    ASSERT_LT(expected.size(), static_cast<size_t>(n));  // a cell listed twice
    ASSERT_EQ(ListFours(list, 1), 0);
    const Result r = SearchRestoring(1);
    // No reply is expanded: each is a leaf or an immediate win of O.
    EXPECT_EQ(ExpandedNodeCount, 1);
    EXPECT_EQ(MovesSearchedSum, static_cast<double>(expected.size()));
    EXPECT_TRUE(RootIn(r, expected));
}

INSTANTIATE_TEST_SUITE_P(BothRules, Tactics, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param ? std::string("ExactFive")
                                               : std::string("FreeStyle");
                         });

// ---------------------------------------------------------------------------
// The forced-block node and the extension in pairs.

TEST(ForcedBlock, AtDepthZeroTheChildIsTheLeaf) {
    NewGame(15, 0);
    // O completes five at (5,5) only; after the block O has nothing left.
    PutPicture({
        "...............",
        "...............",
        "......X........",
        "...............",
        "........X......",
        "XOOOO..........",
    });
    WarmUp();
    // The leaf's value, computed by hand: the block played, O to move.
    PlaceStone(5, 5, 1);
    const int32_t leaf = Evaluate(2);
    RemoveStone(5, 5, 1);

    PrepareSearch(3);  // a node below the root
    const int32_t v = PrincipalSearch(0, -RootWindow, RootWindow, 1, 0);
    EXPECT_EQ(v, -leaf);
    EXPECT_EQ(ExpandedNodeCount, 1);  // the forced node only
    EXPECT_EQ(NodeCount, 3);          // the node, the child, the child's threat search
    EXPECT_EQ(MinThreatRemaining, -1);
    int x = 0, y = 0;
    EXPECT_EQ(SearchProbe(0, -RootWindow, RootWindow, 1, PositionHash, x, y), -leaf);
    EXPECT_EQ(x, 5);
    EXPECT_EQ(y, 5);
}

TEST(ForcedBlock, TwoExtensionsAddTwoPlies) {
    NewGame(15, 0);
    PutPicture({
        "...............",
        "...............",
        "......X........",
        ".......O.......",
        "........X......",
        "......O........",
    });
    WarmUp();
    PrepareSearch(3);
    const int32_t leaf = PrincipalSearch(-2, -RootWindow, RootWindow, 1, 2);
    EXPECT_EQ(ExpandedNodeCount, 0);
    EXPECT_EQ(leaf, Evaluate(1));
    ClearSearchTables();
    PrepareSearch(3);
    PrincipalSearch(0, -RootWindow, RootWindow, 1, 2);
    EXPECT_GT(ExpandedNodeCount, 1);  // depth 0 and -1 are expanded
    ClearSearchTables();
    PrepareSearch(3);
    PrincipalSearch(0, -RootWindow, RootWindow, 1, 1);
    EXPECT_EQ(ExpandedNodeCount, 0);  // one extension adds nothing
}

// ---------------------------------------------------------------------------
// Midgame positions: restored state, repeatability, the stop.

// An opening of three stones around the centre, then moves chosen by shallow
// searches for alternating sides.
void PlayMidgame(int size, int exactFive, int opening, int moves) {
    static const int Openings[][6] = {
        {1, 1, 1, 0, -3, -2}, {0, 2, 0, -1, -1, -2}, {-1, 1, 0, 2, 3, 2}};
    NewGame(size, exactFive);
    const int c = size / 2;
    int side = 1;
    for (int i = 0; i < 3; ++i, side ^= 3)
        Put(c + Openings[opening][2 * i], c + Openings[opening][2 * i + 1], side);
    for (int i = 0; i < moves; ++i, side ^= 3) {
        RootMove = Untouched;
        RootSearch(2, side);
        if (RootMove.x < 0) break;  // a win at the root: the game is decided
        Put(RootMove.x, RootMove.y, side);
    }
    ClearSearchTables();
}

TEST(MidgameSearch, StateRestoredAndSearchRepeatsExactly) {
    for (int exactFive : {0, 1}) {
        for (int size : {15, 20}) {
            PlayMidgame(size, exactFive, size == 15 ? 0 : 1, 12);
            const int stones = GameRecord.length;
            const Result first = SearchRestoring(4, 1);
            const int32_t nodes = NodeCount, expanded = ExpandedNodeCount;
            EXPECT_GT(nodes, 100);
            // The same search again from a fresh state and fresh tables.
            std::vector<RecordEntry> record(GameRecord.entries, GameRecord.entries + stones);
            ClearPosition();
            for (const RecordEntry& e : record) Put(e.x, e.y, e.side);
            const Result second = SearchRestoring(4, 1);
            EXPECT_EQ(NodeCount, nodes) << size << " " << exactFive;
            EXPECT_EQ(ExpandedNodeCount, expanded);
            EXPECT_EQ(second.score, first.score);
            EXPECT_EQ(second.root.x, first.root.x);
            EXPECT_EQ(second.root.y, first.root.y);
            EXPECT_GE(first.root.x, 0);
            EXPECT_EQ(Board[first.root.x][first.root.y], 0);
            // And the side not to move, deeper, restores the state as well.
            SearchRestoring(5, 2);
        }
    }
}

TEST(MidgameSearch, StopAtAnyNodeLeavesNoTraceOfThePath) {
    PlayMidgame(15, 0, 1, 4);
    WarmUp();
    StateCopy before;
    TakeCopy(before);
    const uint64_t rootKey = PositionHash;
    const int depth = 3;
    RootSearch(depth, 1);
    const int32_t fullNodes = NodeCount;
    ASSERT_GT(fullNodes, 300);
    const int fullEntries = UsedSearchEntries();
    const std::vector<ThreatEntry> fullThreat = CopyThreatTable();

    std::vector<int> stops;
    for (int n = 1; n <= 150; ++n) stops.push_back(n);
    for (int n = 151; n < fullNodes; n += fullNodes / 40 + 1) stops.push_back(n);
    stops.push_back(fullNodes);
    for (int stopAt : stops) {
        if (stopAt > 1024) break;  // the stop request is seen at the first poll
        ClearSearchTables();
        RootMove = Untouched;
        PrepareSearch(depth);
        NodeCount = 1024 - stopAt;
        StopRequest = 1;
        const int32_t v = PrincipalSearch(depth, -RootWindow, RootWindow, 1, 0);
        StopRequest = 0;
        ASSERT_EQ(v, 0) << stopAt;
        ASSERT_EQ(SearchAborted, 1) << stopAt;
        ASSERT_EQ(NodeCount, 1024) << "a node was entered after the stop, " << stopAt;
        ASSERT_EQ(StateDifference(before), "") << stopAt;
        EXPECT_EQ(RootMove.x, Untouched.x) << stopAt;
        int x, y;
        EXPECT_EQ(SearchProbe(-100, -RootWindow, RootWindow, 1, rootKey, x, y), TableMiss)
            << stopAt;
        // Entries of the search table are stored again with other windows, so
        // only their number can be compared: no more than the full search made.
        EXPECT_LE(UsedSearchEntries(), fullEntries) << stopAt;
        if (stopAt == 1) {
            EXPECT_EQ(UsedSearchEntries(), 0);
            EXPECT_EQ(UsedThreatEntries(), 0);
        }
        EXPECT_EQ(ThreatEntriesContradicting(fullThreat), 0) << "stored after the stop, " << stopAt;
    }
}

TEST(MidgameSearch, HashMoveOnAnOccupiedCellIsIgnored) {
    PlayMidgame(15, 1, 0, 12);
    const Result clean = SearchRestoring(3, 1);
    const int32_t nodes = NodeCount;
    // An exact root entry whose move is a stone already on the board.
    ClearSearchTables();
    SearchStore(3, 0, BoundExact, 1, GameRecord.entries[0].x, GameRecord.entries[0].y);
    const Result r = SearchRestoring(3, 1);
    EXPECT_EQ(NodeCount, nodes);
    EXPECT_EQ(r.score, clean.score);
    EXPECT_EQ(r.root.x, clean.root.x);
    EXPECT_EQ(r.root.y, clean.root.y);
}

// ---------------------------------------------------------------------------
// Table generations: a rebuild leaves the old entries in place, and every probe
// and store must still behave as on tables of zeros.

// Both tables as a cleared table shows them, the generation field left out.
struct TablesAsRead {
    std::vector<SearchEntry> search;
    std::vector<ThreatEntry> threat;
};
TablesAsRead ReadTables() {
    TablesAsRead t{{SearchTable, SearchTable + TableEntries},
                   {ThreatTable, ThreatTable + TableEntries}};
    for (SearchEntry& e : t.search) {
        e = AsRead(e);
        e.generation = 0;
    }
    for (ThreatEntry& e : t.threat) {
        e = AsRead(e);
        e.generation = 0;
    }
    return t;
}
int TableDifferences(const TablesAsRead& a, const TablesAsRead& b) {
    int n = 0;
    for (size_t i = 0; i < a.search.size(); ++i)
        n += std::memcmp(&a.search[i], &b.search[i], sizeof(SearchEntry)) != 0;
    for (size_t i = 0; i < a.threat.size(); ++i)
        n += std::memcmp(&a.threat[i], &b.threat[i], sizeof(ThreatEntry)) != 0;
    return n;
}

TEST(TableGenerations, SearchAfterANewGenerationRunsAsOnZeroedTables) {
    // The same searches first on zeroed tables, then on tables full of the
    // same positions' entries from a deeper search of the other side and a
    // previous game move: after ClearSearchTables every node, result and entry
    // must be the same. Generations are taken up to just before, at and past
    // the wrap, where the clear becomes a real one.
    for (int exactFive : {0, 1}) {
        PlayMidgame(15, exactFive, 0, 8);
        WipeSearchTables();
        const Result model = SearchRestoring(4, 1);
        const int32_t modelNodes = NodeCount, modelExpanded = ExpandedNodeCount;
        const double modelMoves = MovesSearchedSum;
        const TablesAsRead modelTables = ReadTables();
        ASSERT_GT(UsedSearchEntries(), 1000)
            << modelNodes << " " << model.score << " " << GameRecord.length;
        ASSERT_GT(UsedThreatEntries(), 100);

        for (int32_t before : {1, 2, MaxTableGeneration - 1, MaxTableGeneration}) {
            WipeSearchTables();
            while (TableGeneration < before) ClearSearchTables();
            // Stale entries of the same positions: other depths, sides, bounds,
            // and a move count one off, so the first slots would be defended.
            SearchRestoring(5, 2);
            --GameRecord.length;
            SearchRestoring(3, 1);
            ++GameRecord.length;
            ASSERT_EQ(TableGeneration, before);
            ClearSearchTables();
            ASSERT_EQ(TableGeneration, before == MaxTableGeneration ? 0 : before + 1);

            const Result r = SearchRestoring(4, 1);
            EXPECT_EQ(NodeCount, modelNodes) << exactFive << " " << before;
            EXPECT_EQ(ExpandedNodeCount, modelExpanded) << exactFive << " " << before;
            EXPECT_EQ(MovesSearchedSum, modelMoves) << exactFive << " " << before;
            EXPECT_EQ(r.score, model.score);
            EXPECT_EQ(r.root.x, model.root.x);
            EXPECT_EQ(r.root.y, model.root.y);
            EXPECT_EQ(TableDifferences(ReadTables(), modelTables), 0) << exactFive << " " << before;
        }
    }
}

TEST(TableGenerations, OldEntriesReadAsZeroEntries) {
    // A zeroed entry holds key 0: a threat probe of key 0 finds score 0 there,
    // and every search probe misses. An old entry must do the same, also when
    // the second entry of its bucket holds key 0 in the current generation.
    WipeSearchTables();
    const KeyAndLengthKept kept;
    const uint64_t key = 0x0123456700000000ull;  // bucket 0 of each half
    GameRecord.length = 7;
    PositionHash = key;
    ThreatStore(WinScore + 398 - 3, 398, 0);
    SearchStore(6, 50, BoundExact, 1, 2, 2);
    int x = -9, y = -9;
    EXPECT_EQ(ThreatProbe(0, 398, key), WinScore + 398 - 3);
    EXPECT_EQ(SearchProbe(6, 0, 100, 1, key, x, y), 50);
    ClearSearchTables();
    EXPECT_EQ(ThreatProbe(0, 398, key), TableMiss);
    EXPECT_EQ(SearchProbe(6, 0, 100, 1, key, x, y), TableMiss);
    EXPECT_EQ(ThreatProbe(0, 5, 0), 0);  // as on a zeroed table
    // Key 0 stored now goes to the first entry, as onto a zeroed one.
    PositionHash = 0;
    ThreatStore(-(WinScore + 300), 300, 0);
    SearchStore(2, -40, BoundExact, 1, 1, 1);
    EXPECT_EQ(ThreatProbe(0, 300, 0), -(WinScore + 300));
    EXPECT_EQ(SearchProbe(2, 0, 100, 1, 0, x, y), -40);
    EXPECT_TRUE(IsCurrent(ThreatTable[0]));
    EXPECT_TRUE(IsCurrent(SearchTable[0]));
    EXPECT_FALSE(IsCurrent(ThreatTable[1]));
    ClearSearchTables();
}

// ---------------------------------------------------------------------------
// A node where no move is left.

TEST(NoMoveLeft, FullBoardScoresZeroAndStoresNothing) {
    NewGame(5, 0);
    // Rows alternate in pairs so that no five stands anywhere.
    const char* rows[5] = {"XXOOX", "OOXXO", "XXOOX", "OOXXO", "XOXOX"};
    for (int x = 0; x < 5; ++x)
        for (int y = 0; y < 5; ++y) Put(x, y, rows[x][y] == 'X' ? 1 : 2);
    StateCopy before;
    TakeCopy(before);
    RootMove = Untouched;
    EXPECT_EQ(RootSearch(1, 1), 0);
    EXPECT_EQ(RootMove.x, Untouched.x);  // the turn driver keeps its own first move
    EXPECT_EQ(ExpandedNodeCount, 1);
    EXPECT_EQ(MovesSearchedSum, 0);
    EXPECT_EQ(UsedSearchEntries(), 0);
    // Below the root, with a window that 0 lies outside of.
    PrepareSearch(3);
    EXPECT_EQ(PrincipalSearch(1, 100, 200, 2, 0), 0);
    EXPECT_EQ(UsedSearchEntries(), 0);
    EXPECT_EQ(StateDifference(before), "");
}

}  // namespace
}  // namespace tarvo

// The threat search: score conversions, the threat table's layout and
// replacement, the immediate wins, the stop, and agreement with a slow solver
// that reads the bare board over many random small positions under both rules.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "board/board.h"
#include "search/hash_table.h"
#include "search/threat.h"
#include "search_position.h"
#include "slow_threat_solver.h"

namespace tarvo {
namespace {

using namespace testing_search;

TEST(ScoreConversion, WinAndLossScoresMoveByTheBaseOthersStay) {
    struct Case {
        int32_t base, score, toTable, fromTable;
    };
    const Case cases[] = {
        {5, 10000003, 9999998, 10000008},
        {7, 9999998, 9999991, 10000005},
        {5, 9999199, 9999199, 9999199},     // one below the threshold: ordinary
        {5, 9999200, 9999195, 9999205},     // the threshold itself is a win
        {5, -9999200, -9999195, -9999205},  // and its negative a loss
        {5, -9999199, -9999199, -9999199},
        {3, 0, 0, 0},
        {400, 10000400, 10000000, 10000800},
        {-2, 10000000, 10000002, 9999998},  // extended nodes have negative depths
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ScoreToTable(c.base, c.score), c.toTable) << c.base << " " << c.score;
        EXPECT_EQ(ScoreFromTable(c.base, c.score), c.fromTable) << c.base << " " << c.score;
    }
    // A win found at one base reads back at another with the same distance.
    EXPECT_EQ(ScoreFromTable(390, ScoreToTable(398, WinScore + 398 - 6)), WinScore + 390 - 6);
}

// Keys of the same bucket (low 18 bits equal), told apart by their other bits.
constexpr uint64_t KeyA = 0x1234567800012345ull;
constexpr uint64_t KeyB = 0x9abcdef000052345ull;  // low 18 bits 0x12345 as KeyA
constexpr uint32_t Bucket = 0x12345;

class ThreatTableTest : public TableTest {
protected:
    static void StoreAt(uint64_t key, int32_t score, int32_t base, int role, int stones) {
        PositionHash = key;
        GameRecord.length = stones;
        ThreatStore(score, base, role);
    }
};

TEST_F(ThreatTableTest, EntryLayoutHalvesAndProbe) {
    StoreAt(KeyA, WinScore + 398 - 4, 398, 1, 17);
    const ThreatEntry& e = ThreatTable[2 * (TableBucketsPerHalf + Bucket)];
    EXPECT_EQ(e.keyLow, 0x00012345u);
    EXPECT_EQ(e.keyHigh, 0x12345678u);
    EXPECT_EQ(e.score, WinScore - 4);  // node-relative
    EXPECT_EQ(e.base, 398);
    EXPECT_EQ(e.moveCount, 17);
    EXPECT_EQ(UsedThreatEntries(), 1);

    EXPECT_EQ(ThreatProbe(1, 390, KeyA), WinScore + 390 - 4);
    EXPECT_EQ(ThreatProbe(0, 398, KeyA), TableMiss);  // the other role's half
    EXPECT_EQ(ThreatProbe(1, 398, KeyB), TableMiss);  // same bucket, other key
    EXPECT_EQ(ThreatProbe(1, 398, KeyA ^ (1ull << 40)), TableMiss);

    StoreAt(KeyB, 0, 396, 1, 17);  // base 398 held first: goes second
    EXPECT_EQ(ThreatProbe(1, 396, KeyB), 0);
    EXPECT_EQ(ThreatProbe(1, 396, KeyA), WinScore + 396 - 4);
}

// Whether an entry holds a key, for both kinds of entry, against what a cleared
// table would show: an entry of an earlier generation reads as all zero, and
// so holds key 0 whatever key it keeps.
TEST_F(ThreatTableTest, AnEntryOfAnEarlierGenerationHoldsOnlyKeyZero) {
    struct Case {
        bool current;
        uint64_t stored;
        uint64_t probed;
        bool holds;
    };
    const Case cases[] = {
        {true, KeyA, KeyA, true},   {true, KeyA, KeyB, false}, {true, KeyA, 0, false},
        {true, 0, 0, true},         {true, 0, KeyA, false},    {false, KeyA, KeyA, false},
        {false, KeyA, KeyB, false}, {false, KeyA, 0, true},    {false, 0, 0, true},
    };
    ClearSearchTables();  // a generation above 0, so that 0 is an earlier one
    ASSERT_GT(TableGeneration, 0);
    for (const Case& c : cases) {
        const int generation = c.current ? TableGeneration : 0;
        ThreatEntry threat{};
        threat.keyLow = static_cast<uint32_t>(c.stored);
        threat.keyHigh = static_cast<uint32_t>(c.stored >> 32);
        threat.generation = generation;
        SearchEntry search{};
        search.keyLow = threat.keyLow;
        search.keyHigh = threat.keyHigh;
        search.generation = static_cast<int16_t>(generation);
        EXPECT_EQ(Holds(threat, c.probed), c.holds)
            << c.current << " " << c.stored << " " << c.probed;
        EXPECT_EQ(Holds(search, c.probed), c.holds)
            << c.current << " " << c.stored << " " << c.probed;
    }
}

TEST_F(ThreatTableTest, ReplacementFollowsBaseAndMoveCount) {
    struct Case {
        int32_t base;
        int stones;
        bool replacesFirst;
    };
    const Case cases[] = {
        {396, 21, false},  // shallower, one stone later: the first entry stays
        {396, 19, false}, {396, 20, false},
        {397, 21, false}, {396, 23, true},  // two or more stones later: aged out
        {396, 18, true},  {398, 21, true},  // as near the root: replaces
        {399, 20, true},
    };
    for (const Case& c : cases) {
        ClearSearchTables();
        StoreAt(KeyA, 0, 398, 0, 20);
        StoreAt(0x5555555500000000ull | Bucket, -5, 300, 0, 20);  // something in the second entry
        StoreAt(KeyB, WinScore + c.base - 2, c.base, 0, c.stones);
        const ThreatEntry* e = &ThreatTable[2 * Bucket];
        const uint64_t first = (uint64_t{e[0].keyHigh} << 32) | e[0].keyLow;
        const uint64_t second = (uint64_t{e[1].keyHigh} << 32) | e[1].keyLow;
        if (c.replacesFirst) {
            EXPECT_EQ(first, KeyB) << c.base << " " << c.stones;
            EXPECT_EQ(second, 0x5555555500000000ull | Bucket);
        } else {
            EXPECT_EQ(first, KeyA) << c.base << " " << c.stones;
            EXPECT_EQ(second, KeyB);  // overwritten without a test
        }
        EXPECT_EQ(ThreatProbe(0, c.base, KeyB), WinScore + c.base - 2);
    }
}

TEST_F(ThreatTableTest, RepeatedPositionGoesSecondAndProbeFindsFirst) {
    StoreAt(KeyA, 0, 398, 0, 30);
    StoreAt(KeyA, WinScore + 390 - 2, 390, 0, 30);
    EXPECT_EQ(ThreatTable[2 * Bucket].score, 0);
    EXPECT_EQ(ThreatTable[2 * Bucket + 1].keyLow, static_cast<uint32_t>(KeyA));
    EXPECT_EQ(ThreatProbe(0, 390, KeyA), 0);
    // An empty first entry always takes the store.
    ClearSearchTables();
    StoreAt(KeyB, 0, 1, 0, 30);
    EXPECT_EQ(ThreatTable[2 * Bucket].keyHigh, static_cast<uint32_t>(KeyB >> 32));
}

TEST(PollStop, FiresOnTheMarginOrTheStopRequest) {
    StopRequest = 0;
    SearchAborted = 0;
    SearchStartClock = ProcessClock() - 100;
    MoveBudget = 100000;
    EXPECT_FALSE(PollStop());
    EXPECT_EQ(SearchAborted, 0);
    MoveBudget = 130;  // 100 ms used and the 30 ms margin
    EXPECT_TRUE(PollStop());
    EXPECT_EQ(SearchAborted, 1);
    SearchAborted = 0;
    MoveBudget = 100000;
    StopRequest = 1;
    EXPECT_TRUE(PollStop());
    EXPECT_EQ(SearchAborted, 1);
    StopRequest = 0;
}

// Random small positions: a board of 7 to 10 cells, between a sixth and nearly
// half of it filled, stones alternating from a random first side.
struct RandomPosition {
    int size;
    std::vector<RecordEntry> stones;
    int toMove;
};

RandomPosition MakeRandomPosition(std::mt19937& rng, int size) {
    RandomPosition p;
    p.size = size;
    const int cells = p.size * p.size;
    const int count = cells / 6 + static_cast<int>(rng() % (cells / 4 + 1));
    int side = 1 + static_cast<int>(rng() % 2);
    bool taken[MaxBoardSize][MaxBoardSize] = {};
    while (static_cast<int>(p.stones.size()) < count) {
        const int x = static_cast<int>(rng() % p.size), y = static_cast<int>(rng() % p.size);
        if (taken[x][y]) continue;
        taken[x][y] = true;
        p.stones.push_back({x, y, side});
        side ^= 3;
    }
    p.toMove = 1 + static_cast<int>(rng() % 2);
    return p;
}

void SetUpPosition(const RandomPosition& p) {
    ClearPosition();
    for (const RecordEntry& s : p.stones) Put(s.x, s.y, s.side);
}

struct Agreement {
    int compared = 0, wins = 0, skipped = 0, defenderCompared = 0, defenderLosses = 0;
};

Agreement CompareWithSlowSolver(int exactFive, int positions, uint32_t seed) {
    Agreement a;
    std::mt19937 rng(seed);
    for (int i = 0; i < positions; ++i) {
        // Sizes 7 to 10 in four runs, so the tables are built four times only.
        const int size = 7 + i * 4 / positions;
        const RandomPosition p = MakeRandomPosition(rng, size);
        if (p.size != BoardSize) NewGame(p.size, exactFive);
        SetUpPosition(p);
        WarmUp();
        SlowSolver slow{p.size, exactFive};
        const bool expected = slow.AttackerWins(p.toMove);
        if (slow.nodes > slow.nodeCap) {
            ++a.skipped;
            continue;
        }
        StateCopy before;
        TakeCopy(before);
        PrepareSearch(0);
        const int32_t v = ThreatSearch(0, p.toMove, 0, 0);
        EXPECT_EQ(StateDifference(before), "") << "position " << i;
        EXPECT_EQ(v > 0, expected) << "position " << i << " rule " << exactFive;
        EXPECT_GE(v, 0);
        if (v > 0) {
            EXPECT_GE(v, WinThreshold);
            EXPECT_LE(v, WinScore + 400);
            EXPECT_EQ((WinScore + 400 - v) % 2, 0) << "a win becomes certain at an attacker ply";
        }
        ++a.compared;
        a.wins += expected;

        // The same position as a defender node, when the attacker has a five to block.
        const int attacker = p.toMove ^ 3;
        if (ThreatSets.classRow[ClassFive][attacker - 1] != 0) {
            ClearSearchTables();
            SlowSolver slowDefence{p.size, exactFive};
            const bool loses = slowDefence.DefenderLoses(p.toMove);
            if (slowDefence.nodes <= slowDefence.nodeCap) {
                PrepareSearch(0);
                const int32_t d = ThreatSearch(0, p.toMove, 1, 0);
                EXPECT_EQ(d < 0, loses) << "defender, position " << i << " rule " << exactFive;
                EXPECT_EQ(StateDifference(before), "") << "position " << i;
                ++a.defenderCompared;
                a.defenderLosses += loses;
            }
        }
    }
    return a;
}

// A sample of 400 positions under one rule; the sample must hold both answers
// in numbers, or it proves little.
void ExpectAgreementOnASample(int exactFive, uint32_t seed, const char* ruleName) {
    NewGame(7, exactFive);
    const Agreement a = CompareWithSlowSolver(exactFive, 400, seed);
    EXPECT_GE(a.compared, 380);
    EXPECT_GE(a.wins, 60);
    EXPECT_GE(a.compared - a.wins, 60);
    EXPECT_GE(a.defenderCompared, 30);
    std::printf("%s: %d compared (%d wins), %d skipped, %d defender nodes (%d lost)\n", ruleName,
                a.compared, a.wins, a.skipped, a.defenderCompared, a.defenderLosses);
}

TEST(ThreatSearchAgainstSlowSolver, FreeStyle) {
    ExpectAgreementOnASample(0, 12345, "free-style");
}

TEST(ThreatSearchAgainstSlowSolver, ExactFive) {
    ExpectAgreementOnASample(1, 67890, "exact five");
}

// ---------------------------------------------------------------------------
// Hand-made positions.

class ThreatPositions : public ::testing::Test {
protected:
    void SetUp() override { NewGame(15, 0); }
};

TEST_F(ThreatPositions, FiveCellWinsAtOnceEvenAgainstAFive) {
    PutPicture({
        "...............",
        ".XXXX..........",
        "...............",
        ".OOOO..........",
    });
    PrepareSearch(0);
    EXPECT_EQ(ThreatSearch(0, 1, 0, 0), 10000400);
    EXPECT_EQ(ThreatSearch(0, 2, 1, 3), WinScore + 397);
    EXPECT_EQ(NodeCount, 2);
    EXPECT_EQ(UsedThreatEntries(), 0);
}

TEST_F(ThreatPositions, OpenFourAgainstAFiveIsNoWin) {
    // X has open-four cells and split-four cells in row 2; O completes five at (5, 0).
    PutPicture({
        "...............",
        "...............",
        "....XXX........",
        "...............",
        "...............",
        ".OOOOX.........",
    });
    ASSERT_NE(ThreatSets.classRow[ClassOpenFour][0], 0u);
    ASSERT_NE(ThreatSets.classRow[ClassFive][1], 0u);
    PrepareSearch(0);
    EXPECT_EQ(ThreatSearch(0, 1, 0, 0), 0);
    EXPECT_GT(NodeCount, 1);  // the fours were tried, and O's five answered each
    // The failed attack is stored and read back as 0 at any threat ply.
    EXPECT_EQ(ThreatProbe(0, 400, PositionHash), 0);
    EXPECT_EQ(ThreatProbe(0, 123, PositionHash), 0);
}

TEST_F(ThreatPositions, ChainOfFoursIsFoundWithItsDistance) {
    // X: (3,3) (3,4) (3,5) blocked on the left by O; (4,6) (5,6) (6,6) blocked above.
    // O also at (8,6). (3,6) makes a four in row 3 and a four in column 6: a
    // double four, the win certain at threat ply 2.
    PutPicture({
        "...............",
        "...............",
        "......O........",
        "..OXXX.........",
        "......X........",
        "......X........",
        "......X........",
        "...............",
        "..O...O...O....",
    });
    PrepareSearch(0);
    const int32_t v = ThreatSearch(0, 1, 0, 0);
    EXPECT_EQ(v, WinScore + 400 - 2);
    EXPECT_EQ(MinThreatRemaining, -2);
    EXPECT_GT(ThreatProbe(0, 400, PositionHash), 0);
    // Side 2 to move here finds nothing: it has no four at all.
    ClearSearchTables();
    EXPECT_EQ(ThreatSearch(0, 2, 0, 0), 0);
}

TEST_F(ThreatPositions, DefenderTakesTheBlockThatHoldsAndStoresIt) {
    // X has just made a four in row 3 (five cell (3,7)); blocking it leaves X nothing.
    PutPicture({
        "...............",
        "...............",
        "...............",
        "..OXXXX........",
        "...............",
        "........O......",
    });
    PrepareSearch(0);
    EXPECT_EQ(ThreatSearch(0, 2, 1, 0), 0);
    EXPECT_EQ(ThreatProbe(1, 400, PositionHash), 0);
    // With the block impossible to hold (a second five cell): every block loses.
    ClearPosition();
    PutPicture({
        "...............",
        "...............",
        "...............",
        "...XXXX........",
        "...............",
        "........O.O....",
    });
    ClearSearchTables();
    PrepareSearch(0);
    // X completes five at threat ply 1 after either block.
    EXPECT_EQ(ThreatSearch(0, 2, 1, 0), -(WinScore + 400 - 1));
    EXPECT_EQ(ThreatProbe(1, 400, PositionHash), -(WinScore + 400 - 1));
}

// A stop at any node: 0, the flag, not one node more, nothing stored for the
// stopped node or its ancestors, the position as it was.
TEST(ThreatSearchStop, StopAtEveryNodeStoresNothingForThePath) {
    NewGame(10, 0);
    std::mt19937 rng(4242);
    // The first random position whose threat search is a win of some size.
    RandomPosition p;
    int fullNodes = 0, fullEntries = 0;
    int32_t fullValue = 0;
    for (int tries = 0; tries < 2000; ++tries) {
        p = MakeRandomPosition(rng, 10);
        SetUpPosition(p);
        WarmUp();
        PrepareSearch(0);
        fullValue = ThreatSearch(0, p.toMove, 0, 0);
        fullNodes = NodeCount;
        if (fullValue > 0 && fullNodes >= 60) break;
    }
    ASSERT_GT(fullValue, 0);
    ASSERT_GE(fullNodes, 60);
    fullEntries = UsedThreatEntries();
    const std::vector<ThreatEntry> fullTable = CopyThreatTable();
    StateCopy before;
    TakeCopy(before);
    const uint64_t rootKey = PositionHash;

    int lastEntries = 0;
    for (int stopAt = 1; stopAt <= fullNodes && stopAt <= 1024; ++stopAt) {
        ClearSearchTables();
        PrepareSearch(0);
        NodeCount = 1024 - stopAt;  // the poll of the stopAt-th node fires
        StopRequest = 1;
        const int32_t v = ThreatSearch(0, p.toMove, 0, 0);
        StopRequest = 0;
        ASSERT_EQ(v, 0) << stopAt;
        ASSERT_EQ(SearchAborted, 1) << stopAt;
        ASSERT_EQ(NodeCount, 1024) << "a node was entered after the stop, " << stopAt;
        ASSERT_EQ(StateDifference(before), "") << stopAt;
        EXPECT_EQ(ThreatProbe(0, 400, rootKey), TableMiss) << stopAt;
        const int entries = UsedThreatEntries();
        if (stopAt == 1) {
            EXPECT_EQ(entries, 0);  // stopped at its first node: nothing at all
        }
        EXPECT_GE(entries, lastEntries) << stopAt;  // later stops only know more
        EXPECT_LE(entries, fullEntries) << stopAt;
        EXPECT_EQ(ThreatEntriesContradicting(fullTable), 0) << "stored after the stop, " << stopAt;
        lastEntries = entries;
    }
    // And the unstopped search is unchanged by all this.
    ClearSearchTables();
    PrepareSearch(0);
    EXPECT_EQ(ThreatSearch(0, p.toMove, 0, 0), fullValue);
}

}  // namespace
}  // namespace tarvo

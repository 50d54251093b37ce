// The state check of the tests and tools: it holds over random games played
// through the stone commands, with search-like place/remove pairs and take-backs
// between them, under both rules and on every size; it finds a fault planted in
// any structure of the picture; and before the first build it checks the record
// alone.
#include "tests/support/state_check.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "board/board.h"
#include "platform/platform.h"
#include "protocol/game_record.h"
#include "protocol/protocol.h"
#include "search/turn.h"
#include "tests/support/built_game.h"
#include "tests/support/captured_console.h"

namespace tarvo {
namespace {

// Random empty cell, or false on a full board.
bool RandomFreeCell(std::mt19937& random, int size, int& x, int& y) {
    std::vector<int> free;
    for (int i = 0; i < size * size; ++i)
        if (Board[i / size][i % size] == 0) free.push_back(i);
    if (free.empty()) return false;
    const int cell = free[random() % free.size()];
    x = cell / size, y = cell % size;
    return true;
}

void PlayRandomGame(int size, int rule, unsigned seed) {
    std::mt19937 random(seed);
    CapturedConsole console;
    StartBuiltGame(size, rule);
    for (int step = 0; step < 3 * size * size; ++step) {
        int x, y;
        const int action = random() % 10;
        if (action < 6) {
            if (!RandomFreeCell(random, size, x, y)) break;
            if (random() % 2)
                RecordOwnStone(x, y);
            else
                RecordOpponentStone(x, y);
        } else if (action < 8) {
            // What a search does: a few nested stones, taken back in reverse.
            int cells[3][2], placed = 0;
            for (; placed < 3 && RandomFreeCell(random, size, x, y); ++placed) {
                cells[placed][0] = x, cells[placed][1] = y;
                PlaceStone(x, y, 1 + placed % 2);
            }
            while (placed-- > 0) RemoveStone(cells[placed][0], cells[placed][1], 1 + placed % 2);
        } else if (action < 9 && GameRecord.length > 0) {
            const RecordEntry last = GameRecord.entries[GameRecord.length - 1];
            ASSERT_EQ(TakeBack(last.x, last.y), 0);
        } else if (RandomFreeCell(random, size, x, y)) {
            MarkWinningCell(x, y);
        }
        const std::string fault = CheckEngineState();
        ASSERT_EQ(fault, "") << "size " << size << " rule " << rule << " seed " << seed << " step "
                             << step;
    }
    EXPECT_TRUE(CapturedLines.empty()) << CapturedLines.front();
}

TEST(StateCheck, HoldsOverRandomGamesFreeStyle) {
    for (int size : {1, 2, 5, 9, 15, 20}) PlayRandomGame(size, 0, 100 + size);
}

TEST(StateCheck, HoldsOverRandomGamesExactFive) {
    for (int size : {1, 3, 6, 10, 15, 20}) PlayRandomGame(size, 1, 200 + size);
}

// The order-dependent level set of the exact-five correction: a cell left out of
// its band by a 13 is accepted, a cell in a wrong band is not.
TEST(StateCheck, AcceptsACellOutOfItsLevelAfterACorrectionToThirteen) {
    CapturedConsole console;
    StartBuiltGame(15, 1);
    RecordOwnStone(5, 8);
    RecordOwnStone(6, 8);
    for (int y = 2; y <= 7; ++y) RecordOwnStone(7, y);
    ASSERT_EQ(CellCodes[0][7][8][0], 13);
    ASSERT_EQ(CellScores[7][8][0], 177);
    ASSERT_EQ(ThreatSets.levelColumn[0][0][7] >> 8 & 1, 0u);
    EXPECT_EQ(CheckEngineState(), "");
    ThreatSets.levelColumn[1][0][7] |= 1u << 8;
    ThreatSets.levelRow[1][0] |= 1u << 7;
    EXPECT_NE(CheckEngineState(), "");
}

// Every structure of the picture: a planted fault is reported, and undoing it
// makes the check pass again.
TEST(StateCheck, FindsAFaultPlantedInAnyStructure) {
    CapturedConsole console;
    StartBuiltGame(15, 0);
    const int stones[][3] = {{7, 7, 1}, {7, 8, 2}, {8, 8, 1}, {6, 6, 2},
                             {9, 9, 1}, {5, 9, 2}, {8, 7, 1}};
    for (const auto& s : stones) (s[2] == 1 ? RecordOwnStone : RecordOpponentStone)(s[0], s[1]);
    ASSERT_EQ(CheckEngineState(), "");
    // (7, 6) is an empty cell next to the stones; (10, 10) completes nothing.
    struct Fault {
        const char* name;
        std::function<void()> plant;
    };
    const Fault faults[] = {
        {"stone missing from Board", [] { Board[7][7] ^= 1; }},
        {"stone off the board", [] { Board[16][3] ^= 2; }},
        {"marker off the board", [] { Board[3][15] ^= 3; }},
        {"line word bit", [] { LineWords[2][14] ^= uint64_t{1} << 20; }},
        {"unused line word", [] { LineWords[3][0] ^= 1; }},
        {"stored code", [] { CellCodes[1][7][6][1] ^= 2; }},
        {"reset value where the replay reaches",
         [] { std::swap(CellCodes[0][7][6][0], CellCodes[0][0][14][0]); }},
        {"code off the board", [] { CellCodes[0][15][0][0] ^= 1; }},
        {"cell score", [] { CellScores[7][6][0] ^= 1; }},
        {"score total", [] { ScoreTotals[1] ^= 4; }},
        {"class direction word", [] { ThreatSets.classDirection[ClassOpenThree][0][10][10] ^= 2; }},
        {"class column word", [] { ThreatSets.classColumn[ClassFour][1][4] ^= 1u << 3; }},
        {"class row summary", [] { ThreatSets.classRow[ClassFive][0] ^= 1u << 12; }},
        {"level column word", [] { ThreatSets.levelColumn[0][1][2] ^= 1u << 2; }},
        {"level row summary", [] { ThreatSets.levelRow[2][0] ^= 1u << 19; }},
        {"hash", [] { PositionHash ^= uint64_t{1} << 40; }},
        {"update reach", [] { UpdateReach ^= 1; }},
        {"record repeats a cell",
         [] { GameRecord.entries[3].x ^= 1, GameRecord.entries[3].y ^= 14; }},
        {"record entry side", [] { GameRecord.entries[0].side ^= 3 ^ 1; }},
    };
    for (const Fault& fault : faults) {
        fault.plant();
        EXPECT_NE(CheckEngineState(), "") << fault.name;
        fault.plant();  // every plant is its own inverse
        ASSERT_EQ(CheckEngineState(), "") << fault.name;
    }
    // A marker on an empty cell is allowed, in the Board only, where it stands
    // for a winning-line cell of the game.
    MarkWinningCell(7, 6);
    ASSERT_EQ(CheckEngineState(), "");
    const Fault markerFaults[] = {
        {"marker lost by the Board", [] { Board[7][6] ^= 3; }},
        {"marker with no winning-line cell", [] { Board[10][10] ^= 3; }},
        {"winning-line cell count", [] { WinningCellCount ^= 2; }},
        {"winning-line cell off the board",
         [] { WinningCells[16][2] ^= 1, WinningCellCount ^= 3; }},
        {"stone on a winning-line cell", [] { WinningCells[7][7] ^= 1, WinningCellCount ^= 3; }},
    };
    for (const Fault& fault : markerFaults) {
        fault.plant();
        EXPECT_NE(CheckEngineState(), "") << fault.name;
        fault.plant();
        ASSERT_EQ(CheckEngineState(), "") << fault.name;
    }
}

TEST(StateCheck, BeforeTheFirstBuildChecksTheRecordAlone) {
    CapturedConsole console;
    StartBuiltGame(15, 0);
    RecordOwnStone(7, 7);
    BuiltRule = -1;  // a new game: the picture holds the old one
    GameRecord.length = 0;
    RecordOpponentStone(3, 3);
    RecordOwnStone(4, 4);
    EXPECT_EQ(CheckEngineState(), "");
    GameRecord.entries[GameRecord.length++] = RecordEntry{3, 3, 1};
    EXPECT_NE(CheckEngineState(), "");
    GameRecord.entries[GameRecord.length - 1] = RecordEntry{15, 3, 1};
    EXPECT_NE(CheckEngineState(), "");
    GameRecord.entries[GameRecord.length - 1] = RecordEntry{5, 5, 0};
    EXPECT_NE(CheckEngineState(), "");
    --GameRecord.length;
    EXPECT_EQ(CheckEngineState(), "");
}

}  // namespace
}  // namespace tarvo

// Faults found by the protocol fuzzer and the stress driver, each kept as the
// smallest case that showed it, checked with the state check.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/board.h"
#include "platform/platform.h"
#include "protocol/game_record.h"
#include "protocol/protocol.h"
#include "search/turn.h"
#include "tests/support/built_game.h"
#include "tests/support/captured_console.h"
#include "tests/support/state_check.h"

namespace tarvo {
namespace {

// The console captured, and the rule back to free-style at the end.
struct Console : CapturedConsole {
    ~Console() { EngineSettings.ExactFive = 0; }
};

// Found by the fuzzer: INFO rule between turns changed how the stone commands
// updated a picture still built for the other rule, and an INFO that changed it
// back before the next turn left that picture in use without a rebuild. Here
// the exact-five correction of (7, 1) to an overline 13 was skipped: the stone
// at (7, 6) lies outside (7, 1)'s view, only the correction sees it.
TEST(Regression, StoneCommandsFollowTheRuleOfTheBuiltTables) {
    Console console;
    for (int rule : {1, 0}) {
        StartBuiltGame(15, rule);
        for (int y = 2; y <= 5; ++y) RecordOwnStone(7, y);
        RecordOpponentStone(3, 3);
        EngineSettings.ExactFive = 1 - rule;  // INFO rule, no turn yet
        RecordOwnStone(7, 6);
        RecordOpponentStone(3, 4);
        ASSERT_EQ(TakeBack(3, 4), 0);
        EngineSettings.ExactFive = rule;  // INFO rule back: the next turn will not rebuild
        EXPECT_EQ(CheckEngineState(), "") << "tables built for rule " << rule;
        EXPECT_EQ(CellCodes[0][7][1][0], rule == 1 ? 13 : 12);
    }
    EXPECT_TRUE(CapturedLines.empty());
}

// The same through the turn driver: a rebuild takes the rule the tables were
// actually built for, so its reach, its corrections and BuiltRule agree.
TEST(Regression, RebuildAgreesWithItsTables) {
    Console console;
    for (int rule : {1, 0, 1}) {
        StartBuiltGame(15, 1 - rule);
        for (int y = 2; y <= 5; ++y) RecordOwnStone(7, y);
        RecordOpponentStone(7, 7);
        RecordOpponentStone(9, 9);
        EngineSettings.ExactFive = rule;
        EngineSettings.timeout_turn = 50;
        PlayTurn();  // rebuilds for the new rule, then answers
        EXPECT_EQ(BuiltRule, rule);
        EXPECT_EQ(PatternTableRule, rule);
        EXPECT_EQ(UpdateReach, 4 + rule);
        EXPECT_EQ(CheckEngineState(), "");
    }
    EngineSettings.timeout_turn = 30000;
}

// Found by the stress driver: a winning-line marker set on a built board (a
// BOARD list in mid-game) is empty to the picture, so the search placed and
// removed stones on it, and the removal wrote 0 into its Board cell. The
// marker was gone, and the turn could answer that very cell.
TEST(Regression, SearchLeavesWinningLineMarkersInPlace) {
    Console console;
    StartBuiltGame(15, 0);
    RecordOpponentStone(4, 4);
    RecordOwnStone(4, 5);
    RecordOpponentStone(6, 6);
    MarkWinningCell(5, 5);
    MarkWinningCell(5, 4);
    ASSERT_TRUE(CapturedLines.empty());
    EngineSettings.timeout_turn = 100;
    PlayTurn();
    EngineSettings.timeout_turn = 30000;
    ASSERT_EQ(CapturedLines.size(), 2u);
    EXPECT_NE(CapturedLines[1], "5,5");
    EXPECT_NE(CapturedLines[1], "5,4");
    EXPECT_EQ(Board[5][5], 3);
    EXPECT_EQ(Board[5][4], 3);
    EXPECT_EQ(CheckEngineState(), "");
}

}  // namespace
}  // namespace tarvo

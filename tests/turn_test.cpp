// The turn driver through the real brain process, driven line by line as a
// manager drives it: the empty-board answers, the quick answers and their
// status lines, the searched turns, stops while thinking, full boards and
// winning-line markers. One in-process test stops the second iteration.
#include "search/turn.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "board/board.h"
#include "platform/platform.h"
#include "protocol/game_record.h"
#include "protocol/protocol.h"
#include "search/principal.h"
#include "search/scores.h"
#include "search/threat.h"
#include "tests/support/brain_client.h"
#include "tests/support/captured_console.h"
#include "tests/support/reply_forms.h"

namespace tarvo {
namespace {

// The eight values of a status line, as printed.
struct Status {
    int reached = 0;
    int depth = 0;
    long ms = 0;
    std::string movesPerNode;
    long speed = 0;
    int reach = 0;
    long score = 0;
    std::string mood;
};

// Parses a status line; fails the test when its shape is not exact.
std::optional<Status> ParseStatus(const std::string& line) {
    static const std::regex shape(
        R"(MESSAGE (-?\d+) \| (-?\d+) \| (\d+)ms \| (\d+\.\d) \| (\d+) \| ([45]) \| (-?\d+) (:-\)|:-\(|))");
    std::smatch m;
    if (!std::regex_match(line, m, shape)) {
        ADD_FAILURE() << "not a status line: \"" << line << "\"";
        return std::nullopt;
    }
    Status s;
    s.reached = std::stoi(m[1]);
    s.depth = std::stoi(m[2]);
    s.ms = std::stol(m[3]);
    s.movesPerNode = m[4];
    s.speed = std::stol(m[5]);
    s.reach = std::stoi(m[6]);
    s.score = std::stol(m[7]);
    s.mood = m[8];
    // The mood follows the score.
    EXPECT_EQ(s.mood, s.score > 1500 ? ":-)" : s.score < -1500 ? ":-(" : "") << line;
    return s;
}

struct Turn {
    std::vector<std::string> before;  // lines ahead of the status line (error lines)
    std::string status;
    std::string move;  // the move line, or the error line that ends a turn without a move
    Status values;
};

// Reads one turn's lines: any error lines, the status line, then the move line.
Turn ReadTurn(BrainClient& brain, int timeoutMs = 20000) {
    Turn turn;
    for (;;) {
        std::optional<std::string> line = brain.ReadLine(timeoutMs);
        if (!line) {
            ADD_FAILURE() << "no status line";
            return turn;
        }
        if (line->rfind("MESSAGE ", 0) == 0 && line->find(" | ") != std::string::npos) {
            turn.status = *line;
            break;
        }
        turn.before.push_back(*line);
    }
    if (auto values = ParseStatus(turn.status)) turn.values = *values;
    std::optional<std::string> move = brain.ReadLine(timeoutMs);
    if (!move)
        ADD_FAILURE() << "no move after " << turn.status;
    else
        turn.move = *move;
    return turn;
}

std::string Cell(int x, int y) {
    return std::to_string(x) + "," + std::to_string(y);
}

class BrainTurn : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(brain.Start(BrainCommand())); }
    void TearDown() override {
        brain.Send("END");
        EXPECT_EQ(brain.WaitExit(), std::optional<int>(0));
    }

    void StartGame(int size, int rule = 0) {
        brain.Send("START " + std::to_string(size));
        brain.Send("INFO rule " + std::to_string(rule));
        brain.Send("INFO timeout_turn 500");  // searched turns stay short
        ASSERT_EQ(brain.ReadLine(), std::optional<std::string>(WelcomeLine));
        ASSERT_EQ(brain.ReadLine(), std::optional<std::string>("OK"));
    }
    // A BOARD list of "x,y,who" entries; the turn it starts is left to read.
    void SendBoard(const std::vector<std::string>& entries) {
        brain.Send("BOARD");
        for (const std::string& e : entries) brain.Send(e);
        brain.Send("DONE");
    }
    void ExpectOk(const std::string& command) {
        brain.Send(command);
        EXPECT_EQ(brain.ReadLine(), std::optional<std::string>("OK")) << command;
    }

    BrainClient brain;
};

// ---------------------------------------------------------------------------
// The empty board: the centre at once, no search, no build.

TEST_F(BrainTurn, EmptyBoardAnswersTheCentreWithoutSearch) {
    const struct {
        int size;
        const char* centre;
    } cases[] = {{15, "7,7"}, {19, "9,9"}, {20, "10,10"}, {1, "0,0"}, {2, "1,1"}};
    for (const auto& c : cases) {
        StartGame(c.size);
        brain.Send("BEGIN");
        const Turn turn = ReadTurn(brain);
        // A fresh process has searched nothing: every value is 0, reach 4.
        EXPECT_EQ(turn.status, "MESSAGE 0 | 0 | 0ms | 0.0 | 0 | 4 | 0 ") << c.size;
        EXPECT_EQ(turn.move, c.centre) << c.size;
        EXPECT_TRUE(turn.before.empty());
    }
}

// ---------------------------------------------------------------------------
// Quick answers. They need the board picture of the current game, so each case
// first lets a searched turn build it and takes that turn's move back.

TEST_F(BrainTurn, SingleFiveOfTheOpponentIsBlockedWithoutSearch) {
    StartGame(15);
    // The opponent's three on row 7 is closed at 7,4 by the engine.
    SendBoard({"7,4,1", "7,5,2", "7,6,2", "7,7,2", "3,11,1", "11,3,2", "12,12,1"});
    const Turn searched = ReadTurn(brain);
    ExpectOk("TAKEBACK " + searched.move);
    brain.Send("TURN 7,8");  // four 7,5..7,8: its one five cell is 7,9
    const Turn quick = ReadTurn(brain);
    EXPECT_EQ(quick.move, "7,9");
    // No search: statistics 0; depth and time are the last search's, the
    // score the 0 that TAKEBACK left.
    EXPECT_EQ(quick.values.movesPerNode, "0.0");
    EXPECT_EQ(quick.values.speed, 0);
    EXPECT_EQ(quick.values.reached, searched.values.depth);
    EXPECT_EQ(quick.values.depth, searched.values.depth);
    EXPECT_EQ(quick.values.ms, searched.values.ms);
    EXPECT_EQ(quick.values.score, 0);
    EXPECT_EQ(quick.values.reach, 4);
}

TEST_F(BrainTurn, TwoFivesOfTheOpponentBlockTheFirstAndExpectTheLoss) {
    StartGame(15);
    SendBoard({"0,0,1", "7,5,2", "0,14,1", "7,6,2", "14,14,1", "7,7,2"});
    const Turn searched = ReadTurn(brain);
    ExpectOk("TAKEBACK " + searched.move);
    brain.Send("TURN 7,8");  // open four 7,5..7,8: fives at 7,4 and 7,9
    const Turn quick = ReadTurn(brain);
    EXPECT_EQ(quick.move, "7,4");  // the first in row-major order
    EXPECT_EQ(quick.values.movesPerNode, "0.0");
    EXPECT_EQ(quick.values.speed, 0);
    EXPECT_EQ(quick.values.depth, searched.values.depth);
    EXPECT_EQ(quick.values.reached, searched.values.depth);
    EXPECT_EQ(quick.values.ms, searched.values.ms);
    // LastScore -10,000,000 in distance form: plus the last search's depth.
    EXPECT_EQ(quick.values.score, -10000000 + searched.values.depth);
    EXPECT_EQ(quick.values.mood, ":-(");
}

TEST_F(BrainTurn, OwnFiveIsCompletedBeforeBlockingUnderBothRules) {
    for (int rule = 0; rule <= 1; ++rule) {
        StartGame(15, rule);
        // The engine's four 7,5..7,8 (closed at 7,4) and the opponent's four
        // on the diagonal 3,3..6,6 (closed at 7,7): one five cell each.
        SendBoard(
            {"7,5,1", "3,3,2", "7,6,1", "4,4,2", "7,7,1", "5,5,2", "7,8,1", "6,6,2", "7,4,2"});
        const Turn turn = ReadTurn(brain);
        EXPECT_EQ(turn.move, "7,9") << rule;
        // The first iteration's root wins at once: depth 1, WinScore + 1 shown
        // in distance form, no move searched.
        EXPECT_EQ(turn.values.depth, 1) << turn.status;
        EXPECT_EQ(turn.values.reached, 1) << turn.status;
        EXPECT_EQ(turn.values.score, 10000000) << turn.status;
        EXPECT_EQ(turn.values.movesPerNode, "0.0") << turn.status;
        EXPECT_EQ(turn.values.reach, rule ? 5 : 4) << turn.status;
        if (rule == 0) {
            // The first build of the process counts 200 ms against the search.
            EXPECT_GE(turn.values.ms, 200) << turn.status;
        }
    }
}

TEST_F(BrainTurn, WinningSearchIsFollowedByTheQuickWin) {
    StartGame(15);
    SendBoard({"7,5,1", "0,0,2", "7,6,1", "0,14,2", "7,7,1", "14,0,2"});
    const Turn open = ReadTurn(brain);
    EXPECT_EQ(open.move, "7,4");  // the first cell that makes an open four
    EXPECT_EQ(open.values.score, 10000000) << open.status;
    brain.Send("TURN 7,8");  // one end blocked: the five cell 7,3 is left
    const Turn quick = ReadTurn(brain);
    EXPECT_EQ(quick.move, "7,3");
    EXPECT_EQ(quick.values.movesPerNode, "0.0");
    EXPECT_EQ(quick.values.speed, 0);
    EXPECT_EQ(quick.values.depth, 1);
    EXPECT_EQ(quick.values.score, 10000000);
    EXPECT_EQ(quick.values.mood, ":-)");
}

TEST_F(BrainTurn, StaleWinningScoreWithNothingLeftToPlaySearchesAgain) {
    StartGame(15);
    SendBoard({"7,5,1", "0,0,2", "7,6,1", "0,14,2", "7,7,1", "14,0,2"});
    EXPECT_EQ(ReadTurn(brain).move, "7,4");
    // Both ends of the four closed at once (a BOARD list continuing the game):
    // the win the last search saw is gone.
    SendBoard({"7,3,2", "7,8,2"});
    const Turn turn = ReadTurn(brain);
    EXPECT_TRUE(turn.before.empty()) << turn.before[0];
    const std::vector<std::string> taken = {"7,3", "7,4", "7,5",  "7,6", "7,7",
                                            "7,8", "0,0", "0,14", "14,0"};
    for (const std::string& cell : taken) EXPECT_NE(turn.move, cell);
    EXPECT_NE(turn.values.movesPerNode, "0.0") << "expected a search: " << turn.status;
    EXPECT_GE(turn.values.depth, 1) << turn.status;
}

// ---------------------------------------------------------------------------
// Searched turns.

TEST_F(BrainTurn, OccupiedTurnCellAfterTheFirstTurnIsRefusedAndTheTurnStillRuns) {
    StartGame(15);
    brain.Send("BEGIN");
    EXPECT_EQ(ReadTurn(brain).move, "7,7");
    brain.Send("TURN 8,8");
    const Turn first = ReadTurn(brain);  // builds the tables
    ASSERT_NE(first.move, "7,7");
    ASSERT_NE(first.move, "8,8");
    brain.Send("TURN 7,7");
    const Turn turn = ReadTurn(brain);
    ASSERT_EQ(turn.before.size(), 1u);
    EXPECT_EQ(turn.before[0], "ERROR opponents's move [7,7]");
    EXPECT_NE(turn.move, "7,7");
    EXPECT_NE(turn.move, "8,8");
    EXPECT_NE(turn.move, first.move);
    // The record did not take the refused stone: the engine's answer is its
    // last entry.
    ExpectOk("TAKEBACK " + turn.move);
    ExpectOk("TAKEBACK " + first.move);
    ExpectOk("TAKEBACK 8,8");
}

TEST_F(BrainTurn, EndWhileThinkingAnswersTheMoveFirst) {
    StartGame(20);
    brain.Send("INFO timeout_turn 60000");
    SendBoard({"10,10,2", "10,11,1", "9,9,2"});
    EXPECT_TRUE(brain.Silent(300));  // a 60 s budget: still thinking
    const auto sent = std::chrono::steady_clock::now();
    brain.Send("END");
    const Turn turn = ReadTurn(brain, 5000);
    EXPECT_NE(turn.move, "");
    EXPECT_LT(std::chrono::steady_clock::now() - sent,
              std::chrono::milliseconds(ScaledTimeout(3000)));
    EXPECT_EQ(brain.WaitExit(), std::optional<int>(0));
}

TEST_F(BrainTurn, NewGameWhileThinkingAnswersTheMoveFirst) {
    StartGame(20);
    brain.Send("INFO timeout_turn 60000");
    SendBoard({"10,10,2", "10,11,1", "9,9,2"});
    EXPECT_TRUE(brain.Silent(300));
    brain.Send("START 15");
    const Turn turn = ReadTurn(brain, 5000);
    EXPECT_NE(turn.move, "");
    EXPECT_EQ(brain.ReadLine(), std::optional<std::string>(WelcomeLine));
    EXPECT_EQ(brain.ReadLine(), std::optional<std::string>("OK"));
    // The new game works: the empty 15 by 15 board's centre.
    brain.Send("BEGIN");
    EXPECT_EQ(ReadTurn(brain).move, "7,7");
}

TEST_F(BrainTurn, ZeroTurnTimeStillAnswersAFreeCellAtOnce) {
    StartGame(20);
    brain.Send("INFO timeout_turn 0");
    SendBoard({"10,10,2", "10,11,1", "9,9,2", "11,11,1", "8,8,2", "12,12,1", "9,10,2"});
    const auto sent = std::chrono::steady_clock::now();
    const Turn turn = ReadTurn(brain);
    EXPECT_LT(std::chrono::steady_clock::now() - sent,
              std::chrono::milliseconds(ScaledTimeout(1000)));
    EXPECT_TRUE(turn.before.empty());
    // The first iteration is cut at its first poll unless it is done by then.
    EXPECT_LE(turn.values.depth, 1) << turn.status;
    for (const char* taken : {"10,10", "10,11", "9,9", "11,11", "8,8", "12,12", "9,10"})
        EXPECT_NE(turn.move, taken);
    // A negative time_left gives a negative budget: the same.
    brain.Send("INFO timeout_turn 1000");
    brain.Send("INFO time_left -500");
    brain.Send("TURN 0,0");
    const Turn late = ReadTurn(brain);
    EXPECT_LE(late.values.depth, 1) << late.status;
}

// ---------------------------------------------------------------------------
// No free cell, and cells that only look free to the search.

TEST_F(BrainTurn, FullBoardAnswersAnErrorAndRecordsNothing) {
    StartGame(3);
    // A full 3 by 3 board from a BOARD list: the tables are built for it.
    SendBoard({"0,0,2", "0,1,1", "0,2,2", "1,0,1", "1,1,2", "1,2,1", "2,0,2", "2,1,1", "2,2,2"});
    const Turn turn = ReadTurn(brain);
    EXPECT_EQ(turn.move, "ERROR no free cell");
    EXPECT_TRUE(brain.Silent(200));
    // The record still ends with the opponent's stone.
    ExpectOk("TAKEBACK 2,2");
    // A winning-line marker on the last empty cell leaves no free cell either.
    SendBoard({"2,2,3"});
    const Turn marked = ReadTurn(brain);
    EXPECT_EQ(marked.move, "ERROR no free cell");
    EXPECT_TRUE(brain.Silent(200));
}

TEST_F(BrainTurn, LastCellOfTheBoardIsPlayed) {
    StartGame(3);
    SendBoard({"0,0,2", "0,1,1", "0,2,2", "1,0,1", "1,1,2", "1,2,1", "2,0,2", "2,1,1"});
    EXPECT_EQ(ReadTurn(brain).move, "2,2");
}

TEST_F(BrainTurn, IterationsStopAtTheNumberOfEmptyCells) {
    const struct {
        int size;
        std::vector<std::string> stones;
        int depth;
    } cases[] = {
        {3, {"0,0,2", "1,1,1", "2,2,2", "0,2,1", "2,0,2"}, 4},
        {4,
         {"0,0,2", "0,1,1", "0,2,2", "0,3,1", "1,0,2", "1,1,1", "1,2,2", "1,3,1", "2,0,2", "2,1,1",
          "3,2,2", "3,3,1", "2,3,2"},
         3},
    };
    for (const auto& c : cases) {
        StartGame(c.size);
        brain.Send("INFO timeout_turn 30000");  // time never ends these searches
        SendBoard(c.stones);
        const Turn turn = ReadTurn(brain);
        EXPECT_EQ(turn.values.depth, c.depth) << turn.status;
    }
}

TEST_F(BrainTurn, MarkerOnTheBlockingCellIsNeverAnswered) {
    StartGame(15);
    SendBoard({"7,4,1", "7,5,2", "7,6,2", "7,7,2", "3,11,1", "11,3,2", "12,12,1"});
    const Turn searched = ReadTurn(brain);
    ExpectOk("TAKEBACK " + searched.move);
    // The opponent's four and a winning-line marker on its five cell: the
    // board picture still sees 7,9 as the cell to block, but it is not free.
    SendBoard({"7,8,2", "7,9,3"});
    const Turn turn = ReadTurn(brain);
    EXPECT_TRUE(turn.before.empty()) << turn.before[0];
    EXPECT_NE(turn.move, "7,9");
    for (const char* taken : {"7,4", "7,5", "7,6", "7,7", "7,8", "3,11", "11,3", "12,12"})
        EXPECT_NE(turn.move, taken);
    // The answer was recorded as the engine's stone.
    ExpectOk("TAKEBACK " + turn.move);
}

// A winning-line cell is taken for the rest of the game, also when it came
// before the first build (whose rebuild clears the Board) and across the
// rebuild of a rule change; START and RESTART free it.
TEST_F(BrainTurn, WinningLineCellsAreNeverAnswered) {
    const std::vector<std::string> line = {"3,7,3", "4,7,3", "5,7,3", "6,7,3", "7,7,3"};
    const auto isMarker = [](const std::string& move) {
        return move == "3,7" || move == "4,7" || move == "5,7" || move == "6,7" || move == "7,7";
    };
    for (const char* budget : {"0", "50", "300"}) {
        for (const char* newGame : {"START 15", "RESTART"}) {
            brain.Send(newGame);
            brain.Send(std::string("INFO timeout_turn ") + budget);
            ASSERT_TRUE(brain.ReadLine().has_value());  // welcome
            ASSERT_EQ(brain.ReadLine(), std::optional<std::string>("OK"));
            std::vector<std::string> entries = line;
            entries.push_back("7,8,2");
            SendBoard(entries);
            Turn turn = ReadTurn(brain);
            EXPECT_FALSE(isMarker(turn.move) || turn.move == "7,8")
                << turn.move << " at " << budget << " ms";
            // The cells stay taken for the stone commands too.
            brain.Send("TURN 5,7");
            EXPECT_EQ(brain.ReadLine(), std::optional<std::string>("ERROR opponents's move [5,7]"));
            turn = ReadTurn(brain);
            EXPECT_FALSE(isMarker(turn.move)) << turn.move;
            // A rule change rebuilds the tables: the cells are still taken.
            brain.Send("INFO rule 1");
            brain.Send("TURN 0,0");
            turn = ReadTurn(brain);
            EXPECT_FALSE(isMarker(turn.move)) << turn.move << " after the rule change";
            brain.Send("INFO rule 0");
        }
    }
    // Markers alone: the centre is one of them.
    StartGame(15);
    SendBoard(line);
    const Turn turn = ReadTurn(brain);
    EXPECT_FALSE(isMarker(turn.move)) << turn.move;
    // A new game frees them.
    StartGame(15);
    brain.Send("BEGIN");
    EXPECT_EQ(ReadTurn(brain).move, "7,7");
}

// A rule change makes the board picture stale until the next rebuild: no quick
// answer may read it. Under free-style the opponent's 3,1 3,2 3,3 3,4 and 3,6
// make 3,5 a five to block; under exact five it would be an overline.
TEST_F(BrainTurn, QuickAnswersWaitForTheRebuildAfterARuleChange) {
    for (bool changeBack : {false, true}) {
        StartGame(15);
        SendBoard({"3,0,1", "3,1,2", "3,2,2", "3,3,2", "3,6,2"});
        const Turn first = ReadTurn(brain);
        ExpectOk("TAKEBACK " + first.move);
        brain.Send("INFO rule 1");
        if (changeBack) brain.Send("INFO rule 0");  // the picture is current again
        brain.Send("TURN 3,4");
        const Turn turn = ReadTurn(brain);
        if (changeBack) {
            // The quick block, with no search statistics.
            EXPECT_EQ(turn.move, "3,5");
            EXPECT_EQ(turn.values.movesPerNode, "0.0") << turn.status;
            EXPECT_EQ(turn.values.speed, 0) << turn.status;
        } else {
            // Searched under exact five, on a picture built for it.
            EXPECT_EQ(turn.values.reach, 5) << turn.status;
            EXPECT_NE(turn.values.movesPerNode, "0.0") << turn.status;
        }
    }
}

// ---------------------------------------------------------------------------
// In-process: the budget of a turn, from a turn on an empty board (which also
// leaves the tables unbuilt).

TEST(TurnBudget, SmallerOfTurnTimeAndAShareOfTheTimeLeft) {
    const struct {
        int size;
        int32_t timeoutTurn;
        int32_t timeLeft;
        int32_t budget;
    } cases[] = {
        {15, 30000, 100000, 10000},  // a tenth on 15 by 15
        {20, 30000, 100000, 12500},  // an eighth elsewhere
        {19, 30000, 100000, 12500},
        {15, 30000, 1000000000, 30000},  // the initial time_left leaves timeout_turn
        {15, 0, 100000, 0},
        {15, 1000, -25, -2},  // division truncates toward zero
        {20, 5000, 7, 0},
    };
    CapturedConsole console;
    for (const auto& c : cases) {
        BoardSize = BoardWidth = BoardHeight = c.size;
        EngineSettings.timeout_turn = c.timeoutTurn;
        EngineSettings.time_left = c.timeLeft;
        GameRecord.length = 0;
        BuiltRule = -1;
        PlayTurn();
        EXPECT_EQ(MoveBudget, c.budget) << c.size << " " << c.timeoutTurn << " " << c.timeLeft;
        EXPECT_EQ(BuiltRule, -1);
        EXPECT_EQ(GameRecord.length, 1);
    }
    EngineSettings.timeout_turn = 30000;
    EngineSettings.time_left = 1000000000;
}

// ---------------------------------------------------------------------------
// In-process: a stop during the second iteration answers the first one's move.

// A 15 by 15 middle game from the engine's own play, undecided at depths 1
// and 2, whose second iteration is some thirty times longer than the first.
const int StopPosition[][3] = {
    {7, 9, 1}, {7, 6, 2}, {6, 5, 1}, {5, 6, 2}, {4, 6, 1}, {7, 5, 2},
    {4, 5, 1}, {8, 6, 2}, {4, 7, 1}, {4, 8, 2}, {5, 7, 1}, {6, 8, 2},
    {3, 7, 1}, {2, 7, 2}, {3, 5, 1}, {6, 6, 2}, {9, 6, 1}, {6, 4, 2},
};

void SetUpStopGame() {
    BoardSize = BoardWidth = BoardHeight = 15;
    EngineSettings.ExactFive = 0;
    EngineSettings.timeout_turn = 600000;
    EngineSettings.time_left = 1000000000;
    GameRecord.length = 0;
    for (const auto& s : StopPosition)
        GameRecord.entries[GameRecord.length++] = RecordEntry{s[0], s[1], s[2]};
    BuiltRule = -1;
    StopRequest = 0;
    IterationDepth = 0;  // the watcher waits for the new turn's second iteration
}

TEST(TurnStop, StopDuringTheSecondIterationAnswersTheFirstIterationsMove) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "watches the worker's iteration depth without a lock";
#endif
    InitProcessClock();
    CapturedConsole console;

    // The first iteration's move, searched alone from the same fresh tables
    // after the one-ply scan, as the turn does (its trial stones bring the
    // cells no update had reached to their true codes, which the evaluation
    // sees).
    SetUpStopGame();
    RebuildBoard(0);
    FallbackMove(1);
    MoveBudget = 1 << 30;
    SearchStartClock = ProcessClock();
    SearchAborted = 0;
    ResetTurnCounters();
    IterationDepth = 1;
    const int32_t firstScore = PrincipalSearch(1, -RootWindow, RootWindow, 1, 0);
    ASSERT_EQ(SearchAborted, 0);
    ASSERT_LT(firstScore, WinThreshold);
    ASSERT_GT(firstScore, -WinThreshold);
    const std::string firstMove = Cell(RootMove.x, RootMove.y);
    // The second iteration alone passes several polls (one per 1024 nodes).
    const int32_t firstNodes = NodeCount;
    IterationDepth = 2;
    PrincipalSearch(2, -RootWindow, RootWindow, 1, 0);
    ASSERT_GT(NodeCount - firstNodes, 16 * 1024);

    // The watcher may be descheduled past the second iteration's end; then the
    // turn answers a deeper move. Try until a stop lands inside it.
    int landed = 0;
    for (int attempt = 0; attempt < 20 && landed == 0; ++attempt) {
        SetUpStopGame();
        CapturedLines.clear();
        std::atomic<bool> finished{false};
        std::thread worker([&finished] {
            PlayTurn();
            finished = true;
        });
        // An atomic read of the worker's plain global (libc++ 14 has no std::atomic_ref).
        while (__atomic_load_n(&IterationDepth, __ATOMIC_SEQ_CST) < 2 && !finished)
            std::this_thread::yield();
        StopRequest = 1;
        worker.join();
        ASSERT_EQ(CapturedLines.size(), 2u);
        auto status = ParseStatus(CapturedLines[0]);
        ASSERT_TRUE(status);
        if (status->depth != 1) continue;
        ++landed;
        EXPECT_EQ(CapturedLines[1], firstMove);
        EXPECT_EQ(status->score, firstScore);
        EXPECT_EQ(status->reached - status->depth, -MinThreatRemaining);
    }
    EXPECT_EQ(landed, 1) << "no stop landed inside the second iteration";
}

}  // namespace
}  // namespace tarvo

// In-process tests of the front end: keyword matching, the number parsers, line
// reading over a hooked console, the command replies with the state they leave,
// the game record and its self-checks, and the worker handshake driven by test
// turns that think until they are told to stop.
#include "protocol/protocol.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "board/board.h"
#include "platform/platform.h"
#include "protocol/game_record.h"
#include "search/turn.h"
#include "tests/support/engine_reset.h"
#include "tests/support/reply_forms.h"

namespace tarvo {
namespace {

using Lines = std::vector<std::string>;

// ---- hooked console ----

std::mutex CaptureMutex;
Lines Captured;
std::string Input;
size_t InputPosition = 0;

int HookedInput() {
    if (InputPosition >= Input.size()) return -1;
    return static_cast<unsigned char>(Input[InputPosition++]);
}

void HookedOutput(const char* text, size_t length) {
    std::lock_guard<std::mutex> lock(CaptureMutex);
    Captured.emplace_back(text, length);
}

Lines TakeOutput() {
    std::lock_guard<std::mutex> lock(CaptureMutex);
    Lines lines;
    lines.swap(Captured);
    return lines;
}

// ---- test turns ----

// The first cell in row-major order that neither the record nor the Board holds.
void AnswerFirstFree() {
    for (int x = 0; x < BoardSize; ++x)
        for (int y = 0; y < BoardSize; ++y) {
            bool taken = Board[x][y] != 0;
            for (int i = 0; i < GameRecord.length; ++i)
                taken = taken || (GameRecord.entries[i].x == x && GameRecord.entries[i].y == y);
            if (!taken) {
                AnswerMove(x, y);
                return;
            }
        }
}

void QuickTurn() {
    AnswerFirstFree();
}

std::atomic<int> TurnsStarted{0};
std::atomic<bool> TurnRunning{false};

// Thinks until StopRequest is set, then writes a status line and its move, as
// the real turn does when it is stopped.
void SpinTurn() {
    TurnRunning.store(true);
    TurnsStarted.fetch_add(1);
    while (StopRequest.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    SendLine("MESSAGE stopped");
    AnswerFirstFree();
    TurnRunning.store(false);
}

bool WaitUntil(const std::atomic<int>& counter, int value) {
    for (int i = 0; i < 10000; ++i) {
        if (counter.load() >= value) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

class Protocol : public ::testing::Test {
protected:
    void SetUp() override {
        StartWorker();
        StopThinking();
        SetConsoleHooks(HookedInput, HookedOutput);
        TurnHook.store(QuickTurn);
        TakeOutput();
        Input.clear();
        InputPosition = 0;
        ResetEngineToStartup(30000);
        TurnsStarted = 0;
    }
    void TearDown() override {
        StopThinking();
        TurnHook.store(PlayTurn);
        SetConsoleHooks(nullptr, nullptr);
    }

    // Feeds the lines (LF-ended) to the command loop, runs it to the end of the
    // input or END, waits for the worker and returns every line written.
    Lines Run(const Lines& lines, int* status = nullptr) {
        Input.clear();
        for (const std::string& line : lines) Input += line + "\n";
        InputPosition = 0;
        int result = RunCommandLoop();
        if (status) *status = result;
        StopThinking();
        return TakeOutput();
    }

    // What the turn driver's rebuild does: tables built, board replayed.
    void BuildForCurrentGame() { RebuildBoard(EngineSettings.ExactFive); }
};

// ---- keywords and parsers ----

TEST(ProtocolParse, MatchKeywordMatchesPrefixesIgnoringCase) {
    struct Case {
        const char* keyword;
        const char* line;
        const char* rest;  // nullptr: no match
    } cases[] = {
        {"turn", "TURN 10,10", "10,10"},  {"turn", "TURN10,10", "10,10"},
        {"turn", "turning", "ing"},       {"turn", "TuRn \t\v\f\r 1,2 ", "1,2 "},
        {"turn", "TUR", nullptr},         {"turn", "", nullptr},
        {"turn", " TURN 1,1", nullptr},   {"start", "START", ""},
        {"about", "ABOUT   ", ""},        {"end", "\xc5nd", nullptr},
        {"end", "\x80\xff\xfe", nullptr}, {"rectstart", "RECTSTART 5,5", "5,5"},
    };
    for (const Case& c : cases) {
        const char* rest = MatchKeyword(c.keyword, c.line);
        if (!c.rest) {
            EXPECT_EQ(rest, nullptr) << c.keyword << " / " << c.line;
        } else {
            ASSERT_NE(rest, nullptr) << c.keyword << " / " << c.line;
            EXPECT_STREQ(rest, c.rest) << c.keyword << " / " << c.line;
        }
    }
}

TEST(ProtocolParse, IntegersSaturateBeyond32Bits) {
    struct Case {
        std::string text;
        bool read;
        int32_t value;
        size_t restOffset;
    } cases[] = {
        {"0", true, 0, 1},
        {"  +17x", true, 17, 5},
        {"-5,", true, -5, 2},
        {"2147483647", true, INT32_MAX, 10},
        {"2147483648", true, INT32_MAX, 10},
        {"-2147483648", true, INT32_MIN, 11},
        {"-2147483649", true, INT32_MIN, 11},
        {"4294967311", true, INT32_MAX, 10},  // 2^32 + 15 must not wrap to 15
        {std::string(5000, '9') + ",", true, INT32_MAX, 5000},
        {"-", false, 0, 0},
        {"+ 1", false, 0, 0},
        {"", false, 0, 0},
        {"x1", false, 0, 0},
    };
    for (const Case& c : cases) {
        int32_t value = 12345;
        const char* rest = ParseInteger(c.text.c_str(), value);
        if (!c.read) {
            EXPECT_EQ(rest, nullptr) << c.text;
            continue;
        }
        ASSERT_NE(rest, nullptr) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
        EXPECT_EQ(rest - c.text.c_str(), static_cast<ptrdiff_t>(c.restOffset)) << c.text;
    }
}

TEST(ProtocolParse, ParseMoveTakesPairsWithinTheBounds) {
    BoardWidth = BoardHeight = 15;
    struct Case {
        const char* text;
        bool ok;
        int x, y;
    } cases[] = {
        {"3,4", true, 3, 4},
        {"3, 4", true, 3, 4},
        {" 3,\t4", true, 3, 4},
        {"14,14", true, 14, 14},
        {"0,0xyz", true, 0, 0},
        {"+1,+2", true, 1, 2},
        {"3 ,4", false, 0, 0},
        {"-1,0", false, 0, 0},
        {"15,0", false, 0, 0},
        {"0,15", false, 0, 0},
        {"3;4", false, 0, 0},
        {"3,", false, 0, 0},
        {"", false, 0, 0},
        {"4294967296,0", false, 0, 0},
        {"0,4294967297", false, 0, 0},
        {"-4294967295,1", false, 0, 0},
    };
    for (const Case& c : cases) {
        int x = -7, y = -7;
        EXPECT_EQ(ParseMove(c.text, x, y), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(x, c.x) << c.text;
            EXPECT_EQ(y, c.y) << c.text;
        } else {
            EXPECT_EQ(x, -7) << c.text;  // a refused pair leaves its outputs alone
        }
    }
    BoardWidth = BoardHeight = 0;
    int x, y;
    EXPECT_FALSE(ParseMove("0,0", x, y));  // no size: no cell is on the board
}

TEST(ProtocolParse, ParseBoardEntryGivesWhoZeroForNoEntry) {
    BoardWidth = BoardHeight = 15;
    struct Case {
        const char* text;
        int who;
    } cases[] = {
        {"7,8,1", 1},
        {"7,8,2", 2},
        {"7, 8, 3", 3},
        {"7,8,4", 4},
        {"7,8,-1", -1},
        {"7,8,0", 0},
        {"7,8", 0},
        {"7 ,8,1", 0},
        {"15,0,1", 0},
        {"0,-1,1", 0},
        {"done", 0},
        {"", 0},
        {"7,8,4294967297", INT32_MAX},  // a who beyond 32 bits is no side, never 1
    };
    for (const Case& c : cases) {
        int x = 0, y = 0, who = 99;
        ParseBoardEntry(c.text, x, y, who);
        EXPECT_EQ(who, c.who) << c.text;
        if (c.who != 0) {
            EXPECT_EQ(x, 7);
            EXPECT_EQ(y, 8);
        }
    }
}

// ---- line reading ----

TEST_F(Protocol, ReadCommandLineCutsLinesAndStripsLineEnds) {
    const std::string megabyte(1 << 20, 'z');
    Input =
        "START 15\r\n"
        "TURN 1,1\n"
        "\r\n"
        "\n"
        "a\r\r\n" +
        std::string(300, 'x') + "\n" + "ABOUT" + megabyte + "\n" + std::string("AB\0OUT\n", 7) +
        std::string("\0junk\n", 6) + "\x01\xff\r\n" + "tail";
    InputPosition = 0;
    Lines expected = {"START 15",
                      "TURN 1,1",
                      "",
                      "",
                      "a\r",
                      std::string(255, 'x'),
                      "ABOUT" + std::string(250, 'z'),
                      "AB",
                      "",
                      "\x01\xff"};
    char line[LineBufferSize];
    for (const std::string& want : expected) {
        ASSERT_TRUE(ReadCommandLine(line));
        EXPECT_EQ(std::string(line), want);
    }
    // A last line without its newline is not a command: the input has ended.
    EXPECT_FALSE(ReadCommandLine(line));
    EXPECT_FALSE(ReadCommandLine(line));
}

// ---- commands and the state they leave ----

TEST_F(Protocol, StartAndRectstartRequestSizes) {
    struct Step {
        const char* line;
        Lines replies;
        int width;  // BoardWidth afterwards
        int size;   // BoardSize afterwards
    } steps[] = {
        {"start 15", {WelcomeLine, "OK"}, 15, 15},
        {"START12", {WelcomeLine, "OK"}, 12, 12},
        {"STARTX", {WelcomeLine, "OK"}, 12, 12},
        {"START 20 20", {WelcomeLine, "OK"}, 20, 20},
        {"START 20,20", {WelcomeLine, "OK"}, 20, 20},
        {"START 9", {WelcomeLine, "OK"}, 9, 9},
        {"START 21", {"ERROR size of the board"}, 9, 9},
        {"START 20 15", {"ERROR size of the board"}, 9, 9},
        {"START -9", {"ERROR size of the board"}, 9, 9},
        {"START 4294967305", {"ERROR size of the board"}, 9, 9},
        {"RECTSTART 20,15", {"ERROR size of the board"}, 9, 9},
        {"RECTSTART 20", {"ERROR bad RECTSTART parameters"}, 9, 9},
        {"RECTSTART 20 15", {"ERROR bad RECTSTART parameters"}, 9, 9},
        {"RECTSTART x,5", {"ERROR bad RECTSTART parameters"}, 9, 9},
        {"RECTSTART 7 ,  7", {WelcomeLine, "OK"}, 7, 7},
        {"START 0", {WelcomeLine, "OK", WelcomeLine, "OK"}, 20, 20},
        {"RECTSTART 0,5", {WelcomeLine, "OK", WelcomeLine, "OK"}, 20, 20},
        {"START 1", {WelcomeLine, "OK"}, 1, 1},
    };
    for (const Step& step : steps) {
        GameRecord.length = 3;
        BuiltRule = 0;
        bool accepted = step.replies.back() == "OK";
        EXPECT_TRUE(DispatchCommand(step.line));
        EXPECT_EQ(TakeOutput(), step.replies) << step.line;
        EXPECT_EQ(BoardWidth, step.width) << step.line;
        EXPECT_EQ(BoardHeight, step.width) << step.line;
        EXPECT_EQ(BoardSize, step.size) << step.line;
        // A refused size leaves the game in progress alone.
        EXPECT_EQ(GameRecord.length, accepted ? 0 : 3) << step.line;
        EXPECT_EQ(BuiltRule, accepted ? -1 : 0) << step.line;
    }
}

TEST_F(Protocol, FirstCommandsWithoutSizeStartTheDefaultGame) {
    struct Case {
        const char* line;
        Lines replies;
    } cases[] = {
        {"START", {WelcomeLine, "OK", WelcomeLine, "OK"}},
        {"RESTART", {WelcomeLine, "OK", WelcomeLine, "OK"}},
        {"BEGIN", {WelcomeLine, "OK", "0,0"}},
        {"TURN 19,19", {WelcomeLine, "OK", "0,0"}},
        {"PLAY 3,4", {WelcomeLine, "OK", "3,4"}},
        {"TAKEBACK 3,4", {WelcomeLine, "OK", "ERROR bad coordinates"}},
        {"TURN 20,0", {WelcomeLine, "OK", "ERROR bad coordinates"}},
        {"START -3", {"ERROR size of the board"}},
        {"START 21", {"ERROR size of the board"}},
    };
    for (const Case& c : cases) {
        BoardWidth = BoardHeight = BoardSize = 0;
        GameRecord.length = 0;
        Lines lines = Run({c.line});
        EXPECT_EQ(lines, c.replies) << c.line;
        bool refused = c.replies.size() == 1;
        EXPECT_EQ(BoardWidth, refused ? 0 : 20) << c.line;  // a refused size keeps "none yet"
    }
}

TEST_F(Protocol, InfoSetsOneFieldAndNeverReplies) {
    Lines lines = Run({"INFO timeout_turn 1234", "INFO time_left -50", "INFO max_memory 367001600",
                       "INFO timeout_match 99999999999", "INFO game_type 3", "INFO rule 3",
                       "INFO folder C:\\tmp dir\\x", "INFO color 1", "INFO", "info TIMEOUT_MATCH"});
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(EngineSettings.timeout_turn, 1234);
    EXPECT_EQ(EngineSettings.time_left, -50);
    EXPECT_EQ(EngineSettings.ExactFive, 1);

    struct Case {
        const char* line;
        const std::atomic<int32_t>* field;
        int32_t value;
    } cases[] = {
        {"INFO timeout_turn", &EngineSettings.timeout_turn, 0},
        {"INFO timeout_turn 77ms", &EngineSettings.timeout_turn, 77},
        {"INFO timeout_turnabc", &EngineSettings.timeout_turn, 0},
        {"INFO time_left 2147483647", &EngineSettings.time_left, INT32_MAX},
        {"INFO time_left 99999999999", &EngineSettings.time_left, INT32_MAX},
        {"INFO time_left -99999999999", &EngineSettings.time_left, INT32_MIN},
        {"INFO  time_left 5", &EngineSettings.time_left, 5},
        {"INFO rule 4", &EngineSettings.ExactFive, 0},
        {"INFO rule 1", &EngineSettings.ExactFive, 1},
        {"INFO rule 2", &EngineSettings.ExactFive, 0},
        {"INFO rule -1", &EngineSettings.ExactFive, 1},
        {"INFO rule", &EngineSettings.ExactFive, 0},
        {"INFO rule 99999999999", &EngineSettings.ExactFive, 1},  // saturates to 2^31 - 1
        {"INFO rule 3", &EngineSettings.ExactFive, 1},
        // Keys the engine does not use change none of those it does.
        {"INFO game_type -4", &EngineSettings.ExactFive, 1},
        {"INFO timeout_match 8", &EngineSettings.timeout_turn, 0},
        {"INFO max_memory 7", &EngineSettings.timeout_turn, 0},
        {"INFO folder 9", &EngineSettings.time_left, 5},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(DispatchCommand(c.line));
        EXPECT_EQ(c.field->load(), c.value) << c.line;
    }
    EXPECT_TRUE(TakeOutput().empty());
    // INFO changes no game and starts none.
    EXPECT_EQ(BoardWidth, 0);
}

TEST_F(Protocol, UnknownLinesAndAbout) {
    Lines lines =
        Run({"", " TURN 1,1", "xyzzy", "\x01\x02\xff", "DONE", "1,1,1", "ABOUT", "about me"});
    EXPECT_EQ(lines,
              (Lines{"UNKNOWN command", "UNKNOWN command", "UNKNOWN command", "UNKNOWN command",
                     "UNKNOWN command", "UNKNOWN command", AboutLine, AboutLine}));
    EXPECT_EQ(BoardWidth, 0);  // none of them starts a game
}

TEST_F(Protocol, EndStopsTheLoopAndIgnoresWhatFollows) {
    int status = -1;
    Lines lines = Run({"START 15", "END", "ABOUT"}, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(lines, (Lines{WelcomeLine, "OK"}));
    EXPECT_EQ(InputPosition, std::string("START 15\nEND\n").size());
}

// ---- BOARD lists ----

TEST_F(Protocol, BoardListRecordsEntriesUntilDone) {
    Lines lines = Run({"START 15", "BOARD", "7,7,1", "7,8,2", "6,6,3", "DoNe"});
    EXPECT_EQ(lines, (Lines{WelcomeLine, "OK", "0,0"}));
    ASSERT_EQ(GameRecord.length, 3);
    EXPECT_TRUE(IsWinningCell(6, 6));  // taken for the rest of the game
    lines = Run({"RESTART", "BOARD", "done"});
    EXPECT_EQ(lines, (Lines{WelcomeLine, "OK", "0,0"}));
    // After the RESTART only the engine's answer to the empty list is recorded,
    // and the winning-line cell of the last game is free again.
    ASSERT_EQ(GameRecord.length, 1);
    EXPECT_FALSE(IsWinningCell(6, 6));
    EXPECT_EQ(WinningCellCount, 0);
}

TEST_F(Protocol, BoardListEndedByAnythingButDone) {
    const char* enders[] = {"10,10,0", "10,10,4", "10,10,-1", "15,15,1", "x", "", "done ", "DONE!"};
    for (const char* ender : enders) {
        GameRecord.length = 0;
        Lines lines = Run({"START 15", "BOARD", "7,7,2", ender, "RESTART", "10,10,1"});
        EXPECT_EQ(lines, (Lines{WelcomeLine, "OK", "ERROR x,y,who or DONE expected after BOARD",
                                "0,0", WelcomeLine, "OK", "UNKNOWN command"}))
            << ender;
    }
}

TEST_F(Protocol, EndOfInputInsideABoardListEndsAtOnce) {
    TurnHook.store(SpinTurn);
    int status = -1;
    Lines lines = Run({"START 15", "BOARD", "1,1,1", "2,2,2"}, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(lines, (Lines{WelcomeLine, "OK"}));
    EXPECT_EQ(TurnsStarted.load(), 0);  // no turn was started
}

// ---- the record and its self-checks before the first build ----

TEST_F(Protocol, RepeatedCellsAreRefusedBeforeTheFirstBuild) {
    Lines lines = Run({"START 15", "BOARD", "7,7,1", "7,7,2", "7,7,1", "8,8,2", "7,7,3", "done",
                       "TURN 8,8", "PLAY 7,7"});
    // The Board does not hold this game's stones yet: the record refuses the
    // marker on 7,7 as it refuses the stones.
    EXPECT_EQ(lines, (Lines{WelcomeLine, "OK", "ERROR opponents's move [7,7]",
                            "ERROR my move [7,7]", "ERROR winning move [7,7]", "0,0",
                            "ERROR opponents's move [8,8]", "0,1", "ERROR my move [7,7]", "7,7"}));
    ASSERT_EQ(GameRecord.length, 4);
    const RecordEntry want[] = {{7, 7, 1}, {8, 8, 2}, {0, 0, 1}, {0, 1, 1}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(GameRecord.entries[i].x, want[i].x);
        EXPECT_EQ(GameRecord.entries[i].y, want[i].y);
        EXPECT_EQ(GameRecord.entries[i].side, want[i].side);
    }
}

TEST_F(Protocol, WinningLineCellsAreTakenBeforeTheFirstBuild) {
    // The stale Board of an earlier game holds stones and markers the new one
    // does not have; the new game's own cells decide.
    Board[2][2] = 1;
    Board[3][3] = 3;
    Lines lines =
        Run({"START 15", "BOARD", "6,6,3", "6,6,2", "6,6,1", "6,6,3", "2,2,3", "3,3,2", "done"});
    EXPECT_EQ(lines, (Lines{WelcomeLine, "OK", "ERROR opponents's move [6,6]",
                            "ERROR my move [6,6]", "ERROR winning move [6,6]", "0,0"}));
    EXPECT_EQ(WinningCellCount, 2);
    EXPECT_TRUE(IsWinningCell(2, 2));
    ASSERT_EQ(GameRecord.length, 2);
    EXPECT_EQ(GameRecord.entries[0].x, 3);
}

TEST_F(Protocol, RecordNeverOutgrowsTheBoard) {
    for (int size : {3, 20}) {
        Lines input = {"START " + std::to_string(size), "BOARD"};
        for (int x = 0; x < size; ++x)
            for (int y = 0; y < size; ++y)
                input.push_back(std::to_string(x) + "," + std::to_string(y) + ",2");
        input.push_back("0,0,1");
        input.push_back("done");
        input.push_back("PLAY 1,1");
        Lines lines = Run(input);
        // The turn finds no free cell and answers nothing.
        EXPECT_EQ(lines,
                  (Lines{WelcomeLine, "OK", "ERROR my move [0,0]", "ERROR my move [1,1]", "1,1"}));
        EXPECT_EQ(GameRecord.length, size * size);
    }
    // Directly, with the record full at 400.
    BoardWidth = BoardHeight = BoardSize = 20;
    GameRecord.length = MaxRecordLength;
    for (int i = 0; i < MaxRecordLength; ++i)
        GameRecord.entries[i] = {20, 20, 1};  // cells no stone can share
    RecordOpponentStone(5, 5);
    EXPECT_EQ(TakeOutput(), Lines{"ERROR opponents's move [5,5]"});
    EXPECT_EQ(GameRecord.length, MaxRecordLength);
}

TEST_F(Protocol, TakebackTakesOnlyTheLastStone) {
    Lines lines =
        Run({"START 15", "PLAY 5,5", "TAKEBACK 5,5", "TAKEBACK 5,5", "TURN 3,3", "TAKEBACK 3,3",
             "TAKEBACK 0,0", "TAKEBACK 3,3", "TAKEBACK 3,3", "TAKEBACK 15,0", "TAKEBACK 1 ,1"});
    EXPECT_EQ(lines, (Lines{WelcomeLine, "OK", "5,5", "OK", "ERROR bad coordinates", "0,0",
                            "ERROR bad coordinates", "OK", "OK", "ERROR bad coordinates",
                            "ERROR bad coordinates", "ERROR bad coordinates"}));
    EXPECT_EQ(GameRecord.length, 0);
}

TEST_F(Protocol, TakebackClearsLastScoreOnlyWhenItSucceeds) {
    Run({"START 15", "PLAY 5,5"});
    LastScore = 77;
    DispatchCommand("TAKEBACK 6,6");
    EXPECT_EQ(LastScore, 77);
    DispatchCommand("TAKEBACK 5,5");
    EXPECT_EQ(LastScore, 0);
    EXPECT_EQ(TakeOutput(), (Lines{"ERROR bad coordinates", "OK"}));
}

TEST_F(Protocol, StartKeepsLastScoreRestartClearsIt) {
    Run({"START 15"});
    LastScore = 9;
    DispatchCommand("START 15");
    EXPECT_EQ(LastScore, 9);
    DispatchCommand("RESTART");
    EXPECT_EQ(LastScore, 0);
}

// ---- the record once the tables are built ----

TEST_F(Protocol, StoneCommandsKeepTheBuiltBoardCurrent) {
    Run({"START 15", "BOARD", "7,7,1", "7,8,2", "done"});  // the quick turn answers 0,0
    BuildForCurrentGame();
    EXPECT_EQ(Board[7][7], 1);
    EXPECT_EQ(Board[0][0], 1);
    Lines lines =
        Run({"TURN 7,8", "PLAY 0,0", "TURN 9,9", "BOARD", "3,3,3", "3,3,3", "7,7,3", "done"});
    EXPECT_EQ(lines, (Lines{"ERROR opponents's move [7,8]", "0,1", "ERROR my move [0,0]", "0,0",
                            "0,2", "ERROR winning move [3,3]", "ERROR winning move [7,7]", "0,3"}));
    EXPECT_EQ(Board[9][9], 2);
    EXPECT_EQ(Board[0][1], 1);
    EXPECT_EQ(Board[0][3], 1);
    EXPECT_EQ(Board[3][3], 3);
    // The record and the built board agree stone by stone.
    int stones = 0;
    for (int x = 0; x < 15; ++x)
        for (int y = 0; y < 15; ++y) stones += Board[x][y] == 1 || Board[x][y] == 2;
    EXPECT_EQ(stones, GameRecord.length);
    for (int i = 0; i < GameRecord.length; ++i)
        EXPECT_EQ(Board[GameRecord.entries[i].x][GameRecord.entries[i].y],
                  GameRecord.entries[i].side);
}

TEST_F(Protocol, TakebackOnTheBuiltBoard) {
    Run({"START 15", "BOARD", "7,7,2", "done"});  // quick turn: 0,0
    BuildForCurrentGame();
    Lines lines = Run({"TAKEBACK 7,7", "TAKEBACK 0,0", "TAKEBACK 0,0", "BOARD", "4,4,3", "done",
                       "TAKEBACK 4,4", "TAKEBACK 0,0", "TAKEBACK 7,7", "TAKEBACK 7,7"});
    EXPECT_EQ(lines, (Lines{"ERROR bad coordinates", "OK", "ERROR bad coordinates", "0,0",
                            "ERROR bad coordinates", "OK", "OK", "ERROR bad coordinates"}));
    EXPECT_EQ(GameRecord.length, 0);
    EXPECT_EQ(Board[0][0], 0);
    EXPECT_EQ(Board[7][7], 0);
    EXPECT_EQ(Board[4][4], 3);  // a marker cell is never taken back

    // A record whose last stone the board does not hold is refused, not emptied blindly.
    GameRecord.entries[0] = {2, 2, 1};
    GameRecord.length = 1;
    EXPECT_EQ(TakeBack(2, 2), 2);
    EXPECT_EQ(GameRecord.length, 1);
}

TEST_F(Protocol, NewGameAfterABuiltOneChecksItsOwnRecord) {
    Run({"START 15", "BOARD", "5,5,2", "done"});  // quick turn: 0,0
    BuildForCurrentGame();
    // The Board still shows the old game: the new one is checked against its record.
    Lines lines = Run({"START 15", "PLAY 5,5", "TAKEBACK 5,5", "BOARD", "0,0,2", "0,0,1", "done"});
    EXPECT_EQ(lines, (Lines{WelcomeLine, "OK", "5,5", "OK", "ERROR my move [0,0]", "0,1"}));
    ASSERT_EQ(GameRecord.length, 2);
    EXPECT_EQ(GameRecord.entries[0].x, 0);
    EXPECT_EQ(GameRecord.entries[0].side, 2);
}

// ---- the worker handshake ----

TEST_F(Protocol, AboutAndInfoAreAnsweredWhileTheWorkerThinks) {
    TurnHook.store(SpinTurn);
    Run({"START 15"});
    EXPECT_TRUE(DispatchCommand("BEGIN"));
    ASSERT_TRUE(WaitUntil(TurnsStarted, 1));
    EXPECT_TRUE(DispatchCommand("ABOUT"));
    EXPECT_TRUE(DispatchCommand("INFO timeout_turn 55"));
    EXPECT_TRUE(DispatchCommand("INFO rule 1"));
    EXPECT_TRUE(DispatchCommand("RECTSTART 5"));
    EXPECT_TRUE(DispatchCommand("hello"));
    EXPECT_TRUE(TurnRunning.load());
    EXPECT_EQ(EngineSettings.timeout_turn, 55);
    EXPECT_EQ(EngineSettings.ExactFive, 1);
    EXPECT_EQ(TakeOutput(),
              (Lines{AboutLine, "ERROR bad RECTSTART parameters", "UNKNOWN command"}));
    EXPECT_EQ(StopRequest.load(), 0);
    // END stops the turn, which still writes its lines before the loop ends.
    EXPECT_FALSE(DispatchCommand("END"));
    EXPECT_FALSE(TurnRunning.load());
    EXPECT_EQ(TakeOutput(), (Lines{"MESSAGE stopped", "0,0"}));
}

TEST_F(Protocol, TurnWhileThinkingStopsTheTurnFirst) {
    TurnHook.store(SpinTurn);
    Run({"START 15"});
    DispatchCommand("BEGIN");
    ASSERT_TRUE(WaitUntil(TurnsStarted, 1));
    DispatchCommand("TURN 0,0");  // the running turn answers 0,0 first: the TURN's cell is taken
    ASSERT_TRUE(WaitUntil(TurnsStarted, 2));
    EXPECT_EQ(TakeOutput(), (Lines{"MESSAGE stopped", "0,0", "ERROR opponents's move [0,0]"}));
    DispatchCommand("TURN 5,5");
    ASSERT_TRUE(WaitUntil(TurnsStarted, 3));
    EXPECT_EQ(TakeOutput(), (Lines{"MESSAGE stopped", "0,1"}));
    // Every command that changes the game waits for the turn's move first.
    for (const char* command : {"PLAY 9,9", "TAKEBACK 9,9", "RESTART", "START 15",
                                "RECTSTART 15,15", "BOARD", "TURN 99,99", "END"}) {
        int started = TurnsStarted.load();
        DispatchCommand("BEGIN");
        ASSERT_TRUE(WaitUntil(TurnsStarted, started + 1));
        TakeOutput();
        Input = "done\n";
        InputPosition = 0;
        DispatchCommand(command);
        Lines lines = TakeOutput();
        ASSERT_GE(lines.size(), 2u) << command;
        EXPECT_EQ(lines[0], "MESSAGE stopped") << command;
    }
}

TEST_F(Protocol, EndOfInputWhileThinkingEndsTheLoopAtOnce) {
    TurnHook.store(SpinTurn);
    Input = "START 15\nBEGIN\n";
    InputPosition = 0;
    EXPECT_EQ(RunCommandLoop(), 0);
    ASSERT_TRUE(WaitUntil(TurnsStarted, 1));
    EXPECT_TRUE(TurnRunning.load());  // the loop did not wait for the turn
    StopThinking();
    EXPECT_EQ(TakeOutput(), (Lines{WelcomeLine, "OK", "MESSAGE stopped", "0,0"}));
}

// The status line and the move are one unit to a manager: the worker writes
// them in one output batch, and a line of another thread waits for its end.
// This sink notes whether each line came inside a batch, and keeps the worker
// inside its status line for 20 ms after telling the main thread to answer.
std::atomic<bool> StatusLineWritten{false};
Lines OutsideBatch;

void SlowStatusOutput(const char* text, size_t length) {
    HookedOutput(text, length);
    const std::string line(text, length);
    if (!InOutputBatch()) OutsideBatch.push_back(line);  // under the console lock
    if (line.rfind("MESSAGE 0 |", 0) != 0) return;
    StatusLineWritten.store(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

TEST_F(Protocol, NoReplyFallsBetweenTheStatusLineAndTheMove) {
    TurnHook.store(PlayTurn);  // the real turn: the centre of an empty board
    Run({"START 15"});
    SetConsoleHooks(HookedInput, SlowStatusOutput);
    for (int round = 0; round < 6; ++round) {
        const bool about = round % 2 == 0;
        StatusLineWritten = false;
        DispatchCommand("RESTART");
        TakeOutput();
        OutsideBatch.clear();
        DispatchCommand("BEGIN");
        for (int i = 0; i < 100000 && !StatusLineWritten.load(); ++i)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        ASSERT_TRUE(StatusLineWritten.load());
        DispatchCommand(about ? "ABOUT" : "hello");
        StopThinking();
        const Lines lines = TakeOutput();
        ASSERT_EQ(lines.size(), 3u) << round;
        EXPECT_EQ(lines[0].rfind("MESSAGE 0 |", 0), 0u) << lines[0];
        EXPECT_EQ(lines[1], "7,7") << round;
        EXPECT_EQ(lines[2], about ? AboutLine : "UNKNOWN command") << round;
        // Only the main thread's reply came outside a batch.
        EXPECT_EQ(OutsideBatch, Lines{lines[2]}) << round;
    }
}

// The batch itself: another thread's line waits until the batch is closed,
// however long the batch takes.
TEST(OutputBatch, KeepsOtherThreadsLinesOut) {
    SetConsoleHooks(HookedInput, HookedOutput);
    TakeOutput();
    std::atomic<bool> opened{false};
    std::thread batch([&] {
        BeginOutputBatch();
        SendLine("first");
        opened.store(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        SendLine("second");
        EndOutputBatch();
    });
    while (!opened.load()) std::this_thread::yield();
    SendLine("other");
    batch.join();
    EXPECT_EQ(TakeOutput(), (Lines{"first", "second", "other"}));
    EXPECT_FALSE(InOutputBatch());
    SetConsoleHooks(nullptr, nullptr);
}

TEST_F(Protocol, LinesFromBothThreadsStayWhole) {
    // The worker's lines and the main thread's replies interleave only line by line.
    TurnHook.store(SpinTurn);
    Run({"START 15"});
    for (int i = 0; i < 20; ++i) {
        DispatchCommand("BEGIN");
        for (int j = 0; j < 5; ++j) DispatchCommand("ABOUT");
        DispatchCommand("RESTART");
    }
    for (const std::string& line : TakeOutput())
        EXPECT_TRUE(line == AboutLine || line == "MESSAGE stopped" || line == "0,0" ||
                    line == WelcomeLine || line == "OK")
            << line;
}

}  // namespace
}  // namespace tarvo

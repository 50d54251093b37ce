// The manager and the game controller against the scripted fake brain (slow,
// crashing, garbage, illegal, refused TAKEBACK) and against the real
// pbrain-tarvo: forfeits with their reasons, the protocol lines the brains
// receive (read back from the fake brain's log), takeback and its RESTART plus
// BOARD fallback, swapping sides, and whole games to their end.
#include "controller.h"

#include <gtest/gtest.h>
#include <httplib.h>  // on Windows, winsock2.h first

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
#include <tuple>

#include "manager/tests/fake_brain.h"
#include "support.h"

namespace webboard {
namespace {

using nlohmann::json;
using test::Scaled;
using test::WaitFor;

using manager::fake::Fake;
using manager::fake::Gone;
using manager::fake::GoneSoon;
using manager::fake::Log;
using manager::fake::ReadPid;

// Reads the state's game-over flag. It serves as a predicate for WaitFor and as a plain check on a
// state already in hand; the tests check the flag again after the wait, so a wait that ended
// without it shows up as a failure.
bool Over(const json& s) {
    return s["over"].get<bool>();
}
// Builds a predicate that holds once at least n moves are recorded and no brain is thinking. After
// the person's first move the record has one stone and the brain is at work, so Moves(2) waits for
// the reply. The count is a lower bound, so tests that need an exact number check it afterwards. n
// is captured by value because the predicate outlives this call.
std::function<bool(const json&)> Moves(size_t n) {
    return [n](const json& s) { return s["moves"].size() >= n && s["thinking"].is_null(); };
}

// Every way a brain loses, against a person who opens at 7,7.
TEST(Controller, BrainForfeits) {
    // args are the fake brain's switches; reason is a part of the forfeit text, not the whole of
    // it.
    struct Case {
        std::vector<std::string> args;
        const char* reason;
    };
    // The turn is 300 ms, but a 700 ms reply still counts (the next test), so the late case needs
    // a delay as long as 2600 ms. The illegal reply is the person's own cell: 7,7 counted from
    // zero is column h, row 8.
    const Case cases[] = {
        {{"--slow", "1", "2600"}, "no move within 300 ms"},
        {{"--crash", "1"}, "exited with status 3"},
#ifdef _WIN32
        {{"--abort", "1"}, "exited with status 3"},  // abort() in Windows' C runtime
#else
        {{"--abort", "1"}, "crashed (signal 6)"},
#endif
        {{"--garbage", "1"}, "wrote \"bogus reply\" where a move was expected"},
        {{"--illegal", "1"}, "illegal move h8 (occupied)"},
        {{"--refuse-start"}, "answered START"},
    };
    // Each case gets its own controller, so no brain process or forfeit carries over. c.reason is
    // added to the checks to tell which case failed.
    for (const Case& c : cases) {
        // The options are the first brain's command, the second brain's command and the list of
        // openings. With a person playing, the first command supplies the brain.
        Controller controller({Fake(c.args), {}, {}});
        ASSERT_EQ(controller.NewGame(15, 0, 300, "black", std::nullopt).status, 200);
        ASSERT_EQ(controller.Move(7, 7).status, 200);
        json s = WaitFor(controller, Over);
        ASSERT_TRUE(s["over"].get<bool>()) << c.reason;
        EXPECT_EQ(s["result"]["reason"], "forfeit") << c.reason;
        // The person has Black, so the brain that forfeits is White and the win goes to Black.
        EXPECT_EQ(s["result"]["winner"], Black) << c.reason;
        const std::string text = s["result"]["text"];
        // rfind with position 0 tests for a prefix: it returns 0 if the text starts so and npos
        // otherwise.
        EXPECT_EQ(text.rfind("White forfeits: ", 0), 0u) << text;
        EXPECT_NE(text.find(c.reason), std::string::npos) << text;
        // The record stays and can be saved; the game takes no more moves.
        EXPECT_EQ(s["moves"].size(), 1u);
        EXPECT_EQ(controller.Save("moves"), "7,7\n");
        EXPECT_EQ(controller.Move(8, 8).status, 409);
    }
}

// A reply after 700 ms on a 300 ms turn is late by the nominal limit but is still accepted, so the
// limit has a tolerance on top. Together with the 2600 ms case above this brackets where a forfeit
// begins.
TEST(Controller, SlowWithinToleranceIsNotLate) {
    Controller controller({Fake({"--slow", "1", "700"}), {}, {}});
    ASSERT_EQ(controller.NewGame(15, 0, 300, "black", std::nullopt).status, 200);
    ASSERT_EQ(controller.Move(7, 7).status, 200);
    json s = WaitFor(controller, Moves(2));
    EXPECT_FALSE(s["over"].get<bool>()) << s.dump();
    ASSERT_EQ(s["moves"].size(), 2u);
    // The recorded time has to include the brain's delay of 700 ms; 50 ms are left for differences
    // between the two clocks' readings.
    EXPECT_GE(s["moves"][1]["ms"].get<int>(), 650);
}

// The brain answers its first move and dies on its second, so the forfeit comes in a game already
// under way. The new game has to start another process, whose own count begins at one again: its
// reply to 7,7 arrives although the command still says to crash at move 2.
TEST(Controller, NewGameAfterForfeitStartsFreshBrain) {
    Log log;
    Controller controller({Fake({"--crash", "2", "--log", log.path}), {}, {}});
    ASSERT_EQ(controller.NewGame(15, 0, 500, "black", std::nullopt).status, 200);
    ASSERT_EQ(controller.Move(7, 7).status, 200);
    WaitFor(controller, Moves(2));
    ASSERT_EQ(controller.Move(8, 8).status, 200);
    json s = WaitFor(controller, Over);
    ASSERT_TRUE(s["over"].get<bool>());
    ASSERT_EQ(controller.NewGame(15, 0, 500, "black", std::nullopt).status, 200);
    ASSERT_EQ(controller.Move(7, 7).status, 200);
    s = WaitFor(controller, Moves(2));
    EXPECT_FALSE(s["over"].get<bool>());
    EXPECT_EQ(s["moves"].size(), 2u);
    // Both processes write to the same log, so two START lines mean two processes, one for each
    // game.
    EXPECT_EQ(log.Count("START 15"), 2u);
    // The person opens, so neither brain is asked to begin, and the new one has no earlier
    // position to be told: it gets 7,7 by TURN.
    EXPECT_EQ(log.Count("BEGIN") + log.Count("BOARD"), 0u);
}

// An undo with the person to move removes two stones, the brain's reply and the person's move
// before it, and the same brain process goes on with the game. The log shows what the brain was
// told, the state shows what the page sees.
TEST(Controller, TakebackAcceptedThenTurnGoesOn) {
    Log log;
    Controller controller({Fake({"--log", log.path}), {}, {}});
    ASSERT_EQ(controller.NewGame(15, 0, 500, "black", std::nullopt).status, 200);
    ASSERT_EQ(controller.Move(7, 7).status, 200);
    WaitFor(controller, Moves(2));
    ASSERT_EQ(controller.Move(8, 8).status, 200);
    WaitFor(controller, Moves(4));
    ASSERT_EQ(controller.Undo().status, 200);
    // The state is read right after Undo returns: the record is already cut from four moves to
    // two, whether or not the brain has been told yet.
    json s = controller.State();
    EXPECT_EQ(s["moves"].size(), 2u);
    EXPECT_EQ(s["toMove"], Black);
    // The takebacks happen on the controller thread; wait until they are in the log.
    for (int i = 0; i < 100 && log.Count("TAKEBACK") < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(controller.Move(9, 9).status, 200);
    s = WaitFor(controller, Moves(4));
    EXPECT_FALSE(s["over"].get<bool>());
    const std::vector<std::string> lines = log.Lines();
    std::vector<std::string> requests;
    // Keeps just the requests that change the brain's position. START, INFO and the like would
    // make the list depend on times and settings; RESTART and BOARD are kept so that an unwanted
    // fallback would show up as an extra entry.
    for (const std::string& l : lines)
        if (l.rfind("TURN", 0) == 0 || l.rfind("TAKEBACK", 0) == 0 || l.rfind("BOARD", 0) == 0 ||
            l.rfind("RESTART", 0) == 0)
            requests.push_back(l);
    // Stones come off last first: the brain's 1,0, then the person's 8,8. The fake brain takes
    // free cells in row order, so its replies were 0,0 and 1,0.
    const std::vector<std::string> expected = {"TURN 7,7", "TURN 8,8", "TAKEBACK 1,0",
                                               "TAKEBACK 8,8", "TURN 9,9"};
    EXPECT_EQ(requests, expected);
    EXPECT_EQ(s["moves"][3]["x"], 1);  // the fake brain's first free cell again
    // Two undos of two stones each take the record from 4 to 2 to 0. The third finds no move of
    // the person's and is refused with 409.
    EXPECT_EQ(controller.Undo().status, 200);
    EXPECT_EQ(controller.Undo().status, 200);
    EXPECT_EQ(controller.State()["moves"].size(), 0u);
    EXPECT_EQ(controller.Undo().status, 409) << "nothing left of the person's to take back";
}

// Two moves each, an undo, the notice it leaves, and the person's 9,9 with
// the brain's answer: the state then.
json UndoAndPlayOn(Controller& controller, const std::string& notice) {
    // EXPECT is used throughout since the ASSERT macros return without a value and cannot stand in
    // a function that returns the state.
    EXPECT_EQ(controller.NewGame(15, 0, 500, "black", std::nullopt).status, 200);
    EXPECT_EQ(controller.Move(7, 7).status, 200);
    WaitFor(controller, Moves(2));
    EXPECT_EQ(controller.Move(8, 8).status, 200);
    WaitFor(controller, Moves(4));
    EXPECT_EQ(controller.Undo().status, 200);
    // The brain's refusal arrives after Undo has returned, so the notice is waited for. Playing
    // 9,9 only after that keeps the order fixed: the fallback is chosen first, then the next move
    // is sent.
    json s = WaitFor(controller,
                     [](const json& st) { return !st["message"].get<std::string>().empty(); });
    EXPECT_NE(s["message"].get<std::string>().find(notice), std::string::npos) << s.dump();
    EXPECT_EQ(controller.Move(9, 9).status, 200);
    // Two stones are left after the undo; the person's 9,9 and the brain's reply make four again.
    s = WaitFor(controller, Moves(4));
    EXPECT_FALSE(s["over"].get<bool>()) << s.dump();
    EXPECT_EQ(s["moves"].size(), 4u);
    return s;
}

// After one refused TAKEBACK the second one is not sent. The brain is emptied by RESTART and, when
// its next move is due, gets the whole position with the person's new stone in it, so no TURN is
// sent for 9,9.
TEST(Controller, RefusedTakebackFallsBackToRestartAndBoard) {
    Log log;
    Controller controller({Fake({"--refuse-takeback", "--log", log.path}), {}, {}});
    UndoAndPlayOn(controller, "RESTART");
    const std::vector<std::string> lines = log.Lines();
    // Lines before the first TAKEBACK belong to ordinary play and are left out of the comparison.
    auto at = std::find(lines.begin(), lines.end(), "TAKEBACK 1,0");
    ASSERT_NE(at, lines.end());
    const std::vector<std::string> tail(at, lines.end());
    // These are prefixes, so the time_left entry matches whatever number follows. In a BOARD line
    // the last field is 1 for the stones of the brain that reads it and 2 for its opponent's: 7,7
    // and 9,9 are the person's, 0,0 is the brain's.
    const std::vector<std::string> expected = {
        "TAKEBACK 1,0", "RESTART", "INFO time_left " + std::string(""), "BOARD", "7,7,2", "0,0,1",
        "9,9,2",        "DONE"};
    // The sizes must agree before the loop, which indexes both lists by the same i.
    ASSERT_EQ(tail.size(), expected.size());
    for (size_t i = 0; i < tail.size(); ++i)
        EXPECT_EQ(tail[i].rfind(expected[i], 0), 0u) << tail[i];
    // The game goes on by TURN after the BOARD.
    ASSERT_EQ(controller.Move(10, 10).status, 200);
    json s = WaitFor(controller, Moves(6));
    EXPECT_EQ(s["moves"].size(), 6u);
    EXPECT_EQ(log.Lines().back().rfind("TURN 10,10", 0), 0u);
}

// A brain that refuses TAKEBACK and RESTART is replaced: a fresh process gets
// the position by BOARD at its next move.
TEST(Controller, RefusedTakebackAndRestartStartAFreshBrain) {
    // Both ways of correcting the running process are closed here, so a second process has to take
    // over; both write to this log.
    Log log;
    Controller controller(
        {Fake({"--refuse-takeback", "--refuse-restart", "--log", log.path}), {}, {}});
    UndoAndPlayOn(controller, "afresh");
    // One START for the refused process and one for its replacement. The replacement starts empty,
    // so a single BOARD gives it the position.
    EXPECT_EQ(log.Count("START 15"), 2u);
    EXPECT_EQ(log.Count("BOARD"), 1u);
}

// The brain holds the game it played: RESTART empties it before the BOARD.
TEST(Controller, SwapHandsTheBrainTheOtherSideByRestartAndBoard) {
    // With two stones on the board Black is to move. After the swap Black is the brain's, so it
    // moves at once and the third stone comes without any action of the person's.
    Log log;
    Controller controller({Fake({"--log", log.path}), {}, {}});
    ASSERT_EQ(controller.NewGame(15, 0, 500, "black", std::nullopt).status, 200);
    ASSERT_EQ(controller.Move(7, 7).status, 200);
    WaitFor(controller, Moves(2));
    ASSERT_EQ(controller.Swap().status, 200);
    json s = WaitFor(controller, Moves(3));
    EXPECT_EQ(s["human"], White);
    EXPECT_EQ(s["mode"], "white");
    ASSERT_EQ(s["moves"].size(), 3u);
    EXPECT_EQ(s["moves"][2]["side"], Black);
    const std::vector<std::string> lines = log.Lines();
    auto at = std::find(lines.begin(), lines.end(), "RESTART");
    ASSERT_NE(at, lines.end());
    const std::vector<std::string> board(at, lines.end());
    // From RESTART to the end of the log there are exactly six lines; a TURN or a second BOARD
    // would make it more.
    ASSERT_EQ(board.size(), 6u);
    EXPECT_EQ(board[1].rfind("INFO time_left ", 0), 0u);
    // The owners are turned round: 7,7 was the person's and is now the brain's own stone (1), and
    // the brain's earlier 0,0 counts as the opponent's (2). board[1] is put in as it was read,
    // since its number varies and its prefix is checked above.
    const std::vector<std::string> expected = {"RESTART", board[1], "BOARD",
                                               "7,7,1",   "0,0,2",  "DONE"};
    EXPECT_EQ(board, expected);
}

// The winning five is 0,0 to 0,4, placed at moves 1, 7, 13, 19 and 25. The test takes the finished
// game through the rules code a second time, then checks that a new game sends both watched brains
// their END.
TEST(Controller, WatchTwoFakeBrainsToAFullBoardAndNewGameEndsThem) {
    Log black, white;
    Controller controller({Fake({"--log", black.path}), Fake({"--log", white.path}), {}});
    // Both take the first free cell in row order: on 6x6 every row reads
    // BWBWBW, so Black's first column is a five at move 25.
    ASSERT_EQ(controller.NewGame(6, 0, 200, "watch", std::nullopt).status, 200);
    json s = WaitFor(controller, Over);
    ASSERT_TRUE(s["over"].get<bool>());
    EXPECT_EQ(s["human"], 0);
    EXPECT_EQ(s["brains"].size(), 2u);
    // The moves are replayed from an empty board, so the result in the state is compared with one
    // worked out separately instead of with numbers written here.
    manager::Replay replay;
    {
        std::vector<Move> moves;
        for (const json& m : s["moves"]) moves.push_back({m["x"], m["y"], m["side"], 0});
        replay = manager::ReplayMoves(6, 0, moves);
    }
    ASSERT_EQ(replay.error, "");
    ASSERT_TRUE(replay.outcome);
    EXPECT_EQ(s["result"]["winner"], replay.outcome->winner);
    EXPECT_EQ(s["result"]["reason"], replay.outcome->reason);
    EXPECT_EQ(s["result"]["line"].size(), replay.outcome->line.size());
    // Black had BEGIN, White its first TURN; time_left counted down on each.
    EXPECT_EQ(black.Count("BEGIN"), 1u);
    EXPECT_EQ(white.Count("BEGIN"), 0u);
    // Collects the clock values Black was sent, in order; 15 is the length of "INFO time_left ".
    // Black has 13 of the 25 moves, so there are enough values for the comparison to mean
    // something.
    std::vector<int> left;
    for (const std::string& l : black.Lines())
        if (l.rfind("INFO time_left ", 0) == 0) left.push_back(std::stoi(l.substr(15)));
    ASSERT_GE(left.size(), 3u);
    for (size_t i = 1; i < left.size(); ++i) EXPECT_LE(left[i], left[i - 1]);
    // The game is over and no side is a person's, so there is neither a turn to play nor a move to
    // take back.
    EXPECT_EQ(controller.Move(0, 0).status, 409);
    EXPECT_EQ(controller.Undo().status, 409);
    ASSERT_EQ(controller.NewGame(15, 0, 200, "black", std::nullopt).status, 200);
    // The old brains end after NewGame has returned, so their END is waited for, up to 3 s.
    for (int i = 0; i < 150 && (black.Count("END") == 0 || white.Count("END") == 0); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The new game's brain writes to a log too, but it is still in its game and has had no END, so
    // one per log is exact.
    EXPECT_EQ(black.Count("END"), 1u);
    EXPECT_EQ(white.Count("END"), 1u);
}

// The person's move is on the board and the reply is 1200 ms away, so the undo has one stone to
// take back, not two. The turn of 5000 ms keeps the delay from being a forfeit.
TEST(Controller, UndoWhileTheBrainThinksTakesBackThePersonsMove) {
    Controller controller({Fake({"--slow", "1", "1200"}), {}, {}});
    ASSERT_EQ(controller.NewGame(15, 0, 5000, "black", std::nullopt).status, 200);
    ASSERT_EQ(controller.Move(7, 7).status, 200);
    // Makes sure the undo meets a brain at work and not one still starting.
    WaitFor(controller, [](const json& s) { return !s["thinking"].is_null(); });
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(controller.Undo().status, 200);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500))
        << "the call waits on no brain";
    json s = controller.State();
    EXPECT_EQ(s["moves"].size(), 0u);
    // A fresh brain answers the next move (the slow one was killed).
    ASSERT_EQ(controller.Move(7, 7).status, 200);
    // The new process has the same switches and again needs 1200 ms for its first move, hence the
    // long wait. A finished game ends the wait too, so a forfeit shows at once with its state.
    s = WaitFor(
        controller,
        [](const json& st) { return st["moves"].size() == 2 || st["over"].get<bool>(); }, 6000);
    EXPECT_EQ(s["moves"].size(), 2u) << s.dump();
}

// Refusals come in two kinds: 400 for a request wrong in itself (a size, a rule, a cell off the
// board or taken) and 409 for one that does not fit the game at this moment. Opening cells are
// offsets from the centre.
TEST(Controller, RefusedOperations) {
    Controller controller({Fake({}), {}, {{{0, 0}, {1, 0}, {0, 1}}, {{0, 0}, {9, 9}}}});
    EXPECT_EQ(controller.NewGame(4, 0, 500, "black", std::nullopt).status, 400);
    EXPECT_EQ(controller.NewGame(21, 0, 500, "black", std::nullopt).status, 400);
    EXPECT_EQ(controller.NewGame(15, 2, 500, "black", std::nullopt).status, 400);
    EXPECT_EQ(controller.NewGame(15, 0, 99, "black", std::nullopt).status, 400);
    EXPECT_EQ(controller.NewGame(15, 0, 500, "red", std::nullopt).status, 400);
    // Two openings are given, numbered 0 and 1, so 2 is past the end. Opening 1 fails on its
    // cells: the centre of a 15 board is 7,7 and 9,9 from there is 16,16.
    EXPECT_EQ(controller.NewGame(15, 0, 500, "black", 2).status, 400);
    EXPECT_EQ(controller.NewGame(15, 0, 500, "black", 1).status, 400)
        << "9,9 off the centre is off a 15 board";
    ASSERT_EQ(controller.NewGame(15, 0, 500, "white", 0).status, 200);
    json s = controller.State();
    // Opening 0 puts stones on 7,7, 8,7 and 7,8, Black first, so three stones leave White, the
    // person, to move.
    EXPECT_EQ(s["moves"].size(), 3u);
    EXPECT_EQ(s["moves"][1]["x"], 8);
    EXPECT_EQ(s["toMove"], White);
    EXPECT_EQ(controller.Undo().status, 409) << "opening stones stay";
    EXPECT_EQ(controller.Move(7, 7).status, 400);
    EXPECT_EQ(controller.Move(15, 0).status, 400);
    EXPECT_EQ(controller.Move(-1, 0).status, 400);
    // None of the refused moves left a stone: the three of the opening are still the whole record.
    EXPECT_EQ(controller.State()["moves"].size(), 3u);
    ASSERT_EQ(controller.Move(3, 3).status, 200);
    EXPECT_EQ(controller.Move(4, 4).status, 409) << "not the person's turn";
    WaitFor(controller, Moves(5));
    EXPECT_EQ(controller.Load("psq", "nonsense").status, 400);
    EXPECT_EQ(controller.Load("sgf", "(;)").status, 400);
    // A load that fails leaves the running game in place, with its five moves.
    EXPECT_EQ(controller.State()["moves"].size(), 5u);
}

// The match clock: each brain's time used comes off the time_left it gets,
// and Continue (a new start from a position) gives the full clock again.
TEST(Controller, ContinueGivesTheFullMatchClockAgain) {
    Log log;
    Controller controller({Fake({"--slow", "1", "400", "--log", log.path}), {}, {}});
    // The brain takes 400 ms for its first move, well inside the 1000 ms turn, so it spends a
    // known part of its match clock without being late.
    ASSERT_EQ(controller.NewGame(7, 0, 1000, "black", std::nullopt).status, 200);
    const int full = MatchMs(7, 1000);
    // Reads the log anew at each call and gives the time_left values in the order they were sent,
    // one for each move asked of the brain so far.
    auto timeLeft = [&] {
        std::vector<int> values;
        for (const std::string& l : log.Lines())
            if (l.rfind("INFO time_left ", 0) == 0) values.push_back(std::stoi(l.substr(15)));
        return values;
    };
    ASSERT_EQ(controller.Move(3, 3).status, 200);
    WaitFor(controller, Moves(2));
    ASSERT_EQ(controller.Move(4, 4).status, 200);
    WaitFor(controller, Moves(4));
    std::vector<int> before = timeLeft();
    ASSERT_EQ(before.size(), 2u);
    EXPECT_EQ(before[0], full);
    EXPECT_LE(before[1], full - 400) << "the first move's 400 ms are used";
    // Four stones are down and Black is to move, so Continue leaves the turn with the person and
    // the next time_left is sent after 5,5.
    ASSERT_EQ(controller.Continue("black", 1000).status, 200);
    ASSERT_EQ(controller.Move(5, 5).status, 200);
    WaitFor(controller, Moves(6));
    std::vector<int> after = timeLeft();
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[2], full) << "Continue starts the clock afresh";
}

// A psq record counts cells from one and the state counts from zero, so 5,5 in the file is 4,4 in
// the game. After a load the game is paused until Continue says who plays which side.
TEST(Controller, LoadThenContinue) {
    Log log;
    Controller controller({Fake({"--log", log.path}), {}, {}});
    ASSERT_EQ(
        controller.Load("psq", "Piskvorky 10x10, 11:11, 0\n5,5,10\n6,6,20\n7,5,30\n-1\n").status,
        200);
    json s = controller.State();
    EXPECT_EQ(s["size"], 10);
    EXPECT_TRUE(s["paused"].get<bool>());
    EXPECT_EQ(s["moves"].size(), 3u);
    EXPECT_EQ(s["moves"][2]["ms"], 30);
    EXPECT_EQ(controller.Move(1, 1).status, 409) << "a loaded game is continued first";
    // With three stones White is to move, and the person chose Black, so Continue itself sets the
    // brain to work.
    ASSERT_EQ(controller.Continue("black", 400).status, 200);
    s = WaitFor(controller, Moves(4));
    ASSERT_EQ(s["moves"].size(), 4u);
    EXPECT_EQ(s["moves"][3]["side"], White);
    EXPECT_FALSE(s["paused"].get<bool>());
    const std::vector<std::string> lines = log.Lines();
    auto at = std::find(lines.begin(), lines.end(), "BOARD");
    ASSERT_NE(at, lines.end());
    const std::vector<std::string> board(at, lines.end());
    // The whole loaded position goes out in one BOARD, with the person's Black stones as 2 and the
    // brain's White stone as 1.
    const std::vector<std::string> expected = {"BOARD", "4,4,2", "5,5,1", "6,4,2", "DONE"};
    EXPECT_EQ(board, expected);
    // Saving goes back to counting from one: the brain's 0,0 becomes 1,1. The loaded times are
    // kept, and the new move's time is taken from the state because it varies.
    EXPECT_EQ(controller.Save("psq"),
              "Piskvorky 10x10, 11:11, 0\r\n5,5,10\r\n6,6,20\r\n7,5,30\r\n1,1," +
                  std::to_string(s["moves"][3]["ms"].get<int>()) + "\r\n");
    // A finished record loads as over and cannot be continued.
    ASSERT_EQ(controller.Load("moves", "0,0\n0,1\n1,0\n1,1\n2,0\n2,1\n3,0\n3,1\n4,0\n").status,
              200);
    s = controller.State();
    EXPECT_TRUE(s["over"].get<bool>());
    EXPECT_EQ(s["result"]["winner"], Black);
    EXPECT_EQ(s["result"]["line"].size(), 5u);
    EXPECT_EQ(controller.Continue("watch", 400).status, 409);
}

// The person makes six in a row at the seventh stone while the fake brain
// fills row 0 from the left (2,0 taken by the person, so its five is 3..7,0 at
// its seventh stone): free-style ends the game on the six, exact five plays on
// until the brain's exact five.
TEST(Controller, OverlineUnderBothRules) {
    // 3,5 is left for last on purpose: the person then has 0..2 and 4..5 in row 5, and this stone
    // joins them to six at once, so no exact five appears on the way.
    const int person[7][2] = {{2, 0}, {0, 5}, {1, 5}, {2, 5}, {4, 5}, {5, 5}, {3, 5}};
    for (int rule : {0, 1}) {
        Controller controller({Fake({}), {}, {}});
        ASSERT_EQ(controller.NewGame(15, rule, 500, "black", std::nullopt).status, 200);
        json s;
        for (int i = 0; i < 7; ++i) {
            ASSERT_EQ(controller.Move(person[i][0], person[i][1]).status, 200)
                << "rule " << rule << " move " << i;
            // After move i there are 2i + 2 stones once the brain has replied: 2 for i = 0, 14 for
            // i = 6. The free-style game stops at 13, so a finished game must end the wait as
            // well.
            s = WaitFor(controller, [i](const json& st) {
                return st["over"].get<bool>() ||
                       (st["moves"].size() >= 2u * i + 2 && st["thinking"].is_null());
            });
        }
        ASSERT_TRUE(s["over"].get<bool>()) << rule;
        if (rule == 0) {
            EXPECT_EQ(s["moves"].size(), 13u);
            EXPECT_EQ(s["result"]["winner"], Black);
            EXPECT_EQ(s["result"]["line"].size(), 6u);
        } else {
            // The six at move 13 does not count under exact five, so the brain still gets its
            // seventh stone, 7,0, which completes 3..7 in row 0.
            EXPECT_EQ(s["moves"].size(), 14u);
            EXPECT_EQ(s["result"]["winner"], White);
            EXPECT_EQ(s["result"]["line"], json::parse("[[3,0],[4,0],[5,0],[6,0],[7,0]]"));
        }
        EXPECT_EQ(s["result"]["reason"], "five");
    }
}

// A brain that leaves a child in its process group: the child ends with the
// brain's game (END, then the group is killed) and with the controller.
TEST(Controller, ABrainsChildEndsWithIt) {
    // The log serves here just as a temporary file, into which the brain's children write their
    // process ids.
    Log pids;
    manager::fake::pid_t first = 0, second = 0;
    {
        // The inner block ends the controller before the last check, which is about the child of
        // the game still running then.
        Controller controller({Fake({"--child", pids.path}), {}, {}});
        ASSERT_EQ(controller.NewGame(15, 0, 500, "black", std::nullopt).status, 200);
        ASSERT_EQ(controller.Move(7, 7).status, 200);
        EXPECT_EQ(WaitFor(controller, Moves(2))["moves"].size(), 2u);
        first = ReadPid(pids.path, 0);
        ASSERT_GT(first, 0);
        // The child must be seen alive during the game, or finding it gone later would prove
        // nothing.
        EXPECT_FALSE(Gone(first));
        ASSERT_EQ(controller.NewGame(15, 0, 500, "black", std::nullopt).status, 200);
        ASSERT_EQ(controller.Move(7, 7).status, 200);
        EXPECT_EQ(WaitFor(controller, Moves(2))["moves"].size(), 2u);
        second = ReadPid(pids.path, first);
        ASSERT_GT(second, 0);
        // Checked while the controller still lives, so it is the new game that ended the first
        // child and not the controller's end.
        EXPECT_TRUE(GoneSoon(first)) << "the first game's brain left its child running";
    }
    EXPECT_TRUE(GoneSoon(second)) << "the controller's end left the brain's child running";
}

// A 10 MB status line before a legal move: the line is skipped, the move counts.
TEST(Controller, LongStatusLineIsSkippedWhole) {
    // 10485760 is 10 times 1024 times 1024 bytes, written before the brain's first move.
    Controller controller({Fake({"--long", "1", "10485760"}), {}, {}});
    ASSERT_EQ(controller.NewGame(15, 0, 2000, "black", std::nullopt).status, 200);
    ASSERT_EQ(controller.Move(7, 7).status, 200);
    // Waits for either outcome, so a forfeit is reported at once with its result instead of after
    // the full timeout.
    json s = WaitFor(controller, [](const json& st) { return Over(st) || Moves(2)(st); });
    EXPECT_FALSE(Over(s)) << s["result"].dump();
    ASSERT_EQ(s["moves"].size(), 2u);
    EXPECT_EQ(s["engine"].size(), 1u) << "the status line after the long one is read";
}

// A brain command that cannot run says so, and why.
TEST(Controller, ABrainThatCannotRunIsNamed) {
    Log plain;  // a file without execute permission
    const std::pair<std::string, std::string> cases[] = {
        {"/nonexistent/pbrain-x",
         "White forfeits: the brain cannot run /nonexistent/pbrain-x: not found"},
#ifdef _WIN32
        {plain.path, "White forfeits: the brain cannot run " + plain.path + ": not an executable"},
#else
        {plain.path, "White forfeits: the brain cannot run " + plain.path + ": permission denied"},
#endif
    };
    // The text is compared whole: it has to name the command as given and the system's reason.
    for (const auto& [command, text] : cases) {
        Controller controller({{command}, {}, {}});
        ASSERT_EQ(controller.NewGame(15, 0, 500, "black", std::nullopt).status, 200);
        // The brains start with the game: the forfeit may come before the move.
        const int status = controller.Move(7, 7).status;
        EXPECT_TRUE(status == 200 || status == 409) << status;
        json s = WaitFor(controller, Over);
        ASSERT_TRUE(Over(s)) << command;
        EXPECT_EQ(s["result"]["text"], text);
    }
}

// Who plays which side: the person is "you", a brain goes by its ABOUT name,
// or by its file name when ABOUT goes unanswered.
TEST(Controller, PlayersByNameAndSide) {
    // The two commands differ in how they answer ABOUT, so the names tell which brain sits on
    // which side.
    Controller controller({Fake({}), Fake({"--no-about"}), {}});
    // Puts both players in one string, Black first, so a single comparison covers kind and name of
    // each side.
    auto players = [](const json& s) {
        return s["players"]["black"]["kind"].get<std::string>() + " " +
               s["players"]["black"]["name"].get<std::string>() + ", " +
               s["players"]["white"]["kind"].get<std::string>() + " " +
               s["players"]["white"]["name"].get<std::string>();
    };
    ASSERT_EQ(controller.NewGame(15, 0, 500, "black", std::nullopt).status, 200);
    ASSERT_EQ(controller.Move(7, 7).status, 200);
    EXPECT_EQ(players(WaitFor(controller, Moves(2))), "person you, brain fake");
    ASSERT_EQ(controller.Swap().status, 200);
    EXPECT_EQ(players(WaitFor(controller, Moves(3))), "brain fake, person you");
    // In a watched game the first command plays Black and the second White. The second gives no
    // ABOUT name, so its file name stands in.
    ASSERT_EQ(controller.NewGame(6, 0, 200, "watch", std::nullopt).status, 200);
    const std::string file = std::filesystem::path(TARVO_FAKE_BRAIN_PATH).filename().string();
    EXPECT_EQ(players(WaitFor(controller, Moves(3))), "brain fake, brain " + file);
}

#ifdef TARVO_BRAIN_PATH
TEST(RealBrain, WatchAShortGameToTheEnd) {
    Controller controller({{TARVO_BRAIN_PATH}, {}, {}});
    ASSERT_EQ(controller.NewGame(7, 0, Scaled(100), "watch", std::nullopt).status, 200);
    json s = WaitFor(controller, Over, Scaled(20000));
    ASSERT_TRUE(s["over"].get<bool>()) << s.dump();
    // Any regular end will do, since the course of a real game is not fixed; the replay below
    // confirms the winner.
    EXPECT_NE(s["result"]["reason"], "forfeit") << s["result"]["text"];
    std::vector<Move> moves;
    for (const json& m : s["moves"]) moves.push_back({m["x"], m["y"], m["side"], 0});
    manager::Replay replay = manager::ReplayMoves(7, 0, moves);
    ASSERT_EQ(replay.error, "");
    ASSERT_TRUE(replay.outcome);
    EXPECT_EQ(s["result"]["winner"], replay.outcome->winner);
    // Every searched move came with a status line.
    EXPECT_GE(s["engine"].size(), moves.size() / 2);
    // score is from the side of the brain that moved, blackScore from Black's, so the sign is
    // turned for White's moves.
    for (const json& e : s["engine"]) {
        const int score = e["score"];
        EXPECT_EQ(e["blackScore"].get<int>(), e["side"] == Black ? score : -score);
    }
}

TEST(RealBrain, PersonMovesUndoAndSwap) {
    Controller controller({{TARVO_BRAIN_PATH}, {}, {}});
    ASSERT_EQ(controller.NewGame(15, 1, Scaled(200), "black", std::nullopt).status, 200);
    ASSERT_EQ(controller.Move(7, 7).status, 200);
    json s = WaitFor(controller, Moves(2));
    ASSERT_EQ(s["moves"].size(), 2u);
    ASSERT_EQ(controller.Move(3, 3).status, 200);
    s = WaitFor(controller, Moves(4));
    ASSERT_EQ(s["moves"].size(), 4u);
    ASSERT_EQ(controller.Undo().status, 200);
    ASSERT_EQ(controller.Move(11, 11).status, 200);
    s = WaitFor(controller, Moves(4));
    ASSERT_EQ(s["moves"].size(), 4u);
    // Each fallback from a refused TAKEBACK leaves a notice in message, so an empty one shows that
    // the brain accepted.
    EXPECT_TRUE(s["message"].get<std::string>().empty())
        << "the real brain takes back: " << s["message"];
    // After four stones Black is to move and is now the brain's, so a fifth stone follows without
    // the person.
    ASSERT_EQ(controller.Swap().status, 200);
    s = WaitFor(controller, Moves(5));
    ASSERT_EQ(s["moves"].size(), 5u);
    EXPECT_FALSE(s["over"].get<bool>()) << s.dump();
}

// The real brain behind a tee that keeps a copy of everything it writes: after
// a swap, an undo, a load and a continuation it never answers ERROR (a BOARD
// added to a game it still held), and the board is named by its ABOUT.
TEST(RealBrain, NoErrorAfterSwapUndoLoadOrContinue) {
#ifdef _WIN32
    GTEST_SKIP() << "the copy of the brain's output is made by a POSIX shell's tee";
#endif
    Log out;
    // The shell takes the brain's path as $0 and the copy's path as $1, so neither is read as
    // shell text. tee appends, because several brain processes write to the same copy in turn.
    const std::vector<std::string> teed = {"/bin/sh", "-c", "\"$0\" | tee -a \"$1\"",
                                           TARVO_BRAIN_PATH, out.path};
    Controller controller({teed, {}, {}});
    // Finds the first free cell in row order. The rows need no upper bound: it is called with
    // seven stones on the board, and row 0 alone has 15 cells.
    auto free = [](const json& s) {
        for (int y = 0;; ++y)
            for (int x = 0; x < 15; ++x) {
                bool taken = false;
                for (const json& m : s["moves"]) taken = taken || (m["x"] == x && m["y"] == y);
                if (!taken) return std::pair<int, int>(x, y);
            }
    };
    // Plays one move and waits for the total of then stones. A failed ASSERT leaves the lambda,
    // not the test around it.
    auto play = [&](int x, int y, size_t then) {
        ASSERT_EQ(controller.Move(x, y).status, 200) << x << "," << y;
        json s = WaitFor(controller, Moves(then), Scaled(10000));
        ASSERT_EQ(s["moves"].size(), then) << s.dump();
        ASSERT_FALSE(Over(s)) << s["result"].dump();
    };
    const int turn = Scaled(300);
    ASSERT_EQ(controller.NewGame(15, 0, turn, "black", std::nullopt).status, 200);
    play(7, 7, 2);
    play(9, 9, 4);
    play(5, 9, 6);
    EXPECT_EQ(controller.State()["players"]["white"]["name"], "Tarvo");
    // Six stones are down, so the swap gives the brain the turn and it makes the seventh.
    ASSERT_EQ(controller.Swap().status, 200);  // the brain plays Black now
    json s = WaitFor(controller, Moves(7), Scaled(10000));
    ASSERT_EQ(s["moves"].size(), 7u);
    EXPECT_EQ(s["players"]["black"]["name"], "Tarvo");
    auto [x, y] = free(s);
    play(x, y, 9);
    ASSERT_EQ(controller.Undo().status, 200);
    s = WaitFor(controller, [](const json& st) { return st["moves"].size() == 7; });
    std::tie(x, y) = free(s);
    play(x == 0 ? 14 : x, 14, 9);
    // The record goes out and comes back through the psq format with its nine stones, which makes
    // White, the brain, next to move after Continue.
    ASSERT_EQ(controller.Load("psq", controller.Save("psq")).status, 200);
    ASSERT_EQ(controller.Continue("black", turn).status, 200);  // the brain plays White
    s = WaitFor(controller, Moves(10), Scaled(10000));
    ASSERT_EQ(s["moves"].size(), 10u) << s.dump();
    // Keeps the first four moves. Black is then to move and belongs to the brain, so five stones
    // are expected.
    ASSERT_EQ(controller.Continue("white", turn, 4).status, 200);  // the brain plays Black
    s = WaitFor(controller, Moves(5), Scaled(10000));
    ASSERT_EQ(s["moves"].size(), 5u) << s.dump();
    ASSERT_EQ(controller.Swap().status, 200);  // the brain plays White
    s = WaitFor(controller, Moves(6), Scaled(10000));
    ASSERT_EQ(s["moves"].size(), 6u) << s.dump();
    std::ifstream in(out.path);
    std::string line, errors;
    size_t lines = 0;
    while (std::getline(in, line)) {
        ++lines;
        if (line.rfind("ERROR", 0) == 0) errors += line + "\n";
    }
    // A good number of lines shows that the copy was really made; with an empty file the check for
    // errors would pass without testing anything.
    EXPECT_GT(lines, 10u);
    EXPECT_EQ(errors, "");
}
#endif

}  // namespace
}  // namespace webboard

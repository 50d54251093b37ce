// The real brain driven through pipes, as a manager drives it: tables of input
// lines and the replies that must come back, with both line ends, then the exit
// status. Only the protocol's behaviour is checked: which move the engine
// chooses is its own business, so a move is matched as any legal cell, except
// the centre of an empty board. The status MESSAGE line that a searching turn
// writes before its move is skipped.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/brain_client.h"
#include "tests/support/reply_forms.h"

namespace tarvo {
namespace {

using Lines = std::vector<std::string>;

// A marker for the expected lists, never compared with a reply's text. It holds no comma and
// starts with no digit, so Mismatch has to test for it apart from the literal moves such as "7,7".
const std::string AnyMove = "<move>";  // a line "x,y" with both numbers on the board in use

// Accepts one to three digits, one comma, one to three digits, and nothing else: a sign, a blank
// or a second comma fails the digit check. On failure x and y keep what they held. The board's
// size is not checked here, so callers that care compare the results themselves.
bool ParsePair(const std::string& line, int& x, int& y) {
    size_t comma = line.find(',');
    if (comma == std::string::npos || comma == 0 || comma + 1 >= line.size()) return false;
    for (size_t i = 0; i < line.size(); ++i)
        if (i != comma && (line[i] < '0' || line[i] > '9')) return false;
    // Must stay ahead of std::stoi, which throws on a number too large for int. The noise test
    // passes arbitrary replies through here, and "1234,5" is turned away at this point because its
    // comma is at index 4.
    if (comma > 3 || line.size() - comma - 1 > 3) return false;
    x = std::stoi(line.substr(0, comma));
    y = std::stoi(line.substr(comma + 1));
    return true;
}

// The welcome line is excluded because the tables expect it as a reply of its own. Skipping it as
// status would hide a missing or surplus start of a game.
bool IsStatusLine(const std::string& line) {
    return line.rfind("MESSAGE", 0) == 0 && line != WelcomeLine;
}

// Compares a transcript with the expected replies. Before a move, status lines
// are skipped; a move must be a pair within 0..size-1.
std::string Mismatch(const Lines& got, const Lines& expected, int size) {
    // g walks the transcript and e the expected replies. They drift apart by the number of status
    // lines skipped, so "missing reply" below gives an index into the expected list and the other
    // messages give one into the transcript.
    size_t g = 0;
    for (size_t e = 0; e < expected.size(); ++e) {
        // A literal move is known by its comma and leading digit. The digit matters: "ERROR my
        // move [7,7]" also holds a comma, but it answers no search, so a status line in front of
        // it is reported as a mismatch.
        if (expected[e] == AnyMove || (expected[e].find(',') != std::string::npos &&
                                       expected[e][0] >= '0' && expected[e][0] <= '9')) {
            while (g < got.size() && IsStatusLine(got[g])) ++g;
        }
        if (g >= got.size()) return "missing reply " + std::to_string(e) + ": " + expected[e];
        if (expected[e] == AnyMove) {
            int x, y;
            // There is no test for negative values because ParsePair admits digits only. With size
            // 15, "14,14" passes and "15,0" does not.
            if (!ParsePair(got[g], x, y) || x >= size || y >= size)
                return "reply " + std::to_string(g) + " is no move: " + got[g];
        } else if (got[g] != expected[e]) {
            return "reply " + std::to_string(g) + ": got '" + got[g] + "', expected '" +
                   expected[e] + "'";
        }
        ++g;
    }
    while (g < got.size() && IsStatusLine(got[g])) ++g;
    // Status lines may trail the last expected reply, but anything else left over fails the
    // session, so a table also proves that no extra reply was sent.
    if (g < got.size()) return "unexpected reply " + std::to_string(g) + ": " + got[g];
    return "";
}

// Formats the transcript for a failure message. Each line is cut to 120 characters so that one
// very long reply cannot bury the rest.
std::string Show(const Lines& lines) {
    std::string text;
    for (const std::string& line : lines) text += "  | " + line.substr(0, 120) + "\n";
    return text;
}

// One row of a table: a complete conversation with a fresh process. The expected list has to name
// every reply in order, apart from the status lines that Mismatch skips.
struct Session {
    const char* name;
    // Used for AnyMove entries only; literal moves are compared as text. A session that changes
    // its board size can therefore use AnyMove only where this size, or a smaller one, is in
    // force.
    int size;  // the board that moves must lie on
    Lines input;
    Lines expected;
    // END closes the session unless it tests the end of input itself. Without
    // it the process may exit before a thinking turn writes its move.
    bool sendEnd = true;
};

// Sends the whole session at once, ends the input, and reads everything the
// brain writes until it exits.
void RunSession(const Session& session, LineEnd lineEnd) {
    // A new process for each run, so no game, setting or half-read list carries over from one
    // session to the next.
    BrainClient brain(lineEnd);
    ASSERT_TRUE(brain.Start(BrainCommand()));
    for (const std::string& line : session.input) ASSERT_TRUE(brain.Send(line)) << session.name;
    // The result is not asserted because a session may hold an END of its own, after which the
    // brain may have gone and this line has no reader.
    if (session.sendEnd) brain.Send("END");
    brain.CloseInput();
    // The output is drained before the exit status is asked for. A process blocked on a full pipe
    // would never get as far as exiting.
    Lines got = brain.ReadUntilClosed();
    std::string mismatch = Mismatch(got, session.expected, session.size);
    EXPECT_EQ(mismatch, "") << session.name << (lineEnd == LineEnd::CrLf ? " (CR LF)" : " (LF)")
                            << "\n"
                            << Show(got);
    EXPECT_EQ(brain.WaitExit(), std::optional<int>(0)) << session.name;
}

// A fatal assertion inside RunSession leaves that call only, so the remaining sessions and line
// ends still run.
void RunSessions(const std::vector<Session>& sessions) {
    for (const Session& session : sessions)
        for (LineEnd lineEnd : {LineEnd::CrLf, LineEnd::Lf}) RunSession(session, lineEnd);
}

// Every thinking command in these sessions is followed by one that stops the
// worker first (or by END), so the order of all replies is fixed.

TEST(BrainSession, NewcomerSession) {
    // BEGIN on an empty board has a fixed answer, the centre: 15 / 2 = 7 gives "7,7". In the last
    // session the second ABOUT comes after END and must get no reply, hence the single AboutLine.
    RunSessions({
        {"start begin turn end",
         15,
         {"START 15", "BEGIN", "TURN 7,8"},
         {WelcomeLine, "OK", "7,7", AnyMove}},
        {"about", 20, {"ABOUT"}, {AboutLine}},
        {"about while idle, then end",
         15,
         {"START 15", "ABOUT", "END", "ABOUT"},
         {WelcomeLine, "OK", AboutLine}},
    });
}

TEST(BrainSession, StartSizes) {
    // Refused sizes are followed by moves that show which board is still in use: on 15, "TURN
    // 14,14" is answered and "TURN 15,0" is not. The huge sizes are chosen to look valid if cut to
    // 32 bits: 4294967305 is 2^32 + 9 and -4294967287 is 9 - 2^32, so both would become 9. They
    // must be refused before the real "START 9" is accepted.
    RunSessions({
        {"case and glued numbers",
         15,
         {"start 15", "START15", "BEGIN"},
         {WelcomeLine, "OK", WelcomeLine, "OK", "7,7"}},
        {"no number keeps the size",
         12,
         {"START 12", "STARTX", "BEGIN"},
         {WelcomeLine, "OK", WelcomeLine, "OK", "6,6"}},
        {"accepted forms",
         20,
         {"START 20 20", "START 20", "START 20,20"},
         {WelcomeLine, "OK", WelcomeLine, "OK", WelcomeLine, "OK"}},
        {"refused sizes keep the game",
         15,
         {"START 15", "START 21", "START 20 15", "RECTSTART 20,15", "RECTSTART 20", "START -15",
          "TURN 14,14", "TURN 15,0"},
         {WelcomeLine, "OK", "ERROR size of the board", "ERROR size of the board",
          "ERROR size of the board", "ERROR bad RECTSTART parameters", "ERROR size of the board",
          AnyMove, "ERROR bad coordinates"}},
        {"sizes beyond 32 bits",
         9,
         {"START 4294967305", "START 99999999999999999999999", "RECTSTART -4294967287,9", "START 9",
          "BEGIN"},
         {"ERROR size of the board", "ERROR size of the board", "ERROR size of the board",
          WelcomeLine, "OK", "4,4"}},
        {"rectstart square", 12, {"RECTSTART 12 , 12", "BEGIN"}, {WelcomeLine, "OK", "6,6"}},
        {"smallest board", 1, {"START 1", "BEGIN"}, {WelcomeLine, "OK", "0,0"}},
    });
}

TEST(BrainSession, DefaultStart) {
    // A command that needs a game when there is none first opens one of size 20, which adds a
    // welcome line and an OK before its own reply; the centre is then 20 / 2 = 10. A bare START as
    // the first command gives two such pairs. After "START 0" the following BEGIN brings a further
    // pair, while a refused "START 21" gives its error alone and leaves the opening to BEGIN.
    RunSessions({
        {"begin first", 20, {"BEGIN"}, {WelcomeLine, "OK", "10,10"}},
        {"turn first", 20, {"TURN 19,19"}, {WelcomeLine, "OK", AnyMove}},
        {"board first", 20, {"BOARD", "done"}, {WelcomeLine, "OK", "10,10"}},
        {"start without number", 20, {"START"}, {WelcomeLine, "OK", WelcomeLine, "OK"}},
        {"start zero",
         20,
         {"START 15", "START 0", "BEGIN"},
         {WelcomeLine, "OK", WelcomeLine, "OK", WelcomeLine, "OK", "10,10"}},
        {"restart first",
         20,
         {"RESTART", "BEGIN"},
         {WelcomeLine, "OK", WelcomeLine, "OK", "10,10"}},
        {"refused size then turn",
         20,
         {"START 21", "BEGIN"},
         {"ERROR size of the board", WelcomeLine, "OK", "10,10"}},
    });
}

TEST(BrainSession, Coordinates) {
    // A blank before the comma is refused but one after it is accepted, so "TURN 3, 4" is the one
    // line of the first session that gets a move. 4294967303 is 2^32 + 7 and would pass as 7 if
    // cut to 32 bits. In the second session a PLAY on an occupied cell gives the error and then
    // still echoes the cell, so one input line has two replies.
    RunSessions({
        {"refused pairs",
         15,
         {"START 15", "TURN 3 ,4", "TURN -1,0", "TURN 15,0", "PLAY 0,15", "TURN 4294967303,7",
          "TURN 7,4294967303", "TAKEBACK 99,99", "TURN", "PLAY x", "TURN 3, 4"},
         {WelcomeLine, "OK", "ERROR bad coordinates", "ERROR bad coordinates",
          "ERROR bad coordinates", "ERROR bad coordinates", "ERROR bad coordinates",
          "ERROR bad coordinates", "ERROR bad coordinates", "ERROR bad coordinates",
          "ERROR bad coordinates", AnyMove}},
        {"play answers its own cell",
         15,
         {"START 15", "PLAY 3,4", "play 14,14 and more", "PLAY 3,4"},
         {WelcomeLine, "OK", "3,4", "14,14", "ERROR my move [3,4]", "3,4"}},
    });
}

TEST(BrainSession, UnknownAndBadInput) {
    // Every byte value but two: the newline would split the line, and NUL ends it early, which has
    // cases of its own below.
    std::string binary;
    for (int c = 1; c < 256; ++c)
        if (c != '\n') binary += static_cast<char>(c);
    // Strings with a NUL inside are built with an explicit length, since the plain constructor
    // would stop at the NUL. The cut at 255 is tested from both sides: "PLAY 1," is 7 characters,
    // so 7 + 247 + 1 = 255 keeps the final 2, while one more blank pushes it out and leaves no
    // second number. A megabyte line must get exactly one reply, so its tail may not be read as
    // further lines.
    RunSessions({
        {"unknown lines",
         20,
         {"", " TURN 1,1", "xyzzy", "DONE", "1,1,1", "\t", binary, std::string("\0ABOUT", 6),
          "ABOUT"},
         {"UNKNOWN command", "UNKNOWN command", "UNKNOWN command", "UNKNOWN command",
          "UNKNOWN command", "UNKNOWN command", "UNKNOWN command", "UNKNOWN command", AboutLine}},
        {"NUL ends the line",
         20,
         {std::string("ABOUT\0junk", 10), std::string("START 9\0 15", 11), "BEGIN"},
         {AboutLine, WelcomeLine, "OK", "4,4"}},
        {"line cut at 255",
         15,
         {"START 15", "PLAY 1," + std::string(247, ' ') + "2",
          "PLAY 1," + std::string(248, ' ') + "2"},
         {WelcomeLine, "OK", "1,2", "ERROR bad coordinates"}},
        {"megabyte lines",
         15,
         {"ABOUT" + std::string(1 << 20, 'z'), std::string(1 << 20, '\xff'), "START 15"},
         {AboutLine, "UNKNOWN command", WelcomeLine, "OK"}},
        {"info never answers",
         20,
         {"INFO timeout_turn 1000", "INFO color 1", "INFO rule 3", "INFO time_left 99999999999",
          "INFO max_memory -1", "INFO folder C:\\x y", "INFO", "INFO timeout_turn", "INFO rule 4",
          "ABOUT"},
         {AboutLine}},
    });
}

TEST(BrainSession, BoardLists) {
    // A line that is neither a valid entry nor DONE ends the list: the error comes first, then a
    // move for the stones taken so far, which is the centre "7,7" if there are none. Even "done "
    // with a trailing blank counts as such a line. A repeated cell is milder: it gives an error
    // and the list goes on. That error names the side of the refused entry, not of the stone
    // already there, so "7,7,2" after "7,7,1" reports the opponent's move.
    RunSessions({
        {"list then end",
         15,
         {"START 15", "BOARD", "7,7,1", "7,8,2", "DoNe"},
         {WelcomeLine, "OK", AnyMove}},
        {"empty list", 15, {"START 15", "BOARD", "done"}, {WelcomeLine, "OK", "7,7"}},
        {"list ended by who 0",
         15,
         {"START 15", "BOARD", "7,7,2", "10,10,0", "RESTART", "10,10,1"},
         {WelcomeLine, "OK", "ERROR x,y,who or DONE expected after BOARD", AnyMove, WelcomeLine,
          "OK", "UNKNOWN command"}},
        {"list ended by who 4, off board, a blank",
         15,
         {"START 15", "BOARD", "1,1,4", "RESTART", "BOARD", "15,1,1", "RESTART", "BOARD", "done "},
         {WelcomeLine, "OK", "ERROR x,y,who or DONE expected after BOARD", "7,7", WelcomeLine, "OK",
          "ERROR x,y,who or DONE expected after BOARD", "7,7", WelcomeLine, "OK",
          "ERROR x,y,who or DONE expected after BOARD", "7,7"}},
        {"repeated cells refused",
         15,
         {"START 15", "BOARD", "7,7,1", "7,7,2", "7,7,1", "8,8,2", "8,8,2", "done", "TURN 8,8"},
         {WelcomeLine, "OK", "ERROR opponents's move [7,7]", "ERROR my move [7,7]",
          "ERROR opponents's move [8,8]", AnyMove, "ERROR opponents's move [8,8]", AnyMove}},
        {"winning-line markers",
         15,
         {"START 15", "BOARD", "3,3,3", "3,3,3", "7,7,2", "done"},
         {WelcomeLine, "OK", "ERROR winning move [3,3]", AnyMove}},
        {"new game after a game",
         15,
         {"START 15", "BOARD", "7,7,2", "done", "START 15", "BOARD", "7,7,1", "done"},
         {WelcomeLine, "OK", AnyMove, WelcomeLine, "OK", AnyMove}},
    });
}

TEST(BrainSession, Takeback) {
    // Stones come off newest first. After PLAY 1,1 and 2,2, taking back 1,1 fails until 2,2 is
    // gone; then it works once and fails again on the empty record. The closing BEGIN answers
    // "7,7", which shows that the board really is empty. A marker (who 3) is no such stone: the
    // brain still opens in the centre, and the marker cannot be taken back.
    RunSessions({
        {"last stone only",
         15,
         {"START 15", "PLAY 5,5", "TAKEBACK 5,5", "TAKEBACK 5,5", "PLAY 1,1", "PLAY 2,2",
          "TAKEBACK 1,1", "TAKEBACK 2,2", "TAKEBACK 1,1", "TAKEBACK 1,1", "TAKEBACK 15,0",
          "TAKEBACK 1 ,1", "BEGIN"},
         {WelcomeLine, "OK", "5,5", "OK", "ERROR bad coordinates", "1,1", "2,2",
          "ERROR bad coordinates", "OK", "OK", "ERROR bad coordinates", "ERROR bad coordinates",
          "ERROR bad coordinates", "7,7"}},
        {"the last stone's cell, not its row or column",
         15,
         {"START 15", "PLAY 7,8", "TAKEBACK 7,9", "TAKEBACK 6,8", "TAKEBACK 8,7", "TAKEBACK 7,8"},
         {WelcomeLine, "OK", "7,8", "ERROR bad coordinates", "ERROR bad coordinates",
          "ERROR bad coordinates", "OK"}},
        {"marker never taken back",
         15,
         {"START 15", "BOARD", "4,4,3", "done", "TAKEBACK 4,4"},
         {WelcomeLine, "OK", "7,7", "ERROR bad coordinates"}},
    });
}

TEST(BrainSession, EndOfInput) {
    // The trailing false keeps RunSession from adding END, so the closed pipe alone has to end the
    // brain, still with status 0. An unfinished board list then gives neither a move nor an error,
    // and a brain that receives nothing writes nothing.
    RunSessions({
        {"inside a board list",
         15,
         {"START 15", "BOARD", "1,1,1", "2,2,2"},
         {WelcomeLine, "OK"},
         false},
        {"at once", 20, {}, {}, false},
        {"after end", 20, {"END", "BEGIN"}, {}, false},
        {"after a reply", 20, {"ABOUT"}, {AboutLine}, false},
    });
}

// Helpers for the interactive sessions below: the move that follows any status lines.
std::optional<std::string> ReadMove(BrainClient& brain) {
    for (;;) {
        std::optional<std::string> line = brain.ReadLine();
        // An empty result means that no line came. Any line other than status is returned
        // unparsed, even an error, so callers must check that it is a move.
        if (!line || !IsStatusLine(*line)) return line;
    }
}

TEST(BrainSession, MovesAreFreeCellsOfTheBoard) {
    BrainClient brain;
    ASSERT_TRUE(brain.Start(BrainCommand()));
    const int size = 10;
    brain.Send("START " + std::to_string(size));
    EXPECT_EQ(brain.ReadLine(), WelcomeLine);
    EXPECT_EQ(brain.ReadLine(), "OK");
    brain.Send("INFO timeout_turn 300");
    // Mirrors the board as the brain should see it, starting with the three stones of the list
    // below. Both sides' moves are added as the game goes on.
    std::set<std::pair<int, int>> taken = {{0, 0}, {9, 9}, {4, 4}};
    brain.Send("BOARD");
    brain.Send("0,0,1");
    brain.Send("9,9,2");
    brain.Send("4,4,2");
    brain.Send("done");
    // Opponent moves go on every third free cell from the end, in row-major
    // order, so that they form no five of their own.
    int opponent = size * size - 3;
    // Each pass reads the answer to the previous command, BOARD at first and then the last TURN,
    // before it sends the next one. The opponent starts at index 97, which is cell 9,7, then tries
    // 94, 91 and so on, stepping down by three more when the engine has taken the cell.
    for (int turn = 0; turn < 8; ++turn) {
        std::optional<std::string> move = ReadMove(brain);
        ASSERT_TRUE(move) << "turn " << turn;
        int x, y;
        ASSERT_TRUE(ParsePair(*move, x, y)) << *move;
        ASSERT_LT(x, size);
        ASSERT_LT(y, size);
        // insert reports false in second when the cell is already in the set, so this one call
        // both checks the move and records it.
        EXPECT_TRUE(taken.insert({x, y}).second) << "occupied cell " << *move;
        while (taken.count({opponent / size, opponent % size})) opponent -= 3;
        taken.insert({opponent / size, opponent % size});
        brain.Send("TURN " + std::to_string(opponent / size) + "," +
                   std::to_string(opponent % size));
        opponent -= 3;
    }
    brain.Send("END");
    // The eighth TURN is still unanswered when the loop ends. Its outcome is read here but not
    // checked.
    ReadMove(brain);
    EXPECT_EQ(brain.WaitExit(), std::optional<int>(0));
}

TEST(BrainSession, TakebackOfTheEnginesMove) {
    BrainClient brain(LineEnd::Lf);
    ASSERT_TRUE(brain.Start(BrainCommand()));
    brain.Send("START 15");
    brain.Send("INFO timeout_turn 300");
    brain.Send("TURN 3,3");
    EXPECT_EQ(brain.ReadLine(), WelcomeLine);
    EXPECT_EQ(brain.ReadLine(), "OK");
    // The move has to be read before going on, because its text becomes the argument of a TAKEBACK
    // below. A reply and an argument share the "x,y" form, so it can be passed back unchanged.
    std::optional<std::string> move = ReadMove(brain);
    ASSERT_TRUE(move);
    brain.Send("TAKEBACK 3,3");  // not the last stone
    EXPECT_EQ(brain.ReadLine(), "ERROR bad coordinates");
    brain.Send("TAKEBACK " + *move);
    EXPECT_EQ(brain.ReadLine(), "OK");
    brain.Send("TAKEBACK 3,3");
    EXPECT_EQ(brain.ReadLine(), "OK");
    brain.Send("BEGIN");  // the record is empty again
    EXPECT_EQ(ReadMove(brain), "7,7");
    // This session ends by closing the pipe instead of sending END; the status must be 0 either
    // way.
    brain.CloseInput();
    EXPECT_EQ(brain.WaitExit(), std::optional<int>(0));
}

TEST(BrainSession, EndDuringATurnAnswersThenExits) {
    BrainClient brain;
    ASSERT_TRUE(brain.Start(BrainCommand()));
    // A long budget: the turn is still thinking when END arrives (the engine's
    // real search; a quick placeholder answers first, which is as good).
    brain.Send("START 15");
    brain.Send("INFO timeout_turn 20000");
    brain.Send("BOARD");
    brain.Send("7,7,2");
    brain.Send("8,8,1");
    brain.Send("done");
    EXPECT_EQ(brain.ReadLine(), WelcomeLine);
    EXPECT_EQ(brain.ReadLine(), "OK");
    brain.Send("ABOUT");  // answered at once, while the turn may think
    brain.Send("END");
    Lines rest = brain.ReadUntilClosed();
    // ABOUT may be answered before or after the move, so the replies are counted instead of being
    // compared in order.
    int moves = 0, abouts = 0;
    for (const std::string& line : rest) {
        int x, y;
        if (ParsePair(line, x, y))
            ++moves;
        else if (line == AboutLine)
            ++abouts;
        else
            EXPECT_TRUE(IsStatusLine(line)) << line;
    }
    // END must not swallow the pending turn: exactly one move has to come out, neither none nor a
    // second one.
    EXPECT_EQ(moves, 1);
    EXPECT_EQ(abouts, 1);
    EXPECT_EQ(brain.WaitExit(), std::optional<int>(0));
}

TEST(BrainSession, EndOfInputWhileThinkingExitsAtOnce) {
    BrainClient brain;
    ASSERT_TRUE(brain.Start(BrainCommand()));
    brain.Send("START 15");
    brain.Send("INFO timeout_turn 60000");
    brain.Send("TURN 7,7");
    // With no END sent, the pending turn need not be answered, unlike in the test above.
    brain.CloseInput();
    Lines lines = brain.ReadUntilClosed();
    // Fatal, because the two lines below index into the list.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], WelcomeLine);
    EXPECT_EQ(lines[1], "OK");
    // The process ends well before the turn's budget, with or without its move.
    EXPECT_EQ(brain.WaitExit(), std::optional<int>(0));
}

// Thousands of lines of keywords with arguments good and bad, and plain noise
// (binary bytes, NULs, overlong numbers): the brain keeps running, every reply
// is one of its known lines, and END still ends it with status 0.
TEST(BrainSession, NoiseNeverBreaksTheBrain) {
    // A xorshift generator with a fixed seed, so that the noise does not change from run to run.
    // The state must not be zero, because shifts and exclusive ors would keep it there.
    uint64_t state = 0x2545F4914F6CDD1Dull;
    auto next = [&state](uint32_t bound) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return static_cast<uint32_t>(state % bound);
    };
    // Entries without a trailing blank get their number glued on, as in "BEGIN7". END is left out
    // because it would stop the brain in the middle of the run.
    const char* keywords[] = {"START ", "RECTSTART ", "RESTART",   "TURN ", "PLAY ",
                              "BEGIN",  "BOARD",      "TAKEBACK ", "INFO ", "ABOUT",
                              "done",   "",           "start",     "turn"};
    // The values lie around the edges of signed 32-bit range and beyond 64 bits. 4294967303 is
    // 2^32 + 7, a valid coordinate if it were truncated.
    const char* numbers[] = {
        "0",  "1",          "7",          "14",          "19",         "20",
        "-1", "2147483647", "2147483648", "-2147483649", "4294967303", "99999999999999999999",
        "+3", "",           "x"};
    const char* infoKeys[] = {"timeout_turn ", "time_left ", "rule ",
                              "max_memory ",   "folder ",    "color "};
    auto number = [&] { return std::string(numbers[next(std::size(numbers))]); };
    BrainClient brain(LineEnd::Lf);
    ASSERT_TRUE(brain.Start(BrainCommand()));
    brain.Send("INFO timeout_turn 20");
    Lines got;
    for (int i = 0; i < 3000; ++i) {
        std::string line;
        // One line in five is raw bytes, one in five a board entry, and the other three start with
        // a keyword.
        switch (next(5)) {
            case 0: {  // bytes of any value but the newline
                // Lengths run from 0 to 299, so some lines pass the 255-character cut.
                int length = static_cast<int>(next(300));
                for (int j = 0; j < length; ++j) {
                    char c = static_cast<char>(next(256));
                    // A newline would turn one line into two; a NUL takes its place.
                    line += c == '\n' ? '\0' : c;
                }
                break;
            }
            case 1:  // a board entry
                // The last field runs from -1 to 4, one step beyond the values 0 to 3 on either
                // side. The cast comes before the subtraction because an unsigned 0 - 1 would wrap
                // to 4294967295.
                line =
                    number() + "," + number() + "," + std::to_string(static_cast<int>(next(6)) - 1);
                break;
            default: {
                line = keywords[next(std::size(keywords))];
                if (line == "INFO ")
                    line += std::string(infoKeys[next(std::size(infoKeys))]) + number();
                else if (next(2))
                    line += number() + (next(2) ? "," : " ") + number();
                else
                    line += number();
            }
        }
        // Random budgets could let a single turn think for very long, and some three thousand
        // lines have to get through.
        if (line.rfind("INFO timeout_turn", 0) == 0 || line.rfind("INFO time_left", 0) == 0)
            line = "INFO timeout_turn 20";  // keep every turn short
        ASSERT_TRUE(brain.Send(line)) << "the brain stopped reading at line " << i;
        // Replies are collected while sending. If they were left in the pipe it could fill up, the
        // brain would block on writing and stop reading, and Send would fail in turn.
        for (std::string& reply : brain.ReadAvailable()) got.push_back(reply);
    }
    brain.Send("END");
    for (std::string& reply : brain.ReadUntilClosed(60000)) got.push_back(reply);
    EXPECT_EQ(brain.WaitExit(60000), std::optional<int>(0));
    int moves = 0;
    for (const std::string& line : got) {
        int x, y;
        // Errors are matched by their prefix only, and moves by their form only, because the
        // board's size keeps changing during the run.
        bool known = line == WelcomeLine || line == "OK" || line == AboutLine ||
                     line == "UNKNOWN command" || line.rfind("ERROR ", 0) == 0 ||
                     IsStatusLine(line) || ParsePair(line, x, y);
        EXPECT_TRUE(known) << line;
        moves += ParsePair(line, x, y);
    }
    // Guards against a run that passes without playing: replies made up of errors alone would
    // satisfy the loop above. Echoes of PLAY count here as well as the engine's own moves.
    EXPECT_GT(moves, 100);
}

}  // namespace
}  // namespace tarvo

// The reply forms the fuzzer and the stress driver accept: every form of the
// brain, the near misses a strict manager would reject, and every line of a
// long real session through the brain process.
#include "tests/support/reply_forms.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/brain_client.h"

namespace tarvo {
namespace {

// Checks the reply classifier from two sides: a table of hand-written lines with the kind expected
// for each, then the real output of a brain process put through the same ClassifyReply. The table
// shows that the classifier rejects near misses, which gives the second test its force, since that
// one only asks that no line is Invalid. The calls after the table check the values taken out of a
// line, the coordinates and the status fields. The tests share no state and can run in either
// order.
TEST(ReplyForms, EveryFormAndItsNearMisses) {
    struct Case {
        const char* line;
        ReplyKind kind;
    };
    // Many rejected lines differ from an accepted one in a single detail, so a failure points at
    // one rule. Coordinates run from 0 to 19 whatever the board size, as the classifier is given
    // none: "0,19" is a Move and "20,0" is not. Error texts are matched letter for letter:
    // "opponents's move" passes and "opponent's move" does not.
    const Case cases[] = {
        {"OK", ReplyKind::Ok},
        {"OK ", ReplyKind::Invalid},
        {"ok", ReplyKind::Invalid},
        {"7,7", ReplyKind::Move},
        {"0,19", ReplyKind::Move},
        {"19,0", ReplyKind::Move},
        {"20,0", ReplyKind::Invalid},
        {"7,7 ", ReplyKind::Invalid},  // a trailing blank forfeits on some runners
        {" 7,7", ReplyKind::Invalid},
        {"07,7", ReplyKind::Invalid},
        {"-1,7", ReplyKind::Invalid},
        {"7, 7", ReplyKind::Invalid},
        {"7,7,1", ReplyKind::Invalid},
        {"MESSAGE Tarvo 2011 Lumbro 0.2.7 :-) Welcome to China!", ReplyKind::Welcome},
        {"MESSAGE 0 | 0 | 0ms | 0.0 | 0 | 4 | 0 ", ReplyKind::Status},
        {"MESSAGE 12 | 9 | 987ms | 3.4 | 1500 | 5 | 10000000 :-)", ReplyKind::Status},
        {"MESSAGE -2 | 1 | 5ms | 0.5 | 3 | 4 | -9999998 :-(", ReplyKind::Status},
        {"MESSAGE 0 | 0 | 0ms | 0.0 | 0 | 4 | 0",
         ReplyKind::Invalid},  // the blank before the mood is always there
        {"MESSAGE 0 | 0 | 0ms | 0.0 | 0 | 6 | 0 ", ReplyKind::Invalid},
        {"MESSAGE 0 | 0 | 0ms | 0 | 0 | 4 | 0 ", ReplyKind::Invalid},
        {"MESSAGE 0 | 0 | 0ms | 0.0 | 0 | 4 | 0 :-|", ReplyKind::Invalid},
        {"name=\"Tarvo\", author=\"Vedrask\", version=\"2011 Lumbro 0.2.7\", country=\"China\", "
         "www=\"\"",
         ReplyKind::About},
        {"UNKNOWN command", ReplyKind::CommandError},
        {"ERROR bad coordinates", ReplyKind::CommandError},
        {"ERROR bad RECTSTART parameters", ReplyKind::CommandError},
        {"ERROR size of the board", ReplyKind::CommandError},
        {"ERROR x,y,who or DONE expected after BOARD", ReplyKind::CommandError},
        {"ERROR my move [3,4]", ReplyKind::StoneError},
        {"ERROR opponents's move [0,0]", ReplyKind::StoneError},
        {"ERROR winning move [19,19]", ReplyKind::StoneError},
        {"ERROR winning move [19,19] ", ReplyKind::Invalid},
        {"ERROR opponent's move [0,0]", ReplyKind::Invalid},
        {"ERROR no free cell", ReplyKind::NoFreeCell},
        {"DEBUG 7,7", ReplyKind::Invalid},
        {"", ReplyKind::Invalid},
    };
    // The quotes in the failure message make a trailing blank visible, the only difference between
    // "OK" and "OK ".
    for (const Case& c : cases) EXPECT_EQ(ClassifyReply(c.line), c.kind) << '"' << c.line << '"';
    // No accepted move holds -1, so a coordinate left unwritten fails the checks below.
    int x = -1, y = -1;
    EXPECT_EQ(ClassifyReply("12,3", &x, &y), ReplyKind::Move);
    EXPECT_EQ(x, 12);
    EXPECT_EQ(y, 3);
    // 5 and 17 differ from the 12 and 3 still held in x and y, so values left from the previous
    // call cannot pass.
    EXPECT_EQ(ClassifyReply("ERROR my move [5,17]", &x, &y), ReplyKind::StoneError);
    EXPECT_EQ(x, 5);
    EXPECT_EQ(y, 17);
    // The explicit length keeps the NUL as a third character. Built from the bare literal, the
    // string would end before it and be a plain "OK".
    EXPECT_EQ(ClassifyReply(std::string("OK\0", 3)), ReplyKind::Invalid);
    StatusFields f;
    // A failed parse ends the test here, since the fields of f would then mean nothing. The first
    // two numbers, -2 and 11, differ so that swapping deepest and depth shows.
    ASSERT_TRUE(ParseStatusLine("MESSAGE -2 | 11 | 5ms | 0.5 | 3 | 4 | -9999998 :-(", f));
    EXPECT_EQ(f.deepest, -2);
    EXPECT_EQ(f.depth, 11);
    EXPECT_EQ(f.ms, 5);
    EXPECT_EQ(f.score, -9999998);
    // The mood is cut to two characters; with the full ":-)" the table above accepts this same
    // line as Status.
    EXPECT_FALSE(ParseStatusLine("MESSAGE 12 | 9 | 987ms | 3.4 | 1500 | 5 | 10000000 :-", f));
}

// A session with every command and most error paths: the brain writes nothing
// but its own forms.
TEST(ReplyForms, RealSessionWritesOnlyKnownForms) {
    BrainClient brain;
    ASSERT_TRUE(brain.Start(BrainCommand()));
    // Order matters, as each command meets the state left by those before it. The second "TURN
    // 6,6" repeats a move, and after "START 1" the BEGIN can only take 0,0, the cell the next TURN
    // names. One BOARD list gives 2,2 twice, the other has a 0 in its third field and meets
    // "TURNING" instead of an end line. The short timeout_turn keeps the searches brief, and END
    // comes last so that the process closes its output.
    const std::vector<std::string> session = {"ABOUT",
                                              "START 15",
                                              "INFO timeout_turn 20",
                                              "INFO rule 1",
                                              "BEGIN",
                                              "TURN 6,6",
                                              "TURN 6,6",
                                              "TAKEBACK 6,6",
                                              "TAKEBACK 0,0",
                                              "PLAY 1,1",
                                              "START 21",
                                              "RECTSTART 20",
                                              "RECTSTART 20,15",
                                              "STARTX",
                                              "BOARD",
                                              "2,2,2",
                                              "3,3,3",
                                              "2,2,3",
                                              "done",
                                              "RESTART",
                                              "BOARD",
                                              "1,1,1",
                                              "4,4,0",
                                              "TURNING",
                                              "",
                                              "INFO rule 0",
                                              "TURN 3,4",
                                              "START 1",
                                              "BEGIN",
                                              "TURN 0,0",
                                              "END"};
    // Everything is sent before anything is read, so replies are not paired with their commands;
    // only their form is checked.
    for (const std::string& line : session) brain.Send(line);
    std::vector<std::string> lines = brain.ReadUntilClosed(ScaledTimeout(20000));
    // Without this minimum, a brain that wrote nothing would pass the loop below, which has
    // nothing to check on an empty list.
    ASSERT_GE(lines.size(), 20u);
    for (const std::string& line : lines)
        EXPECT_NE(ClassifyReply(line), ReplyKind::Invalid) << line;
    // An empty optional is unequal to one holding 0, so it fails here just as a nonzero exit code
    // does.
    EXPECT_EQ(brain.WaitExit(), std::optional<int>(0));
}

}  // namespace
}  // namespace tarvo

// The protocol client and the process under it, against the scripted fake
// brain (for faults: refusals, silence, long lines, a child left behind, a
// command that cannot run) and against the real pbrain-tarvo (started from a
// folder whose name has a blank): the lines a brain receives, read back from
// the fake brain's log; BEGIN, TURN, TAKEBACK and RESTART before BOARD.
#include "manager/brain.h"

#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "manager/tests/fake_brain.h"

namespace manager {
namespace {

namespace fs = std::filesystem;

using fake::Fake;
using fake::Gone;
using fake::GoneSoon;
using fake::ReadPid;
using TempFile = fake::Log;

TEST(SplitCommand, QuotesAndBackslashesAsAShellReadsThem) {
    using Words = std::vector<std::string>;
    const std::pair<const char*, Words> cases[] = {
        {"pbrain-tarvo", {"pbrain-tarvo"}},
        {"  wine  /x/pbrain.exe\t", {"wine", "/x/pbrain.exe"}},
        {"'/my games/pbrain'", {"/my games/pbrain"}},
        {"\"/my games/pbrain\" --fast", {"/my games/pbrain", "--fast"}},
        {"/my\\ games/pbrain", {"/my games/pbrain"}},
        {"wine \"C:\\\\a b\\\\x.exe\"", {"wine", "C:\\a b\\x.exe"}},
        {"a\"b c\"'d e'f", {"ab cd ef"}},
        {"'it''s'", {"its"}},
        {"\"say \\\"hi\\\"\"", {"say \"hi\""}},
        {"'a\\b'", {"a\\b"}},
        {"\"\" x", {"", "x"}},
        {"", {}},
    };
    for (const auto& [command, words] : cases) {
        auto split = SplitPosixCommand(command);
        ASSERT_TRUE(split) << command;
        EXPECT_EQ(*split, words) << command;
    }
    for (const char* open : {"'/my games", "\"/my games", "a \"b"})
        EXPECT_FALSE(SplitPosixCommand(open)) << open;
}

// Windows programs read their command line by their C runtime's rules: the
// split follows them, and a quoted word reads back whole.
TEST(SplitCommand, AsWindowsProgramsReadTheirCommandLine) {
    using Words = std::vector<std::string>;
    const std::pair<const char*, Words> cases[] = {
        {R"(C:\Brains\pbrain-x.exe)", {R"(C:\Brains\pbrain-x.exe)"}},
        {R"("C:\Program Files\Brains\pbrain-x.exe" --fast)",
         {R"(C:\Program Files\Brains\pbrain-x.exe)", "--fast"}},
        {R"(a\\b "c d\\" e)", {R"(a\\b)", R"(c d\)", "e"}},
        {R"(say \"hi\")", {"say", R"("hi")"}},
        {R"("a ""quoted"" word")", {R"(a "quoted" word)"}},
        {R"(x"y z"w)", {"xy zw"}},
        {R"("" x)", {"", "x"}},
        {"", {}},
    };
    for (const auto& [command, words] : cases) {
        auto split = SplitWindowsCommand(command);
        ASSERT_TRUE(split) << command;
        EXPECT_EQ(*split, words) << command;
    }
    EXPECT_FALSE(SplitWindowsCommand(R"("C:\open quote)"));
    const Words tricky = {"plain",       "two words", R"(C:\dir\)", R"(C:\my dir\)",
                          R"(say "hi")", R"(\\"\)",   "",           "tab\there"};
    std::string line;
    for (const std::string& w : tricky) line += QuoteWindowsArgument(w) + " ";
    EXPECT_EQ(SplitWindowsCommand(line), tricky) << line;
}

// The words of a command reach the brain as they were, blanks, quotes and
// backslashes included (on Windows through the quoted command line its C
// runtime reads back).
TEST(Brain, GetsItsArgumentsWordForWord) {
    TempFile args;
    const std::vector<std::string> words = {
        "two words", R"(C:\dir\)", R"(C:\my dir\)", R"(say "hi")", R"(\\"\)", "", "tab\there"};
    std::vector<std::string> command = {"--args", args.path};
    command.insert(command.end(), words.begin(), words.end());
    {
        Brain brain(Fake(command));
        ASSERT_EQ(brain.Start(Settings{}), "");
    }
    std::vector<std::string> seen = args.Lines();
    for (std::string& line : seen)
        if (!line.empty() && line.back() == '\r') line.pop_back();
    EXPECT_EQ(seen, command);
}

// A brain runs in its own folder, however the command names it.
TEST(Brain, RunsInItsOwnFolder) {
    const fs::path fake = TARVO_FAKE_BRAIN_PATH;
    const fs::path folder = fake.parent_path();
    const fs::path before = fs::current_path();
    fs::current_path(folder.parent_path());
    for (const std::string& program :
         {fake.string(), (folder.filename() / fake.filename()).string()}) {
        TempFile cwd;
        {
            Brain brain({program, "--cwd", cwd.path});
            ASSERT_EQ(brain.Start(Settings{}), "") << program;
        }
        std::ifstream in(cwd.path);
        std::string seen((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_TRUE(fs::equivalent(fs::path(seen), folder)) << seen << " for " << program;
    }
    fs::current_path(before);
}

TEST(Brain, StartBurstAboutRequestsTakebackAndRestartBeforeBoard) {
    TempFile log;
    Brain brain(Fake({"--noise", "--log", log.path}));
    Settings settings{12, 1, 500, 36000, 0};
    ASSERT_EQ(brain.Start(settings), "");
    EXPECT_EQ(brain.Name(), "fake");
    Reply r = brain.Play({}, Black, 36000);
    ASSERT_EQ(r.kind, Reply::Kind::Move) << r.reason;
    EXPECT_EQ(r.request, Reply::Request::Begin);
    EXPECT_EQ(r.x * 100 + r.y, 0);
    EXPECT_EQ(r.status, "5 | 3 | 12ms | 2.0 | 100 | 4 | 0");
    std::vector<Move> game = {{0, 0, Black}, {5, 5, White}};
    r = brain.Play(game, Black, 35960);
    ASSERT_EQ(r.kind, Reply::Kind::Move) << r.reason;
    EXPECT_EQ(r.request, Reply::Request::Turn);
    EXPECT_EQ(r.x * 100 + r.y, 100);
    EXPECT_FALSE(brain.HoldsMoreThan({{0, 0, Black}, {5, 5, White}, {1, 0, Black}}));
    EXPECT_TRUE(brain.HoldsMoreThan(game));
    EXPECT_EQ(brain.TakeBackTo(game), "");
    EXPECT_FALSE(brain.HoldsMoreThan(game));
    // Another position: the brain holds a game, so RESTART comes first.
    game = {{3, 3, Black}, {4, 4, White}};
    r = brain.Play(game, Black, 900);
    ASSERT_EQ(r.kind, Reply::Kind::Move) << r.reason;
    EXPECT_EQ(r.request, Reply::Request::Board);
    // The same stones with the sides swapped: RESTART again.
    game.push_back({r.x, r.y, Black});
    r = brain.Play(game, White, 800);
    ASSERT_EQ(r.kind, Reply::Kind::Move) << r.reason;
    EXPECT_EQ(r.request, Reply::Request::Board);
    EXPECT_EQ(brain.End(), 0);
    EXPECT_FALSE(brain.Running());
    const std::vector<std::string> expected = {"START 12",
                                               "INFO timeout_turn 500",
                                               "INFO timeout_match 36000",
                                               "INFO max_memory 350000000",
                                               "INFO game_type 0",
                                               "INFO rule 1",
                                               "ABOUT",
                                               "INFO time_left 36000",
                                               "BEGIN",
                                               "INFO time_left 35960",
                                               "TURN 5,5",
                                               "TAKEBACK 1,0",
                                               "RESTART",
                                               "INFO time_left 900",
                                               "BOARD",
                                               "3,3,1",
                                               "4,4,2",
                                               "DONE",
                                               "RESTART",
                                               "INFO time_left 800",
                                               "BOARD",
                                               "3,3,2",
                                               "4,4,1",
                                               "0,0,2",
                                               "DONE",
                                               "END"};
    EXPECT_EQ(log.Lines(), expected);
}

#ifndef _WIN32  // Windows hands a child only the handles named (process_windows.cpp)
TEST(Brain, GetsOnlyItsPipes) {
    // A descriptor of the manager's without close-on-exec, like a socket a
    // library opened: the brain must not inherit it, whether the kernel
    // closes the rest at once (close_range) or they are closed one by one.
    int stray[2];
    ASSERT_EQ(pipe(stray), 0);
    for (const bool closeRange : {true, false}) {
        UseCloseRange = closeRange;
        TempFile fds;
        {
            Brain brain(Fake({"--fds", fds.path}));
            ASSERT_EQ(brain.Start(Settings{}), "");
        }
        std::ifstream in(fds.path);
        std::string open((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(open.find("0 ") != std::string::npos && open.find("1 ") != std::string::npos,
                  true)
            << open;
        std::istringstream list(open);
        int fd;
        while (list >> fd) EXPECT_LE(fd, 2) << open << (closeRange ? "" : " (one by one)");
    }
    UseCloseRange = true;
    close(stray[0]);
    close(stray[1]);
}
#endif

#ifdef _WIN32
// An inheritable handle of the manager's (a file a library opened so): the
// brain gets only the handles its pipes need.
TEST(Brain, GetsOnlyItsPipes) {
    TempFile stray, seen;
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const HANDLE h =
        CreateFileA(stray.path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                    OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    {
        Brain brain(Fake({"--handle", std::to_string(reinterpret_cast<intptr_t>(h)), seen.path}));
        ASSERT_EQ(brain.Start(Settings{}), "");
    }
    CloseHandle(h);
    std::ifstream in(seen.path);
    const std::string name((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(name, "") << "the brain holds the manager's handle of " << stray.path;
}
#endif

TEST(Brain, MoveLineForms) {
    int x = 0, y = 0;
    EXPECT_TRUE(ParseMoveLine("7,8", x, y));
    EXPECT_EQ(x * 100 + y, 708);
    EXPECT_TRUE(ParseMoveLine("-1,3", x, y));
    for (const char* bad : {"7,8 ", " 7,8", "7, 8", "7,8,1", "7", "", "a,b", "7,,8", "MESSAGE 7,8"})
        EXPECT_FALSE(ParseMoveLine(bad, x, y)) << bad;
    EXPECT_EQ(AboutField("name=\"Tarvo\", author=\"V\", version=\"1\"", "name"), "Tarvo");
    EXPECT_EQ(AboutField("nickname=\"x\", name=\"y\"", "name"), "y");
    EXPECT_EQ(AboutField("name=Tarvo", "name"), "");
}

// A brain that cannot run is named with the reason; one that runs and fails
// START says how.
TEST(Brain, StartFailures) {
    TempFile plain;  // exists, not executable
    const std::string missing = "/nonexistent/pbrain-none";
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{missing}, "cannot run " + missing + ": not found"},
        {{"pbrain-none-on-the-path"}, "cannot run pbrain-none-on-the-path: not found"},
#ifdef _WIN32
        {{plain.path}, "cannot run " + plain.path + ": not an executable"},
        {{"cmd", "/c", "exit 4"}, "exited before answering START"},
#else
        {{plain.path}, "cannot run " + plain.path + ": permission denied"},
        {{"/bin/sh", "-c", "exit 4"}, "exited before answering START"},
#endif
        {Fake({"--refuse-start"}), "answered START with \"ERROR not today\""},
    };
    for (const auto& [command, error] : cases) {
        Brain brain(command);
        EXPECT_EQ(brain.Start(Settings{15, 0, 500, 1000, 0}), error);
        EXPECT_FALSE(brain.Running());
    }
}

TEST(Brain, SilentAboutFallsBackToTheFileName) {
    Brain brain(Fake({"--no-about"}));
    const auto start = Clock::now();
    ASSERT_EQ(brain.Start(Settings{}), "");
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(AboutTimeoutMs + 1000));
    EXPECT_EQ(brain.Name(), fs::path(TARVO_FAKE_BRAIN_PATH).filename().string());
    const Reply r = brain.Play({}, Black, 1000);
    EXPECT_EQ(r.kind, Reply::Kind::Move) << r.reason;
}

// A 10 MB status line is skipped whole, in bounded memory, and the move after
// it counts; a long line that is no status line forfeits as one.
TEST(Brain, LongLines) {
    Brain brain(Fake({"--long", "1", "10485760"}));
    ASSERT_EQ(brain.Start(Settings{}), "");
    Reply r = brain.Play({}, Black, 100000);
    ASSERT_EQ(r.kind, Reply::Kind::Move) << r.reason;
    EXPECT_EQ(r.x * 100 + r.y, 0);
    EXPECT_EQ(r.status, "5 | 3 | 12ms | 2.0 | 100 | 4 | 0");

#ifndef _WIN32  // a shell writes the long line
    Brain garbage({"/bin/sh", "-c",
                   "read a; echo OK; read b; head -c 200000 /dev/zero | tr '\\0' x; echo; "
                   "echo 7,7; sleep 5"});
    Settings settings;
    ASSERT_EQ(garbage.Launch(), "");
    garbage.SendNewGame(settings);
    ASSERT_EQ(garbage.AwaitOk(), "");
    r = garbage.Play({}, Black, 1000);
    EXPECT_EQ(r.kind, Reply::Kind::Forfeit);
    EXPECT_EQ(r.fault, Reply::Fault::Malformed);
    EXPECT_EQ(r.reason, "wrote a line longer than 65536 bytes where a move was expected");
    garbage.Kill();
#endif
}

// The brain exits after leaving a child in its group: the child goes with it,
// whether the brain ended on END or was killed.
TEST(Brain, EndingEndsTheWholeGroup) {
    for (bool kill : {false, true}) {
        TempFile pidFile;
        Brain brain(Fake({"--child", pidFile.path}));
        ASSERT_EQ(brain.Start(Settings{}), "");
        const pid_t child = ReadPid(pidFile.path);
        ASSERT_GT(child, 0);
        EXPECT_FALSE(Gone(child));
        if (kill)
            brain.Kill();
        else
            EXPECT_EQ(brain.End(), 0);
        EXPECT_TRUE(GoneSoon(child)) << (kill ? "after a kill" : "after END");
    }
}

// The real brain, from a folder whose name has a blank, named by a quoted
// command.
TEST(RealBrain, StartsFromAPathWithABlank) {
    const fs::path dir = fake::TempName("tarvo brain ");
    fs::create_directories(dir);
#ifdef _WIN32
    const fs::path brain = dir / "pbrain-tarvo.exe";
    fs::copy_file(TARVO_BRAIN_PATH, brain);
    const std::vector<std::string> commands = {"\"" + brain.string() + "\""};
#else
    const fs::path brain = dir / "pbrain-tarvo";
    fs::create_symlink(TARVO_BRAIN_PATH, brain);
    const std::vector<std::string> commands = {"'" + brain.string() + "'",
                                               "\"" + brain.string() + "\""};
#endif
    for (const std::string& command : commands) {
        auto words = SplitCommand(command);
        ASSERT_TRUE(words);
        ASSERT_EQ(words->size(), 1u);
        Brain brain(*words);
        ASSERT_EQ(brain.Start(Settings{15, 0, 300, 0, 1}), "") << command;
        EXPECT_EQ(brain.Name(), "Tarvo");
        const Reply r = brain.Play({}, Black, 2147483647);
        ASSERT_EQ(r.kind, Reply::Kind::Move) << r.reason;
        EXPECT_EQ(r.x * 100 + r.y, 707) << "the centre";
        EXPECT_EQ(brain.End(), 0);
    }
    fs::remove_all(dir);
}

}  // namespace
}  // namespace manager

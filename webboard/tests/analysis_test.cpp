// Position set-up, hints and reviews through the real server on a free port,
// with the real pbrain-tarvo (behind a tee that logs the lines it receives, or
// behind a filter that strips the scores from its status lines).
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "controller.h"
#include "manager/tests/fake_brain.h"
#include "server.h"
#include "support.h"

namespace webboard {
namespace {

using manager::fake::Log;
using nlohmann::json;
using test::Board;
using test::Scaled;

std::vector<std::string> Teed(const Log& in) {
    return {"/bin/sh", "-c", "tee -a \"$1\" | \"$0\"", TARVO_BRAIN_PATH, in.path};
}

// The lines from the first BOARD to its DONE in the log, or nothing.
std::vector<std::string> BoardLines(const Log& log) {
    std::vector<std::string> lines;
    bool in = false;
    for (std::string l : log.Lines()) {
        if (!l.empty() && l.back() == '\r') l.pop_back();
        if (l == "BOARD") in = true;
        if (in) lines.push_back(l);
        if (in && l == "DONE") break;
    }
    return lines;
}

// A set-up position reaches the brain that plays from it as START, then
// BOARD with the brain's own stones as 1 in an order that alternates from
// Black; both sides to move, and the brain then plays a legal move.
TEST(Analysis, SetUpPositionReachesTheBrain) {
    struct Case {
        json stones;
        int toMove;
        const char* mode;  // the person's side: the brain plays the side to move
        std::vector<std::string> board;
    };
    const Case cases[] = {
        {json::parse("[[7,7,1],[8,7,1],[9,9,2],[3,3,2]]"),
         1,
         "white",
         {"BOARD", "7,7,1", "9,9,2", "8,7,1", "3,3,2", "DONE"}},
        {json::parse("[[9,9,2],[7,7,1],[8,7,1],[6,6,1],[3,3,2]]"),
         2,
         "black",
         {"BOARD", "7,7,2", "9,9,1", "8,7,2", "3,3,1", "6,6,2", "DONE"}},
    };
    for (const Case& c : cases) {
        Log in;
        Board b(Teed(in));
        auto [status, s] = b.Post(
            "/api/setup", {{"size", 15}, {"rule", 0}, {"toMove", c.toMove}, {"stones", c.stones}});
        ASSERT_EQ(status, 200) << s.dump();
        EXPECT_EQ(s["setup"], c.stones.size());
        EXPECT_EQ(s["toMove"], c.toMove);
        EXPECT_TRUE(s["paused"].get<bool>());
        // The record alternates as the brain was told.
        std::string psq = b.Get("/api/save?format=psq");
        EXPECT_EQ(psq.substr(0, psq.find('\r')), "Piskvorky 15x15, 11:11, 0");
        ASSERT_EQ(b.Post("/api/continue", {{"mode", c.mode}, {"turnMs", Scaled(300)}}).first, 200);
        s = b.WaitFor([&](const json& st) {
            return st["moves"].size() > c.stones.size() && st["thinking"].is_null();
        });
        ASSERT_EQ(s["moves"].size(), c.stones.size() + 1) << s.dump();
        EXPECT_EQ(s["moves"].back()["side"], c.toMove);
        EXPECT_FALSE(s["over"].get<bool>()) << s["result"].dump();
        const std::vector<std::string> lines = in.Lines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], "START 15\r");
        EXPECT_EQ(BoardLines(in), c.board);
        // Undo keeps the set-up stones.
        if (std::string(c.mode) != "watch") {
            auto [undo, after] = b.Post("/api/undo", json::object());
            EXPECT_EQ(undo, 409) << after.dump();
        }
    }
}

// A position no game can reach, or one already won, is refused with the
// reason, and the game stays as it was.
TEST(Analysis, ImpossiblePositionsAreRefused) {
    struct Case {
        int rule;
        const char* stones;
        int toMove;
        const char* why;  // "" when accepted
        const char* notation = "numbers";
    };
    const Case cases[] = {
        {0, "[[7,7,1],[8,8,2],[9,9,2]]", 1, "White has more stones than Black (1 black, 2 white)"},
        {0, "[[7,7,1],[8,8,1],[9,9,1],[1,1,2]]", 2, "Black has two or more stones more"},
        {0, "[[7,7,1],[8,8,2]]", 2, "Black is to move with these stones"},
        {0, "[[7,7,1],[8,8,2],[9,9,1]]", 1, "White is to move with these stones"},
        {0, "[[7,7,1],[7,7,2]]", 1, "the stone on 7,7 is occupied"},
        {0, "[[20,3,1]]", 2, "the stone on 20,3 is off the board"},
        {0, "[[7,7,1],[7,7,2]]", 1, "the stone on h8 is occupied", "letters"},
        {0, "[[14,0,1],[14,0,2]]", 1, "the stone on o15 is occupied", "letters"},
        {0, "[[20,3,1]]", 2, "the stone on 20,3 is off the board", "letters"},
        {0, "[[2,2,1],[3,2,1],[4,2,1],[5,2,1],[6,2,1],[0,9,2],[1,9,2],[2,9,2],[3,9,2]]", 2,
         "Black already has five in a row, from c13 to g13", "letters"},
        {0, "[[2,2,1],[3,2,1],[4,2,1],[5,2,1],[6,2,1],[0,9,2],[1,9,2],[2,9,2],[3,9,2]]", 2,
         "Black already has five in a row, from 2,2 to 6,2"},
        {0,
         "[[2,2,1],[3,3,1],[4,4,1],[5,5,1],[6,6,1],[7,7,1],[0,9,2],[1,9,2],[2,9,2],[3,9,2],"
         "[4,10,2]]",
         2, "Black already has an overline in a row"},
        // Under exact five an overline wins nothing: the position stands.
        {1,
         "[[2,2,1],[3,3,1],[4,4,1],[5,5,1],[6,6,1],[7,7,1],[0,9,2],[1,9,2],[2,9,2],[3,9,2],"
         "[4,10,2]]",
         2, ""},
        {0, "[[0,0,2],[1,0,2],[2,0,2],[3,0,2],[4,0,2],[0,5,1],[1,5,1],[2,5,1],[3,5,1],[9,9,1]]", 1,
         "White already has five in a row, from 0,0 to 4,0"},
    };
    Board b({TARVO_BRAIN_PATH});
    ASSERT_EQ(b.Post("/api/new", {{"size", 15}, {"mode", "black"}}).first, 200);
    ASSERT_EQ(b.Post("/api/move", {{"x", 7}, {"y", 7}}).first, 200);
    json before = b.WaitFor([](const json& s) { return s["moves"].size() == 2; });
    ASSERT_EQ(before["moves"].size(), 2u);
    for (const Case& c : cases) {
        ASSERT_EQ(b.Post("/api/notation", {{"notation", c.notation}}).first, 200);
        auto [status, answer] = b.Post("/api/setup", {{"size", 15},
                                                      {"rule", c.rule},
                                                      {"toMove", c.toMove},
                                                      {"stones", json::parse(c.stones)}});
        if (std::string(c.why).empty()) {
            EXPECT_EQ(status, 200) << c.stones << " " << answer.dump();
            EXPECT_FALSE(answer["over"].get<bool>()) << answer["result"].dump();
            before = b.State();
            continue;
        }
        EXPECT_EQ(status, 400) << c.stones;
        const std::string error = answer.value("error", "");
        EXPECT_NE(error.find(c.why), std::string::npos) << error;
        EXPECT_EQ(b.State()["moves"], before["moves"]) << c.stones;
    }
    EXPECT_EQ(b.Post("/api/setup", {{"stones", json::parse("[[1,2]]")}}).first, 400);
}

// Under exact five a set-up six in a row is no win; its stones go into the
// game in an order that never passes through a five, so its saved record
// (either format) reads back as the same position.
TEST(Analysis, AnExactFiveSetUpWithAnOverlineReloads) {
    Board b({TARVO_BRAIN_PATH});
    ASSERT_EQ(b.Post("/api/new", {{"size", 15}, {"rule", 1}, {"mode", "black"}}).first, 200);
    const json stones = json::parse(
        "[[2,2,1],[3,3,1],[4,4,1],[5,5,1],[6,6,1],[7,7,1],[0,9,2],[1,9,2],[2,9,2],[3,9,2],"
        "[4,10,2],[9,2,1],[10,2,1],[11,2,1],[12,2,1],[13,2,1],[14,2,1],[0,12,2],[2,12,2],"
        "[4,12,2],[6,12,2],[8,12,2],[10,12,2],[12,12,2]]");
    auto [status, s] = b.Post("/api/setup", {{"rule", 1}, {"toMove", 1}, {"stones", stones}});
    ASSERT_EQ(status, 200) << s.dump();
    EXPECT_FALSE(s["over"].get<bool>());
    auto cells = [](const json& moves) {
        std::set<std::vector<int>> set;
        for (const json& m : moves)
            set.insert({m["x"].get<int>(), m["y"].get<int>(), m["side"].get<int>()});
        return set;
    };
    const auto position = cells(s["moves"]);
    ASSERT_EQ(position.size(), stones.size());
    for (const char* format : {"psq", "moves"}) {
        const std::string record = b.Get(std::string("/api/save?format=") + format);
        std::tie(status, s) = b.Post("/api/load", {{"format", format}, {"text", record}});
        ASSERT_EQ(status, 200) << format << ": " << s.dump() << "\n" << record;
        EXPECT_EQ(s["rule"], 1);
        EXPECT_EQ(cells(s["moves"]), position) << format;
        EXPECT_FALSE(s["over"].get<bool>()) << format;
    }
    EXPECT_EQ(b.Post("/api/setup", {{"stones", json::parse("[[1,2,1.5]]")}}).first, 400);
}

// A hint names a free cell with the brain's figures and leaves the game as
// it was; a forced win is named; a move cancels a hint.
TEST(Analysis, HintLeavesTheGameUnchanged) {
    Board b({TARVO_BRAIN_PATH});
    ASSERT_EQ(b.Post("/api/new", {{"size", 15}, {"mode", "black"}, {"turnMs", Scaled(300)}}).first,
              200);
    ASSERT_EQ(b.Post("/api/move", {{"x", 7}, {"y", 7}}).first, 200);
    json game = b.WaitFor([](const json& s) { return s["moves"].size() == 2; });
    ASSERT_EQ(game["moves"].size(), 2u);
    const std::string saved = b.Get("/api/save?format=psq");
    auto [status, s] = b.Post("/api/hint", {{"turnMs", Scaled(300)}});
    ASSERT_EQ(status, 200) << s.dump();
    EXPECT_TRUE(s["hint"]["running"].get<bool>());
    s = b.WaitFor([](const json& st) { return st["hint"].is_object() && !st["hint"]["running"]; });
    const json hint = s["hint"];
    ASSERT_TRUE(hint.contains("cell")) << hint.dump();
    const int x = hint["cell"][0], y = hint["cell"][1];
    for (const json& m : s["moves"]) EXPECT_FALSE(m["x"] == x && m["y"] == y) << hint.dump();
    EXPECT_EQ(hint["move"], 2);
    EXPECT_EQ(hint["side"], 1);
    EXPECT_TRUE(hint["status"].contains("depth")) << hint.dump();
    EXPECT_EQ(hint["verdict"], "");
    EXPECT_EQ(s["moves"], game["moves"]);
    EXPECT_TRUE(s["thinking"].is_null());
    EXPECT_EQ(b.Get("/api/save?format=psq"), saved);
    // The person's move goes on as before. A hint asked while the brain
    // thinks stays for its position when the brain's move comes, and the
    // game growing past it keeps it; an undo that takes one of its moves
    // takes it away.
    ASSERT_EQ(b.Post("/api/move", {{"x", x}, {"y", y}}).first, 200);
    // {"move": null} is the default, the position now.
    std::tie(status, s) = b.Post("/api/hint", {{"turnMs", Scaled(300)}, {"move", nullptr}});
    ASSERT_EQ(status, 200) << s.dump();
    s = b.WaitFor([](const json& st) {
        return st["moves"].size() == 4 && st["hint"].is_object() && !st["hint"]["running"];
    });
    EXPECT_EQ(s["moves"].size(), 4u);
    ASSERT_TRUE(s["hint"].is_object());
    EXPECT_EQ(s["hint"]["move"], 3);
    EXPECT_TRUE(s["hint"]["cell"].is_array()) << s["hint"].dump();
    ASSERT_EQ(b.Post("/api/undo", json::object()).first, 200);
    EXPECT_TRUE(b.State()["hint"].is_null()) << "the undo took move 3";
    ASSERT_EQ(b.Post("/api/hint", {{"turnMs", Scaled(300)}, {"move", 1}}).first, 200);
    EXPECT_EQ(b.State()["hint"]["move"], 1);
    ASSERT_EQ(b.Post("/api/move", {{"x", x}, {"y", y}}).first, 200);
    s = b.WaitFor([](const json& st) { return st["moves"].size() == 4; });
    EXPECT_EQ(s["hint"]["move"], 1) << "the game only grew past move 1";

    // Black to move with an open three: a win by force, on the board shown
    // (the first set-up stones only).
    ASSERT_EQ(
        b.Post("/api/setup",
               {{"toMove", 1},
                {"stones", json::parse("[[5,7,1],[6,7,1],[7,7,1],[0,0,2],[14,0,2],[0,14,2]]")}})
            .first,
        200);
    std::tie(status, s) = b.Post("/api/hint", {{"turnMs", Scaled(500)}});
    ASSERT_EQ(status, 200) << s.dump();
    s = b.WaitFor([](const json& st) { return st["hint"].is_object() && !st["hint"]["running"]; });
    EXPECT_EQ(s["hint"]["verdict"], "Black wins by force") << s["hint"].dump();
    // Asked in an earlier position, White's view: no verdict there.
    std::tie(status, s) = b.Post("/api/hint", {{"turnMs", Scaled(300)}, {"move", 5}});
    ASSERT_EQ(status, 200) << s.dump();
    s = b.WaitFor([](const json& st) { return st["hint"].is_object() && !st["hint"]["running"]; });
    EXPECT_EQ(s["hint"]["side"], 2);
    EXPECT_TRUE(s["hint"].contains("cell"));
    // White to move against an open four: lost, and said so.
    ASSERT_EQ(b.Post("/api/setup",
                     {{"toMove", 2},
                      {"stones", json::parse("[[5,7,1],[6,7,1],[7,7,1],[8,7,1],[0,0,2],[14,0,2],"
                                             "[0,14,2]]")}})
                  .first,
              200);
    ASSERT_EQ(b.Post("/api/hint", {{"turnMs", Scaled(300)}}).first, 200);
    s = b.WaitFor([](const json& st) { return st["hint"].is_object() && !st["hint"]["running"]; });
    EXPECT_EQ(s["hint"]["verdict"], "White is lost") << s["hint"].dump();
    ASSERT_EQ(b.Post("/api/hint/cancel", json::object()).first, 200);
    EXPECT_TRUE(b.State()["hint"].is_null());
    EXPECT_EQ(b.Post("/api/hint", {{"move", 8}}).first, 400);
}

// The known blunder: White's 2,2 lets Black's four-three at 10,7 through
// (a closed three on row 7, two on column 10). The review, three brains at
// once, marks it and no move before it, names the brain's move, and the
// saved records and the CSV carry the marks (two brains where the machine
// allows no more).
TEST(Analysis, ReviewMarksTheBlunder) {
    Log in;
    Board b(Teed(in));
    const char* game = "15x15\n7,7\n6,7\n8,7\n8,8\n9,7\n9,8\n10,8\n7,8\n10,9\n2,2\n10,7\n";
    ASSERT_EQ(b.Post("/api/load", {{"format", "moves"}, {"text", game}}).first, 200);
    const int processes = b.Processes(3);
    auto [status, s] = b.Post("/api/review", {{"turnMs", Scaled(500)}, {"processes", processes}});
    ASSERT_EQ(status, 200) << s.dump();
    EXPECT_EQ(s["review"]["processes"], processes);
    EXPECT_EQ(s["review"]["total"], 12);
    s = b.WaitFor(
        [](const json& st) { return st["review"].is_object() && !st["review"]["running"]; });
    const json review = s["review"];
    EXPECT_EQ(review["done"], 12) << review.dump();
    EXPECT_EQ(review["scored"], true);
    EXPECT_EQ(review["error"], "");
    ASSERT_EQ(review["moves"].size(), 11u);
    for (const json& m : review["moves"]) {
        const int k = m["move"];
        if (k < 10) {
            EXPECT_EQ(m["mark"], "") << m.dump();
        }
        EXPECT_TRUE(m["preferred"].is_array()) << m.dump();
    }
    const json blunder = review["moves"][9];
    EXPECT_EQ(blunder["mark"], "blunder") << blunder.dump();
    EXPECT_EQ(blunder["played"], json::parse("[2,2]"));
    // White's defences: the four-three's cell, the four's end, or an end of
    // the three.
    const std::map<json, std::string> defences = {{json::parse("[10,7]"), "k8"},
                                                  {json::parse("[11,7]"), "l8"},
                                                  {json::parse("[10,6]"), "k9"},
                                                  {json::parse("[10,10]"), "k5"}};
    ASSERT_TRUE(defences.count(blunder["preferred"])) << blunder.dump();
    const std::string defence = defences.at(blunder["preferred"]);
    EXPECT_LE(blunder["after"].get<int>(), -ProvenScore);
    EXPECT_GE(review["moves"][10]["after"].get<int>(), ProvenScore) << "the four-three";

    // Each position went to a brain as a game of its own: RESTART, then
    // BOARD (BEGIN for the empty board, TURN for the first stone). A fresh
    // process is first warmed on the one-stone position TURN 7,7 at 100 ms.
    const size_t brains = static_cast<size_t>(processes);
    EXPECT_EQ(in.Count("START 15"), brains);
    EXPECT_EQ(in.Count("INFO timeout_turn 100\r"), brains);
    EXPECT_EQ(in.Count("RESTART"), 12u);
    EXPECT_EQ(in.Count("BOARD") + in.Count("BEGIN"), 11u);
    EXPECT_EQ(in.Count("TURN 7,7"), 1u + brains);

    const std::string csv = b.Get("/api/review.csv");
    std::istringstream lines(csv);
    std::string header, line, tenth;
    std::getline(lines, header);
    EXPECT_EQ(header, "move,side,played,preferred,score before,score after,mark,depth");
    int count = 0;
    while (std::getline(lines, line))
        if (++count == 10) tenth = line;
    EXPECT_EQ(count, 11);
    EXPECT_EQ(tenth.rfind("10,White,c13," + defence + ",", 0), 0u) << tenth;
    EXPECT_NE(tenth.find(",loss,blunder,"), std::string::npos) << tenth;
    // The move list carries the marks in a comment column and reads back;
    // the .psq carries them after its move lines.
    const std::string moves = b.Get("/api/save?format=moves");
    EXPECT_NE(moves.find("2,2 # blunder, brain: " + defence + ", score "), std::string::npos)
        << moves;
    const std::string psq = b.Get("/api/save?format=psq");
    EXPECT_NE(psq.find("11,8,0\r\nreview 1: brain: "), std::string::npos) << psq;
    EXPECT_NE(psq.find("review 10: blunder, brain: " + defence), std::string::npos) << psq;
    manager::Record record;
    EXPECT_EQ(manager::ReadPsq(psq, 0, record), "");
    EXPECT_EQ(record.moves.size(), 11u);
    ASSERT_EQ(b.Post("/api/load", {{"format", "moves"}, {"text", moves}}).first, 200);
    EXPECT_EQ(b.State()["moves"].size(), 11u);
    EXPECT_TRUE(b.State()["review"].is_null()) << "a new game has no review";
}

// The fake brain answering each request 400 ms late.
std::vector<std::string> Late() {
    return {"/bin/sh", "-c",
            "\"$0\" | while IFS= read -r l; do case $l in [0-9]*,[0-9]*) sleep 0.4;; esac; "
            "printf '%s\\n' \"$l\"; done",
            TARVO_FAKE_BRAIN_PATH};
}

// The last finished review stays (state, CSV) while a new one runs, comes
// back when that one is cancelled, and is replaced when a new one finishes.
TEST(Analysis, TheLastFinishedReviewStaysUntilANewOneFinishes) {
    Board b(Late());
    const char* game = "15x15\n7,7\n6,7\n8,7\n8,8\n9,7\n9,8\n";
    ASSERT_EQ(b.Post("/api/load", {{"format", "moves"}, {"text", game}}).first, 200);
    auto finished = [](const json& st) { return !st["review"]["running"].get<bool>(); };
    ASSERT_EQ(b.Post("/api/review", {{"turnMs", 1000}, {"processes", b.Processes(7)}}).first, 200);
    json s = b.WaitFor(finished);
    ASSERT_EQ(s["review"]["done"], 7);
    EXPECT_TRUE(s["lastReview"].is_null());
    const std::string csv = b.Get("/api/review.csv");
    // A slow one (one process): the finished one stays beside it.
    ASSERT_EQ(b.Post("/api/review", {{"turnMs", 2000}, {"processes", 1}}).first, 200);
    s = b.State();
    EXPECT_TRUE(s["review"]["running"].get<bool>());
    EXPECT_EQ(s["review"]["turnMs"], 2000);
    ASSERT_TRUE(s["lastReview"].is_object());
    EXPECT_EQ(s["lastReview"]["done"], 7);
    EXPECT_EQ(s["lastReview"]["turnMs"], 1000);
    EXPECT_EQ(b.Get("/api/review.csv"), csv) << "the download is of the finished one";
    // Cancelled: the finished one is the review again.
    s = b.Post("/api/review/cancel", json::object()).second;
    EXPECT_EQ(s["review"]["turnMs"], 1000);
    EXPECT_FALSE(s["review"]["cancelled"].get<bool>());
    EXPECT_TRUE(s["lastReview"].is_null());
    // A new one that finishes replaces it.
    ASSERT_EQ(b.Post("/api/review", {{"turnMs", 3000}, {"processes", b.Processes(7)}}).first, 200);
    EXPECT_EQ(b.State()["lastReview"]["turnMs"], 1000);
    s = b.WaitFor(finished);
    EXPECT_EQ(s["review"]["turnMs"], 3000);
    EXPECT_EQ(s["review"]["done"], 7);
    EXPECT_TRUE(s["lastReview"].is_null());
}

// The time left, checked against when the review really ends: a brain that
// answers each request 400 ms late, one process for seven positions. Once a
// position is done the estimate is within a position's time of the truth, and
// it counts down between answers.
TEST(Analysis, ReviewTimeLeftFollowsThePace) {
    Board b(Late());
    const char* game = "15x15\n7,7\n6,7\n8,7\n8,8\n9,7\n9,8\n";
    ASSERT_EQ(b.Post("/api/load", {{"format", "moves"}, {"text", game}}).first, 200);
    ASSERT_EQ(b.Post("/api/review", {{"turnMs", 1000}, {"processes", 1}}).first, 200);
    struct Sample {
        std::chrono::steady_clock::time_point at;
        int done;
        long long eta;
    };
    std::vector<Sample> samples;
    const json s = b.WaitFor([&](const json& st) {
        if (!st["review"]["running"].get<bool>()) return true;
        samples.push_back({std::chrono::steady_clock::now(), st["review"]["done"].get<int>(),
                           st["review"]["etaMs"].get<long long>()});
        return false;
    });
    const auto end = std::chrono::steady_clock::now();
    ASSERT_EQ(s["review"]["done"], 7);
    int checked = 0, countedDown = 0;
    for (size_t i = 0, first = 0; i < samples.size(); ++i) {
        const Sample& x = samples[i];
        if (samples[first].done != x.done) first = i;
        if (x.done == 0 || x.done == 7) continue;
        const long long truth =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - x.at).count();
        EXPECT_NEAR(x.eta, truth, 450) << "done " << x.done;
        ++checked;
        // The last sample of a count, 150 ms or more after its first.
        const bool last = i + 1 == samples.size() || samples[i + 1].done != x.done;
        if (last && x.at - samples[first].at > std::chrono::milliseconds(150))
            countedDown += x.eta < samples[first].eta - 100;
    }
    EXPECT_GT(checked, 10);
    EXPECT_GT(countedDown, 3) << "the estimate moves between answers";
}

// A brain whose status lines carry no score gets a review of its preferred
// moves alone; a review can be cancelled, and a new game ends it.
TEST(Analysis, ReviewWithoutScoresAndCancel) {
    const std::vector<std::string> unscored = {
        "/bin/sh", "-c", "\"$0\" | sed -u 's/^MESSAGE [0-9].*/MESSAGE thinking/'",
        TARVO_BRAIN_PATH};
    Board b(unscored);
    const char* game = "15x15\n7,7\n6,7\n8,7\n8,8\n9,7\n9,8\n";
    ASSERT_EQ(b.Post("/api/load", {{"format", "moves"}, {"text", game}}).first, 200);
    ASSERT_EQ(b.Post("/api/review", {{"turnMs", Scaled(300)}}).first, 200);
    json s = b.WaitFor(
        [](const json& st) { return st["review"].is_object() && !st["review"]["running"]; });
    const json review = s["review"];
    EXPECT_EQ(review["done"], 7);
    EXPECT_EQ(review["scored"], false);
    for (const json& m : review["moves"]) {
        EXPECT_TRUE(m["preferred"].is_array()) << m.dump();
        EXPECT_TRUE(m["before"].is_null()) << m.dump();
        EXPECT_EQ(m["mark"], "");
    }

    // A slow review cancelled at once stops with fewer positions done.
    Board slow({TARVO_FAKE_BRAIN_PATH, "--slow", "1", "3000"});
    ASSERT_EQ(slow.Post("/api/load", {{"format", "moves"}, {"text", game}}).first, 200);
    ASSERT_EQ(slow.Post("/api/review", {{"turnMs", 5000}, {"processes", 2}}).first, 200);
    auto [status, c] = slow.Post("/api/review/cancel", json::object());
    ASSERT_EQ(status, 200);
    EXPECT_TRUE(c["review"]["cancelled"].get<bool>());
    s = slow.WaitFor([](const json& st) { return !st["review"]["running"]; }, 3000);
    EXPECT_FALSE(s["review"]["running"].get<bool>()) << s["review"].dump();
    EXPECT_LT(s["review"]["done"].get<int>(), 7);
    ASSERT_EQ(slow.Post("/api/new", {{"mode", "black"}}).first, 200);
    EXPECT_TRUE(slow.State()["review"].is_null());
}

// The live analysis, with its own brain: steps of 500 ms, 1 s, 2 s up to the
// limit, each published; the four-three Black has after White's blunder is
// found (cell and verdict); a new position replaces the running one at once,
// a stop keeps the last result, and a cut of the game drops it. The game's
// own brains are never asked (a loaded game has none).
TEST(Analysis, LiveAnalysisDeepensAndFollowsThePosition) {
    Log in;
    Board b(Teed(in));
    const char* game = "15x15\n7,7\n6,7\n8,7\n8,8\n9,7\n9,8\n10,8\n7,8\n10,9\n2,2\n";
    ASSERT_EQ(b.Post("/api/load", {{"format", "moves"}, {"text", game}}).first, 200);
    auto [status, s] = b.Post("/api/analyse", {{"move", 4}, {"limitMs", 2000}});
    ASSERT_EQ(status, 200) << s.dump();
    EXPECT_EQ(s["analysis"]["move"], 4);
    EXPECT_EQ(s["analysis"]["side"], 1);
    EXPECT_TRUE(s["analysis"]["running"].get<bool>());
    std::vector<int> steps, depths;
    s = b.WaitFor([&](const json& st) {
        const json& a = st["analysis"];
        if (a["stepMs"] != 0 && (steps.empty() || steps.back() != a["stepMs"])) {
            steps.push_back(a["stepMs"]);
            depths.push_back(a["status"]["depth"]);
        }
        return !a["running"].get<bool>();
    });
    EXPECT_EQ(steps, (std::vector<int>{500, 1000, 2000}));
    ASSERT_EQ(depths.size(), 3u);
    EXPECT_LE(depths[0], depths[2]) << "deeper with more time";
    EXPECT_EQ(s["analysis"]["error"], "") << s["analysis"].dump();
    EXPECT_TRUE(s["analysis"]["cell"].is_array());
    EXPECT_TRUE(s["hint"].is_null()) << "the analysis is not a hint";

    // After White's blunder the four-three is found at the first step, and
    // a proven win ends the analysis there.
    std::tie(status, s) = b.Post("/api/analyse", {{"limitMs", 60000}});
    s = b.WaitFor([](const json& st) { return !st["analysis"]["running"].get<bool>(); });
    const json done = s["analysis"];
    EXPECT_EQ(done["move"], 10);
    EXPECT_EQ(done["stepMs"], 500);
    EXPECT_EQ(done["cell"], json::parse("[10,7]")) << done.dump();
    EXPECT_EQ(done["verdict"], "Black wins by force") << done.dump();
    EXPECT_EQ(in.Count("START 15"), 1u) << "one process, warmed once";

    // A variation from move 9 on (White's 2,2 replaced by the defence at 10,7):
    // at once the new position, side White's opponent to move.
    ASSERT_EQ(b.Post("/api/analyse", {{"limitMs", 60000}}).first, 200);
    std::tie(status, s) =
        b.Post("/api/analyse", {{"move", 9}, {"variation", {{10, 7}}}, {"limitMs", 60000}});
    ASSERT_EQ(status, 200) << s.dump();
    EXPECT_EQ(s["analysis"]["variation"], json::parse("[[10,7]]"));
    EXPECT_EQ(s["analysis"]["side"], 1);
    EXPECT_EQ(s["analysis"]["stepMs"], 0);
    s = b.WaitFor([](const json& st) { return st["analysis"]["stepMs"] == 500; }, Scaled(5000));
    ASSERT_EQ(s["analysis"]["stepMs"], 500) << s["analysis"].dump();
    EXPECT_TRUE(s["analysis"]["running"].get<bool>());
    EXPECT_TRUE(s["analysis"]["cell"].is_array());
    // Stopped: the result stays.
    std::tie(status, s) = b.Post("/api/analyse/stop", json::object());
    EXPECT_FALSE(s["analysis"]["running"].get<bool>());
    EXPECT_TRUE(s["analysis"]["cell"].is_array());
    EXPECT_EQ(b.State()["moves"].size(), 10u) << "the game is never changed";

    // The game cut below the position's moves: it goes.
    ASSERT_EQ(b.Post("/api/analyse", {{"move", 4}, {"limitMs", 60000}}).first, 200);
    ASSERT_EQ(b.Post("/api/continue", {{"mode", "watch"}, {"fromMove", 4}}).first, 200);
    EXPECT_TRUE(b.State()["analysis"].is_object()) << "its four moves are still the game's";
    ASSERT_EQ(b.Post("/api/new", {{"mode", "black"}}).first, 200);
    EXPECT_TRUE(b.State()["analysis"].is_null());
}

// A watched game goes on while a hint, a review and a live analysis of it
// run: no forfeit, the game's brains untouched; the review and the analysis
// of the game so far stay as the game grows past them, and are dropped when
// an undo-like cut takes their moves away.
TEST(Analysis, AGameInProgressIsNotDisturbed) {
    Board b({TARVO_BRAIN_PATH});
    ASSERT_EQ(b.Post("/api/new", {{"size", 15}, {"mode", "watch"}, {"turnMs", Scaled(200)}}).first,
              200);
    json s = b.WaitFor([](const json& st) { return st["moves"].size() >= 6; });
    ASSERT_GE(s["moves"].size(), 6u);
    ASSERT_EQ(b.Post("/api/review", {{"turnMs", Scaled(300)}, {"processes", 2}}).first, 200);
    ASSERT_EQ(b.Post("/api/hint", {{"turnMs", Scaled(300)}, {"move", 3}}).first, 200);
    ASSERT_EQ(b.Post("/api/analyse", {{"move", 4}, {"limitMs", 60000}}).first, 200);
    const size_t reviewed = b.State()["review"]["total"];
    s = b.WaitFor([&](const json& st) {
        return st["over"].get<bool>() ||
               (st["moves"].size() >= reviewed + 6 && !st["review"]["running"].get<bool>());
    });
    EXPECT_NE(s["result"].is_object() ? s["result"]["reason"] : json("none"), "forfeit")
        << s["result"].dump();
    ASSERT_TRUE(s["review"].is_object()) << "the game only grew";
    EXPECT_EQ(s["review"]["done"], s["review"]["total"]);
    ASSERT_TRUE(s["analysis"].is_object()) << "the game only grew";
    EXPECT_GE(s["analysis"]["stepMs"].get<int>(), 500) << "it searched beside the game";
    ASSERT_EQ(b.Post("/api/pause", json::object()).first, 200);
    ASSERT_EQ(b.Post("/api/continue", {{"mode", "watch"}, {"fromMove", 2}}).first, 200);
    s = b.State();
    EXPECT_TRUE(s["review"].is_null()) << "the cut took moves it reviewed";
    EXPECT_TRUE(s["hint"].is_null());
    EXPECT_TRUE(s["analysis"].is_null());
}

}  // namespace
}  // namespace webboard

// Complete games: two brain processes play each other through the protocol,
// refereed move by move (free cell, exact "x,y", on time, end of game under the
// rule), and answer times at three budgets. The referee's own tests are the
// manager library's.
#include "tests/support/selfplay.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

namespace tarvo {
namespace {

std::string Summary(const SelfPlayResult& r) {
    std::string text;
    switch (r.end) {
        case GameEnd::Win:
            text = "win";
            break;
        case GameEnd::Draw:
            text = "draw";
            break;
        case GameEnd::Unfinished:
            text = "unfinished";
            break;
        default:
            text = "fault: ";
            text += r.fault;
    }
    text += " after " + std::to_string(r.moves.size()) + " stones:";
    for (const PlayedMove& m : r.moves)
        text += " " + std::to_string(m.cell.x) + "," + std::to_string(m.cell.y);
    return text;
}

// ---------------------------------------------------------------------------
// The referee's verdicts on bad answers.

// A scripted stand-in brain that answers every move request with one fixed
// line: the referee must catch each kind of bad answer.
TEST(SelfPlayReferee, BadAnswersAreFaults) {
    const struct {
        const char* answer;
        const char* fault;
    } cases[] = {
        {"7,7", "move on an occupied cell"},  // the second brain repeats the first stone
        {"7,8 ", "malformed move line"},
        {"DEBUG thinking", "malformed move line"},
        {"-1,-1", "malformed move line"},
        {"15,0", "move off the board"},
        {"MESSAGE nothing", "no move within the limit"},
    };
    for (const auto& c : cases) {
        const std::string script = std::string(
                                       "while IFS= read -r line; do case \"$line\" in "
                                       "START*|RESTART*) echo OK;; BEGIN*|TURN*|DONE*) echo '") +
                                   c.answer + "';; END*) exit 0;; esac; done";
        SelfPlayer players[2];
        ASSERT_EQ(StartPlayers(players, {"/bin/bash", "-c", script}), "");
        SelfPlayOptions options;
        options.timeoutTurnMs = 50;
        options.lateMarginMs = 200;
        SelfPlayResult r = PlaySelfGame(players, options);
        EXPECT_EQ(r.end, GameEnd::Fault) << c.answer;
        EXPECT_NE(r.fault.find(c.fault), std::string::npos) << c.answer << ": " << r.fault;
        EndPlayers(players);
    }
}

// ---------------------------------------------------------------------------
// Short complete games. This suite also runs against the Windows build.

TEST(SelfPlayGame, TwoShortGamesWithAnOpeningAResumeAndARestart) {
    SelfPlayer players[2];
    ASSERT_EQ(StartPlayers(players, BrainCommand()), "");

    // Free-style from a balanced opening (BOARD for both brains), with a break
    // at ten stones after which both brains resume from a BOARD list.
    SelfPlayOptions options;
    options.size = 15;
    options.timeoutTurnMs = 100;
    std::vector<manager::Opening> openings;
    ASSERT_EQ(manager::LoadOpenings(DefaultOpeningsPath(), openings), "");
    ASSERT_FALSE(openings.empty());
    ASSERT_EQ(manager::PlaceOpening(openings[0], 15, options.opening), "");
    options.resumeAfter = 10;
    SelfPlayResult first = PlaySelfGame(players, options);
    EXPECT_TRUE(first.end == GameEnd::Win || first.end == GameEnd::Draw) << Summary(first);

    // Exact five on the same processes: RESTART, then BEGIN and TURN.
    options.exactFive = 1;
    options.opening.clear();
    options.resumeAfter = 0;
    SelfPlayResult second = PlaySelfGame(players, options);
    EXPECT_TRUE(second.end == GameEnd::Win || second.end == GameEnd::Draw) << Summary(second);

    EXPECT_EQ(EndPlayers(players), "");
}

// ---------------------------------------------------------------------------
// A handful of games on several sizes under both rules, at small budgets.

struct MatchCase {
    int size;
    int exactFive;
    int games;
    bool openings;
    int resumeAfter;
    bool startEachGame;
};

void PrintTo(const MatchCase& c, std::ostream* os) {
    *os << c.size << "x" << c.size << (c.exactFive ? " exact five" : " free-style") << ", "
        << c.games << " games";
}

class SelfPlayMatch : public ::testing::TestWithParam<MatchCase> {};

TEST_P(SelfPlayMatch, GamesEndWithoutAFault) {
    const MatchCase c = GetParam();
    SelfPlayer players[2];
    ASSERT_EQ(StartPlayers(players, BrainCommand()), "");
    std::vector<manager::Opening> openings;
    ASSERT_EQ(manager::LoadOpenings(DefaultOpeningsPath(), openings), "");
    for (int g = 0; g < c.games; ++g) {
        SelfPlayOptions options;
        options.size = c.size;
        options.exactFive = c.exactFive;
        options.timeoutTurnMs = 50;
        options.resumeAfter = c.resumeAfter;
        options.restartBetweenGames = !c.startEachGame;
        if (c.openings && !openings.empty()) {
            // Different openings for different cases and games.
            const auto& o = openings[(c.size * 7 + c.exactFive * 3 + g) % openings.size()];
            manager::PlaceOpening(o, c.size, options.opening);
        }
        SelfPlayResult r = PlaySelfGame(players, options);
        ASSERT_NE(r.end, GameEnd::Fault) << "game " << g + 1 << ": " << Summary(r);
        EXPECT_NE(r.end, GameEnd::Unfinished);
        // Boards below five cells a side hold no line of five: always a draw.
        if (c.size < 5) {
            EXPECT_EQ(r.end, GameEnd::Draw) << Summary(r);
        }
        if (r.end == GameEnd::Draw) {
            EXPECT_EQ(r.moves.size(), static_cast<size_t>(c.size * c.size));
        }
    }
    EXPECT_EQ(EndPlayers(players), "");
}

INSTANTIATE_TEST_SUITE_P(
    Boards, SelfPlayMatch,
    ::testing::Values(MatchCase{1, 0, 2, false, 0, false}, MatchCase{2, 1, 2, false, 0, true},
                      MatchCase{4, 0, 1, false, 5, false}, MatchCase{5, 1, 2, false, 0, false},
                      MatchCase{7, 0, 2, false, 6, false}, MatchCase{10, 1, 2, false, 0, true},
                      MatchCase{15, 0, 2, true, 12, false}, MatchCase{15, 1, 2, true, 0, false},
                      MatchCase{19, 0, 2, true, 0, true}, MatchCase{20, 1, 2, true, 14, false},
                      MatchCase{20, 0, 1, false, 0, false}),
    [](const ::testing::TestParamInfo<MatchCase>& info) {
        return "Size" + std::to_string(info.param.size) +
               (info.param.exactFive ? "Exact" : "Free") + std::to_string(info.index);
    });

// ---------------------------------------------------------------------------
// Answer times: every answer within timeout_turn, with a generous margin (the
// referee's late-move limit, timeout_turn plus a scaled second). The
// distribution itself is measured with the selfplay tool.

class TurnTiming : public ::testing::TestWithParam<int> {};

TEST_P(TurnTiming, EveryAnswerArrivesInTime) {
    const int budget = GetParam();
    SelfPlayer players[2];
    ASSERT_EQ(StartPlayers(players, BrainCommand()), "");
    std::vector<manager::Opening> openings;
    ASSERT_EQ(manager::LoadOpenings(DefaultOpeningsPath(), openings), "");
    SelfPlayOptions options;
    options.size = budget == 500 ? 20 : 15;
    options.timeoutTurnMs = budget;
    if (!openings.empty()) {
        ASSERT_EQ(manager::PlaceOpening(openings[budget % openings.size()], options.size,
                                        options.opening),
                  "");
    }
    options.maxStones = budget >= 1000 ? 11 : budget >= 500 ? 15 : 0;  // about 8 and 12 answers
    SelfPlayResult r = PlaySelfGame(players, options);
    EXPECT_NE(r.end, GameEnd::Fault) << Summary(r);
    const AnswerTimes t = SummariseAnswerTimes(r.moves);
    EXPECT_GT(t.count, 0);
    std::printf("timeout_turn %d ms: %d answers, median %.1f ms, worst %.1f ms\n", budget, t.count,
                t.median, t.worst);
    EXPECT_EQ(EndPlayers(players), "");
}

INSTANTIATE_TEST_SUITE_P(Budgets, TurnTiming, ::testing::Values(100, 500, 1000));

}  // namespace
}  // namespace tarvo

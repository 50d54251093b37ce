// Matches of two brains: the figures against values worked out by hand and
// against the likelihood ratio computed the long way; a short match of the
// real brain against itself, each process's input logged, for the colours
// and the score; a brain that forfeits, for the scoring of faults and the
// sequential test's stop.
#include "tests/support/match.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "manager/referee.h"

namespace tarvo {
namespace {

// ---------------------------------------------------------------------------
// The figures.

TEST(MatchFigures, EloOfAScoreAndBack) {
    const struct {
        double score, elo;
    } cases[] = {
        {0.5, 0}, {0.75, 190.8485019}, {0.1, -381.6970038}, {10.0 / 11, 400}, {1.0 / 11, -400}};
    for (const auto& c : cases) {
        EXPECT_NEAR(EloOfScore(c.score), c.elo, 1e-6) << c.score;
        EXPECT_NEAR(ScoreOfElo(c.elo), c.score, 1e-9) << c.elo;
    }
    EXPECT_EQ(EloOfScore(0), -INFINITY);
    EXPECT_EQ(EloOfScore(1), INFINITY);
}

// The first row by hand: 100 games, score s = (60 + 20 / 2) / 100 = 0.7,
// 400 log10(0.7 / 0.3) = 147.19 Elo; the spread of one game's score is
// (60 * 0.3^2 + 20 * 0.2^2 + 20 * 0.7^2) / 100 = 0.16, so the standard error
// of s is sqrt(0.16 / 100) = 0.04 and the 95% interval 0.7 -+ 1.96 * 0.04 =
// 0.6216 .. 0.7784, or 86.22 .. 218.25 Elo: an error of 66.01. LOS is
// Phi((w - l) / sqrt(w + l)); for 55 wins and 45 losses Phi(1) = 0.8413447.
TEST(MatchFigures, EloErrorAndLikelihoodOfSuperiorityOfGames) {
    const struct {
        GameTally t;
        double elo, error, los;
    } cases[] = {
        {{60, 20, 20}, 147.190714, 66.013381, 0.99999613},
        {{55, 10, 45}, 31.672498, 62.830105, 0.84134475},
        {{30, 50, 20}, 34.860070, 48.470228, 0.92135040},
        {{52, 0, 48}, 13.904843, 69.050012, 0.65542174},
        {{120, 260, 100}, 14.484869, 21.064808, 0.91123507},
        {{20, 20, 60}, -147.190714, 66.013381, 0.00000387},
        {{10, 80, 10}, 0, 30.531864, 0.5},
    };
    for (const auto& c : cases) {
        const EloEstimate e = EloOfGames(c.t);
        EXPECT_NEAR(e.elo, c.elo, 1e-5) << c.t.wins << " " << c.t.draws << " " << c.t.losses;
        EXPECT_NEAR(e.error, c.error, 1e-5) << c.t.wins << " " << c.t.draws << " " << c.t.losses;
        EXPECT_NEAR(LikelihoodOfSuperiority(c.t), c.los, 1e-7) << c.t.wins << " " << c.t.losses;
    }
    EXPECT_EQ(LikelihoodOfSuperiority({0, 7, 0}), 0.5);
    EXPECT_EQ(EloOfGames({5, 0, 0}).elo, INFINITY);
    EXPECT_EQ(EloOfGames({0, 0, 5}).error, INFINITY);
}

// The pairs' scores per game are 0, 1/4, 1/2, 3/4 and 1. The first row: mean
// 1/2, spread (2 * 5 * 1/4 + 2 * 20 * 1/16) / 100 = 0.05, standard error
// sqrt(0.05 / 100) = 0.02236, interval 0.5 -+ 0.04383, 400 log10(0.54383 /
// 0.45617) = 30.53 Elo either way.
TEST(MatchFigures, EloAndErrorOfPairs) {
    const struct {
        PairTally p;
        double elo, error;
    } cases[] = {
        {{5, 20, 50, 20, 5}, 0, 30.531864},
        {{10, 40, 150, 80, 20}, 34.860070, 17.325028},
        {{2, 30, 100, 50, 10}, 32.668019, 19.721701},
    };
    for (const auto& c : cases) {
        const EloEstimate e = EloOfPairs(c.p);
        EXPECT_NEAR(e.elo, c.elo, 1e-5) << c.p[0] << " " << c.p[1] << " " << c.p[2];
        EXPECT_NEAR(e.error, c.error, 1e-5) << c.p[0] << " " << c.p[1] << " " << c.p[2];
    }
}

// The likelihood ratio the long way: the five results' frequencies fitted by
// maximum likelihood under the constraint that the mean score is s (p_k =
// q_k / (1 + x (a_k - s)) with x where the constraint holds, found by
// bisection), the log-likelihood of the counts under that fit, H1's less H0's.
double LogLikelihoodAt(const PairTally& pairs, double s) {
    double n = 0;
    for (int k : pairs) n += k;
    auto f = [&](double x) {
        double sum = 0;
        for (int k = 0; k < 5; ++k) sum += pairs[k] / n * (k / 4.0 - s) / (1 + x * (k / 4.0 - s));
        return sum;
    };
    double lo = -1 / (1 - s) + 1e-12, hi = 1 / s - 1e-12;  // every 1 + x (a - s) > 0
    for (int i = 0; i < 200; ++i) (f((lo + hi) / 2) > 0 ? lo : hi) = (lo + hi) / 2;
    const double x = (lo + hi) / 2;
    double sum = 0;
    for (int k = 0; k < 5; ++k)
        if (pairs[k] > 0) sum += pairs[k] * std::log(pairs[k] / n / (1 + x * (k / 4.0 - s)));
    return sum;
}

TEST(MatchFigures, SprtBoundsAndLikelihoodRatio) {
    const struct {
        double alpha, beta, lower, upper;
    } bounds[] = {
        {0.05, 0.05, -2.9444390, 2.9444390},  // ln(1/19), ln 19
        {0.05, 0.10, -2.2512918, 2.8903718},  // ln(0.1 / 0.95), ln 18
    };
    for (const auto& b : bounds) {
        SprtSettings s;
        s.alpha = b.alpha;
        s.beta = b.beta;
        EXPECT_NEAR(s.Lower(), b.lower, 1e-6);
        EXPECT_NEAR(s.Upper(), b.upper, 1e-6);
    }

    // By hand for the first row: 300 pairs, mean (40/4 + 150/2 + 80 * 3/4 +
    // 20) / 300 = 0.55, spread (10 * 0.55^2 + 40 * 0.3^2 + 150 * 0.05^2 + 80 *
    // 0.2^2 + 20 * 0.45^2) / 300 = 0.0408333; s0 = 1/2, s1 = 1 / (1 + 10^(-5 /
    // 400)) = 0.5071945; LLR = 300 (s1 - s0) (1.1 - s0 - s1) / (2 * 0.0408333)
    // = 2.108649.
    const struct {
        PairTally p;
        double elo0, elo1, llr;
    } cases[] = {
        {{10, 40, 150, 80, 20}, 0, 5, 2.108649},    {{30, 120, 300, 130, 20}, 0, 5, -0.715326},
        {{20, 100, 250, 110, 20}, -3, 3, 0.466981}, {{5, 60, 200, 40, 10}, 0, 10, -2.164219},
        {{50, 200, 600, 250, 60}, 0, 5, 2.009174},  {{100, 300, 700, 200, 50}, 0, 5, -7.964984},
    };
    for (const auto& c : cases) {
        const double llr = SprtLlr(c.p, c.elo0, c.elo1);
        EXPECT_NEAR(llr, c.llr, 1e-5) << c.p[0] << " " << c.p[1] << " " << c.p[2];
        // The normal approximation stays within a tenth of the exact ratio here.
        const double exact =
            LogLikelihoodAt(c.p, ScoreOfElo(c.elo1)) - LogLikelihoodAt(c.p, ScoreOfElo(c.elo0));
        EXPECT_NEAR(llr, exact, 0.1 * std::abs(exact) + 0.02)
            << c.p[0] << " " << c.p[1] << " " << c.p[2];
    }
    SprtSettings s;
    EXPECT_EQ(SprtLlr({}, 0, 5), 0);
    EXPECT_EQ(Decide(2.9, s), SprtVerdict::Continue);
    EXPECT_EQ(Decide(2.95, s), SprtVerdict::H1);
    EXPECT_EQ(Decide(-2.95, s), SprtVerdict::H0);
    // Like results all along still decide, and soon, on a finite ratio.
    EXPECT_TRUE(std::isfinite(SprtLlr({0, 0, 0, 0, 3}, 0, 5)));
    EXPECT_EQ(Decide(SprtLlr({0, 0, 0, 0, 3}, 0, 5), s), SprtVerdict::H1);
    EXPECT_EQ(Decide(SprtLlr({3, 0, 0, 0, 0}, 0, 5), s), SprtVerdict::H0);
    EXPECT_EQ(Decide(SprtLlr({0, 0, 9, 0, 0}, 0, 5), s), SprtVerdict::H0) << "equal: not 5 Elo";
}

// ---------------------------------------------------------------------------
// Matches of real brains.

// A scratch folder, removed with what is in it at the end of the test.
struct ScratchDir {
    std::string path;
    ScratchDir() {
        char name[] = "/tmp/tarvo-match-XXXXXX";
        path = mkdtemp(name) ? name : "";
    }
    ~ScratchDir() {
        for (const std::string& f : Files()) std::remove(f.c_str());
        rmdir(path.c_str());
    }
    std::vector<std::string> Files(const std::string& prefix = "") const {
        std::vector<std::string> files;
        if (DIR* d = opendir(path.c_str())) {
            while (dirent* e = readdir(d))
                if (std::string name = e->d_name; name.rfind(prefix, 0) == 0 && name[0] != '.')
                    files.push_back(path + "/" + name);
            closedir(d);
        }
        return files;
    }
};

// The brain reading a copy of its input, one file a process: dir/prefix.PID.
// The brain is the process the manager waits for; the copier goes with its
// process group.
std::vector<std::string> Logged(const std::string& dir, const std::string& prefix) {
    std::string brain;
    for (const std::string& w : BrainCommand()) brain += "'" + w + "' ";
    return {"/bin/bash", "-c", "exec " + brain + "< <(exec tee " + dir + "/" + prefix + ".$$)"};
}

// What a brain process was told in each game it played: the colour it played
// (from its first BOARD list, own stones 1) and the opponent's stones.
struct ToldGame {
    std::set<std::pair<int, int>> own, opponent;
};
std::vector<ToldGame> ReadLog(const std::string& path) {
    std::vector<ToldGame> games;
    std::ifstream in(path);
    std::string line;
    bool inBoard = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        int x, y, who;
        if (line.rfind("START", 0) == 0 || line == "RESTART") {
            games.emplace_back();
        } else if (line == "BOARD") {
            inBoard = true;
        } else if (line == "DONE") {
            inBoard = false;
        } else if (inBoard && std::sscanf(line.c_str(), "%d,%d,%d", &x, &y, &who) == 3) {
            (who == 1 ? games.back().own : games.back().opponent).insert({x, y});
        } else if (std::sscanf(line.c_str(), "TURN %d,%d", &x, &y) == 2) {
            games.back().opponent.insert({x, y});
        }
    }
    return games;
}

TEST(Match, ColoursSwapOnEachOpeningAndTheScoreAddsUp) {
    ScratchDir dir;
    ASSERT_NE(dir.path, "");
    MatchOptions options;
    options.first = Logged(dir.path, "first");
    options.second = Logged(dir.path, "second");
    options.game.timeoutTurnMs = 30;
    ASSERT_EQ(manager::LoadOpenings(MatchOpeningsPath(), options.openings), "");
    ASSERT_GE(options.openings.size(), 3u);
    options.openings.resize(3);
    options.games = 6;
    options.jobs = 2;
    int calls = 0;
    options.onGame = [&](const MatchGame&) { ++calls; };
    const MatchResult r = PlayMatch(options);
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.endFault, "");
    EXPECT_EQ(calls, 6);
    ASSERT_EQ(r.games.size(), 6u);
    EXPECT_EQ(r.faults[0] + r.faults[1] + r.unscored, 0);

    // Each game replayed by the referee: its opening, its colours, its points.
    GameTally tally, asBlack;
    PairTally pairs{};
    for (const MatchGame& m : r.games) {
        const int g = m.index;
        EXPECT_EQ(m.opening, g / 2);
        EXPECT_EQ(m.firstIsBlack, g % 2 == 0);
        std::vector<manager::Move> moves;
        for (const PlayedMove& p : m.result.moves)
            moves.push_back(
                {p.cell.x, p.cell.y, p.player == 0 ? manager::Black : manager::White, 0});
        std::vector<manager::Move> opening;
        ASSERT_EQ(manager::PlaceOpening(options.openings[g / 2], 15, opening), "");
        for (size_t i = 0; i < opening.size(); ++i)
            EXPECT_EQ((manager::Cell{moves[i].x, moves[i].y}),
                      (manager::Cell{opening[i].x, opening[i].y}));
        const manager::Replay replay = manager::ReplayMoves(15, 0, moves);
        ASSERT_EQ(replay.error, "");
        int points = 1;
        if (replay.outcome && replay.outcome->winner != 0)
            points = (replay.outcome->winner == manager::Black) == m.firstIsBlack ? 2 : 0;
        else
            EXPECT_EQ(moves.size(), 225u) << "a draw fills the board";
        EXPECT_EQ(m.points, points) << "game " << g;
        (points == 2 ? tally.wins : points == 1 ? tally.draws : tally.losses)++;
        if (m.firstIsBlack)
            (points == 2 ? asBlack.wins : points == 1 ? asBlack.draws : asBlack.losses)++;
        if (g % 2 == 1) ++pairs[r.games[g - 1].points + points];
    }
    EXPECT_EQ(r.tally.wins, tally.wins);
    EXPECT_EQ(r.tally.draws, tally.draws);
    EXPECT_EQ(r.tally.losses, tally.losses);
    EXPECT_EQ(r.asBlack.wins, asBlack.wins);
    EXPECT_EQ(r.asBlack.losses, asBlack.losses);
    EXPECT_EQ(r.pairs, pairs);

    // What each process was told: in the game on opening k where the first
    // brain is Black, the first brain's process got Black's stones as its own
    // and exactly White's moves as the opponent's (all but a last winning
    // one), and the second brain's process the other way round.
    for (const char* brain : {"first", "second"}) {
        std::map<std::pair<int, bool>, int> seen;  // opening, as Black
        const std::vector<std::string> logs = dir.Files(brain);
        EXPECT_EQ(logs.size(), 2u) << "one process of each brain a job";
        for (const std::string& log : logs) {
            for (const ToldGame& told : ReadLog(log)) {
                ASSERT_FALSE(told.own.empty() && told.opponent.empty());
                const MatchGame* match = nullptr;
                for (const MatchGame& m : r.games) {
                    const bool black = m.firstIsBlack == (brain[0] == 'f');
                    std::set<std::pair<int, int>> own, opponent;
                    for (const PlayedMove& p : m.result.moves)
                        ((p.player == 0) == black ? own : opponent).insert({p.cell.x, p.cell.y});
                    bool fits = true;
                    for (auto c : told.own) fits = fits && own.count(c);
                    for (auto c : told.opponent) fits = fits && opponent.count(c);
                    if (fits && opponent.size() - told.opponent.size() <= 1) match = &m;
                }
                ASSERT_NE(match, nullptr) << brain << " played a game the match did not record";
                ++seen[{match->opening, match->firstIsBlack == (brain[0] == 'f')}];
            }
        }
        for (int k = 0; k < 3; ++k)
            for (bool black : {true, false})
                EXPECT_EQ((seen[{k, black}]), 1) << brain << " opening " << k << " black " << black;
    }
}

TEST(Match, AForfeitLosesTheGameAndTheSequentialTestStops) {
    MatchOptions options;
    options.first = BrainCommand();
    options.second = {TARVO_FAKE_BRAIN_PATH, "--crash", "1"};  // exits at its first move
    options.game.timeoutTurnMs = 30;
    ASSERT_EQ(manager::LoadOpenings(MatchOpeningsPath(), options.openings), "");
    options.games = 40;
    options.jobs = 2;
    options.sprt = SprtSettings{};
    const MatchResult r = PlayMatch(options);
    ASSERT_EQ(r.error, "");
    const int played = static_cast<int>(r.games.size());
    EXPECT_EQ(r.verdict, SprtVerdict::H1);
    EXPECT_GE(r.decidedAfter, 2);
    EXPECT_LE(played, r.decidedAfter + options.jobs) << "only the games under way go on";
    EXPECT_EQ(r.tally.wins, played);
    EXPECT_EQ(r.faults[1], played);
    EXPECT_EQ(r.faults[0], 0);
    for (const MatchGame& m : r.games) {
        EXPECT_EQ(m.points, 2);
        EXPECT_NE(m.result.fault.find(m.firstIsBlack ? "white" : "black"), std::string::npos)
            << m.result.fault;
    }
    EXPECT_GT(r.llr, options.sprt->Upper());
}

}  // namespace
}  // namespace tarvo

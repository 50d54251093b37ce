// The balanced openings: the file kept with the tests checked from scratch
// (format, stones on the board, no position twice under the board's eight
// symmetries, balance as the brain weighs it now), the symmetry key against a
// brute-force comparison, and the generator run against the real brain.
#include "tests/support/openings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "manager/referee.h"
#include "tests/support/brain_client.h"
#include "tests/support/selfplay.h"

namespace tarvo {
namespace {

using manager::Cell;
using manager::Opening;

// The eight maps of the square onto itself as matrices (x, y) -> (a x + b y,
// c x + d y).
constexpr int Maps[8][4] = {{1, 0, 0, 1},  {0, -1, 1, 0}, {-1, 0, 0, -1}, {0, 1, -1, 0},
                            {-1, 0, 0, 1}, {0, 1, 1, 0},  {1, 0, 0, -1},  {0, -1, -1, 0}};

// Black's and White's stones as two sets.
std::pair<std::set<std::pair<int, int>>, std::set<std::pair<int, int>>> Sides(const Opening& o,
                                                                              int map = 0) {
    std::pair<std::set<std::pair<int, int>>, std::set<std::pair<int, int>>> sides;
    const int* m = Maps[map];
    for (size_t i = 0; i < o.size(); ++i)
        (i % 2 ? sides.second : sides.first)
            .insert({m[0] * o[i].x + m[1] * o[i].y, m[2] * o[i].x + m[3] * o[i].y});
    return sides;
}

bool SameUnderASymmetry(const Opening& a, const Opening& b) {
    for (int map = 0; map < 8; ++map)
        if (Sides(a, map) == Sides(b)) return true;
    return false;
}

// The header line "Made by: openings ... --turn T ... --mean M --score S".
int HeaderValue(const std::string& path, const std::string& option) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        const size_t at = line.find(option + " ");
        if (line.rfind("# Made by:", 0) == 0 && at != std::string::npos)
            return std::atoi(line.c_str() + at + option.size() + 1);
    }
    return -1;
}

TEST(BalancedOpenings, TheFileHoldsThreeHundredUniqueLegalBalancedOpenings) {
    const std::string path = MatchOpeningsPath();
    std::vector<Opening> openings;
    ASSERT_EQ(manager::LoadOpenings(path, openings), "");
    ASSERT_GE(openings.size(), 300u);
    for (const Opening& o : openings) {
        ASSERT_EQ(o.size(), 3u);
        for (const Cell& c : o) {
            EXPECT_LE(std::abs(c.x), 3);
            EXPECT_LE(std::abs(c.y), 3);
        }
        for (int size : {15, 19, 20}) {
            std::vector<manager::Move> moves;
            ASSERT_EQ(manager::PlaceOpening(o, size, moves), "");
            const manager::Replay replay = manager::ReplayMoves(size, 0, moves);
            EXPECT_EQ(replay.error, "");
            EXPECT_FALSE(replay.outcome);
        }
    }
    for (size_t i = 0; i < openings.size(); ++i)
        for (size_t j = i + 1; j < openings.size(); ++j)
            EXPECT_FALSE(SameUnderASymmetry(openings[i], openings[j])) << i + 1 << " " << j + 1;

    // Balance as the file's header states it, weighed again now by the brain
    // this build made (given more time on a slow host). The scores at a time
    // limit move with the depth reached, so openings are weighed until a
    // dozen came out at one depth, and most of those must hold within twice
    // the header's limit, and all within twice its score limit.
    OpeningRules rules;
    rules.turnMs = ScaledTimeout(HeaderValue(path, "--turn"));
    rules.meanLimit = HeaderValue(path, "--mean");
    rules.scoreLimit = HeaderValue(path, "--score");
    ASSERT_GT(rules.turnMs, 0);
    ASSERT_GT(rules.meanLimit, 0);
    ASSERT_GT(rules.scoreLimit, 0);
    manager::Brain brain(BrainCommand());
    ASSERT_EQ(brain.Start(WeighingSettings(rules)), "");
    ASSERT_EQ(Weigh(brain, {{0, 0}}, rules).error, "");  // the first search builds the tables
    int weighed = 0, near = 0;
    for (size_t i = 0; i < openings.size() && weighed < 12; i += 5) {
        const OpeningBalance b = Weigh(brain, openings[i], rules);
        ASSERT_EQ(b.error, "");
        std::printf("opening %zu: %d at depth %d, %d at depth %d: %.1f\n", i + 1, b.toMove,
                    b.depthToMove, b.reply, b.depthReply, b.Mean());
        EXPECT_LE(std::abs(b.toMove), 2 * rules.scoreLimit) << "opening " << i + 1;
        EXPECT_LE(std::abs(b.reply), 2 * rules.scoreLimit) << "opening " << i + 1;
        if (b.depthToMove != b.depthReply) continue;
        ++weighed;
        near += std::abs(b.Mean()) <= 2 * rules.meanLimit;
    }
    std::printf("%d of %d weighed at one depth are within %d\n", near, weighed,
                2 * rules.meanLimit);
    EXPECT_EQ(weighed, 12);
    EXPECT_GE(near * 5, weighed * 4);
    brain.End();
}

// Two openings get one key exactly when a symmetry maps one onto the other,
// on random openings of a small square (where such pairs are common) and on
// each opening's own eight images played in another order.
TEST(BalancedOpenings, OneKeyForTheSamePositionUnderASymmetry) {
    std::mt19937 random(3);
    std::uniform_int_distribution<int> offset(-1, 1);
    std::vector<Opening> openings;
    while (openings.size() < 300) {
        Opening o;
        while (o.size() < 4) {
            const Cell c{offset(random), offset(random)};
            if (std::find(o.begin(), o.end(), c) == o.end()) o.push_back(c);
        }
        openings.push_back(o);
    }
    int same = 0;
    for (size_t i = 0; i < openings.size(); ++i) {
        for (size_t j = i + 1; j < openings.size(); ++j) {
            const bool expected = SameUnderASymmetry(openings[i], openings[j]);
            same += expected;
            ASSERT_EQ(SymmetryKey(openings[i]) == SymmetryKey(openings[j]), expected)
                << i << " " << j;
        }
        for (int s = 0; s < 8; ++s) {
            Opening t = Transformed(openings[i], s);
            EXPECT_TRUE(SameUnderASymmetry(t, openings[i]));
            std::swap(t[0], t[2]);  // Black's stones the other way round
            EXPECT_EQ(SymmetryKey(t), SymmetryKey(openings[i]));
        }
    }
    EXPECT_GT(same, 100);
}

// The generator against the real brain: what it keeps holds its own rules
// and is new under the symmetries; the key of what it rejected is spent too.
TEST(BalancedOpenings, TheGeneratorKeepsBalancedNewOpenings) {
    OpeningRules rules;
    rules.turnMs = 50;
    const Generated g = GenerateOpenings(BrainCommand(), rules, 4, 11, 2);
    ASSERT_EQ(g.error, "");
    ASSERT_EQ(g.openings.size(), 4u);
    EXPECT_GE(g.candidates, 4);
    for (size_t i = 0; i < g.openings.size(); ++i) {
        const GeneratedOpening& o = g.openings[i];
        EXPECT_TRUE(o.balance.Balanced(rules));
        EXPECT_EQ(o.balance.depthToMove, o.balance.depthReply);
        EXPECT_LE(std::abs(o.balance.Mean()), rules.meanLimit);
        ASSERT_EQ(o.opening.size(), 3u);
        std::vector<manager::Move> moves;
        EXPECT_EQ(manager::PlaceOpening(o.opening, 15, moves), "");
        for (size_t j = 0; j < i; ++j)
            EXPECT_FALSE(SameUnderASymmetry(o.opening, g.openings[j].opening));
    }
    // A brain that cannot start is an error, not an empty list.
    EXPECT_NE(GenerateOpenings({"/nonexistent/brain"}, rules, 1, 1, 1).error, "");
}

}  // namespace
}  // namespace tarvo

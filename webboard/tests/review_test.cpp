// The review's marks, from the brain's scores alone: the marking function is
// pure, so a table of score pairs shows each rule and each edge.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sched.h>
#endif

#include "analysis.h"

namespace webboard {
namespace {

// One move, Black's 7,7 on the empty board: the brain preferred `preferred`
// with score `before`; White's score after it is -after.
struct Case {
    std::optional<int> before, after;
    bool brainsMove = false;  // the move played is the one the brain preferred
    const char* mark;
    const char* why;
};

TEST(ReviewMarks, TableOfScores) {
    constexpr int Win = ProvenScore, Big = 10000000;
    const Case cases[] = {
        {0, 0, false, "", "nothing lost"},
        {0, -1999, false, "", "just inside the swing of quiet play"},
        {0, -2000, false, "mistake", "a fall of 2000, the threshold exactly"},
        {1000, -1000, false, "mistake", "from clearly better to clearly worse"},
        {-500, -2499, false, "", "a fall of 1999"},
        {-500, -2500, false, "mistake", "a fall of 2000 from behind"},
        {3000, 0, false, "mistake", "a big lead given away"},
        {0, -5000, true, "", "the brain's own move is never marked"},
        {0, -Win, false, "blunder", "into a proven loss"},
        {-5000, -Big, false, "blunder", "from a worse but open game into a loss"},
        {Win, 5000, false, "blunder", "gives up a proven win"},
        {Big, 0, false, "blunder", "gives up a proven win for an even game"},
        {Big, -Big, false, "blunder", "from a win to a loss"},
        {Win, Win, false, "", "a win kept"},
        {Big, Win + 5, false, "", "a win kept, a longer one"},
        {-Win, -Big, false, "", "lost already: nothing to lose"},
        {-Win, -Win + 1, false, "", "lost already, still lost"},
        {std::nullopt, -Win, false, "", "no score before: no mark"},
        {0, std::nullopt, false, "", "no score after: no mark"},
    };
    for (const Case& c : cases) {
        const std::vector<Move> moves = {{7, 7, Black, 0}};
        std::vector<Opinion> opinions(2);
        opinions[0].done = opinions[1].done = true;
        opinions[0].x = c.brainsMove ? 7 : 8;
        opinions[0].y = 7;
        opinions[0].score = c.before;
        opinions[1].x = opinions[1].y = 0;
        if (c.after) opinions[1].score = -*c.after;
        const std::vector<ReviewedMove> reviewed = ReviewMoves(moves, 0, opinions, false, false);
        ASSERT_EQ(reviewed.size(), 1u);
        EXPECT_EQ(reviewed[0].mark, c.mark) << c.why;
        EXPECT_EQ(reviewed[0].before, c.before) << c.why;
        EXPECT_EQ(reviewed[0].after, c.after) << c.why;
    }
}

// The move that ends the game has no position after it: a five is a win
// after it, a full board an even game; both from the mover's side.
TEST(ReviewMarks, TheLastMoveOfAFinishedGame) {
    const std::vector<Move> moves = {{0, 0, Black, 0}, {1, 1, White, 0}};
    std::vector<Opinion> opinions(2);
    for (Opinion& o : opinions) o.done = true, o.x = 5, o.y = 5;
    opinions[0].score = 0;
    opinions[1].score = 3000;  // White's view before its move
    const auto won = ReviewMoves(moves, 0, opinions, true, false);
    ASSERT_EQ(won.size(), 2u);
    EXPECT_EQ(won[1].after, ProvenScore);
    EXPECT_EQ(won[1].mark, "");
    EXPECT_EQ(won[0].after, -3000);
    EXPECT_EQ(won[0].mark, "mistake");
    const auto full = ReviewMoves(moves, 0, opinions, false, true);
    EXPECT_EQ(full[1].after, 0);
    EXPECT_EQ(full[1].mark, "mistake") << "a lead of 3000 given up for a draw";
    // Reviewed from move 1 on (a set-up stone before it): one move.
    const auto from = ReviewMoves(moves, 1, {opinions[1]}, true, false);
    ASSERT_EQ(from.size(), 1u);
    EXPECT_EQ(from[0].move, 2);
}

#ifndef _WIN32
// Review processes follow the cores this process may run on, not the
// machine's count: on two of them at most two, by default one.
TEST(ReviewMarks, ProcessesFollowTheCoresAllowed) {
    cpu_set_t all, two;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    CPU_ZERO(&two);
    for (int cpu = 0, n = 0; cpu < CPU_SETSIZE && n < 2; ++cpu)
        if (CPU_ISSET(cpu, &all)) CPU_SET(cpu, &two), ++n;
    if (CPU_COUNT(&two) < 2) GTEST_SKIP() << "one core only";
    ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0);
    const Analyst::Limits limits = Analyst::ReviewLimits();
    sched_setaffinity(0, sizeof all, &all);
    EXPECT_EQ(limits.maxProcesses, 2);
    EXPECT_EQ(limits.defaultProcesses, 1);
    const Analyst::Limits wide = Analyst::ReviewLimits();
    EXPECT_LE(wide.maxProcesses, CPU_COUNT(&all));
    EXPECT_LE(wide.defaultProcesses, wide.maxProcesses);
}
#endif

}  // namespace
}  // namespace webboard

// The referee against a table of positions under both rules: fives, overlines,
// broken runs, the board's edges, a full board; the run finder on a plain
// array, as the stress driver's model uses it; and the replay checks that a
// loaded record goes through.
#include "manager/referee.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace manager {
namespace {

// A position drawn as rows: 'X' black, 'O' white, '.' free; '*' is the black
// stone placed last, whose outcome is checked.
struct Case {
    // Shown with each failed check, since all the cases share one test body.
    const char* name;
    // 0 lets five or more in a line win; 1 counts only a line of exactly five.
    int rule;
    std::vector<std::string> rows;
    // 0 stands for a full board without a winner; otherwise the colour that wins.
    int winner;          // -1: the game goes on
    int lineLength = 0;  // the winning line's length
};

// Sets up every other stone first and plays the '*' last, so the outcome returned is that of this
// one move. The drawing must be square, as the row count is also the width, and needs one '*':
// without it the move would go to (-1, -1).
Outcome Play(const Case& c, bool& ended) {
    const int size = static_cast<int>(c.rows.size());
    Referee referee(size, c.rule);
    int lx = -1, ly = -1;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // The string index is y and the character index x, the reverse of the (x, y) order
            // that Place takes.
            const char ch = c.rows[y][x];
            if (ch == 'X') referee.Place(x, y, Black);
            if (ch == 'O') referee.Place(x, y, White);
            if (ch == '*') lx = x, ly = y;
        }
    EXPECT_FALSE(referee.Illegal(lx, ly)) << c.name;
    auto outcome = referee.Place(lx, ly, Black);
    ended = outcome.has_value();
    // A game that goes on yields a default Outcome, so the caller has to look at ended before
    // reading it.
    return outcome.value_or(Outcome{});
}

TEST(Referee, TableOfPositions) {
    // The draw holds because black's longest line through the last stone, at (4, 3), is three:
    // column 4 from y = 2 to 4. Both diagonals meet white next to it.
    const std::vector<Case> cases = {
        {"five in a row", 0, {".....", ".....", "XX*XX", ".....", "....."}, Black, 5},
        {"five in a column at the edge",
         0,
         {"X....", "X....", "*....", "X....", "X...."},
         Black,
         5},
        {"five on a diagonal", 0, {"X....", ".X...", "..*..", "...X.", "....X"}, Black, 5},
        {"five on the other diagonal", 0, {"....X", "...X.", "..*..", ".X...", "X...."}, Black, 5},
        {"four is not five", 0, {".....", ".....", "XX*X.", ".....", "....."}, -1},
        {"a gap breaks the run",
         0,
         {"......", "......", "XX*.XX", "......", "......", "......"},
         -1},
        {"white stone breaks the run",
         0,
         {"......", "......", "XX*OXX", "......", "......", "......"},
         -1},
        {"overline wins free-style",
         0,
         {"......", "......", "XXX*XX", "......", "......", "......"},
         Black,
         6},
        {"overline wins nothing under exact five",
         1,
         {"......", "......", "XXX*XX", "......", "......", "......"},
         -1},
        {"exact five wins under exact five",
         1,
         {"......", "......", "XX*XX.", "......", "......", "......"},
         Black,
         5},
        {"exact five beside a white stone",
         1,
         {"......", "......", "XX*XXO", "......", "......", "......"},
         Black,
         5},
        {"overline at the edge under exact five",
         1,
         {"......", "......", "XXXXX*", "......", "......", "......"},
         -1},
        {"six on a diagonal under exact five",
         1,
         {"X.....", ".X....", "..X...", "...*..", "....X.", ".....X"},
         -1},
        {"full board is a draw", 0, {"OXOXO", "OXOXO", "XOXOX", "OXOX*", "XOXOX"}, 0},
    };
    for (const Case& c : cases) {
        bool ended = false;
        Outcome o = Play(c, ended);
        if (c.winner < 0) {
            EXPECT_FALSE(ended) << c.name;
            continue;
        }
        // A failure here leaves the whole test, so later cases don't run; the EXPECT checks let
        // the loop go on.
        ASSERT_TRUE(ended) << c.name;
        EXPECT_EQ(o.winner, c.winner) << c.name;
        EXPECT_EQ(o.reason, c.winner == 0 ? "full" : "five") << c.name;
        EXPECT_EQ(static_cast<int>(o.line.size()), c.lineLength) << c.name;
        // The winning stone is drawn '*' and not 'X', hence a test against white. A draw has an
        // empty line and skips the loop.
        for (const Cell& cell : o.line) EXPECT_NE(c.rows[cell.y][cell.x], 'O') << c.name;
    }
}

TEST(Referee, ExactFiveWithOverlineAndFiveThroughOneStone) {
    // Under exact five a stone that makes an overline one way and an exact
    // five another way wins by the five.
    Referee referee(10, 1);
    for (int x : {0, 1, 2, 4, 5}) referee.Place(x, 5, Black);  // row: XXX.XX → six with 3,5
    // Together with (3, 5) these make y = 1 to 5, exactly five. Neither this four nor the broken
    // row ends the game before the last stone.
    for (int y : {1, 2, 3, 4}) referee.Place(3, y, Black);     // column above: four
    auto o = referee.Place(3, 5, Black);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->winner, Black);
    ASSERT_EQ(o->line.size(), 5u);
    // The six in the row also passes through (3, 5), but its other cells have a different x, so
    // this tells the two lines apart.
    for (const Cell& c : o->line) EXPECT_EQ(c.x, 3);
}

TEST(WinningRun, LinesUnderBothRulesOnAPlainArray) {
    struct Case {
        const char* name;
        // Only the last entry's place matters; the others are all on the array before the run is
        // looked for.
        std::vector<Cell> stones;  // the last one is the move tested
        int exactFive;
        bool wins;
    };
    const Case cases[] = {
        {"four", {{3, 3}, {3, 4}, {3, 5}, {3, 6}}, 0, false},
        {"five in a row", {{3, 3}, {3, 4}, {3, 6}, {3, 7}, {3, 5}}, 0, true},
        {"five in a column", {{1, 2}, {2, 2}, {3, 2}, {4, 2}, {5, 2}}, 1, true},
        {"five on the diagonal", {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}}, 1, true},
        {"five on the anti-diagonal", {{6, 0}, {5, 1}, {4, 2}, {3, 3}, {2, 4}}, 1, true},
        {"six, free-style", {{3, 3}, {3, 4}, {3, 5}, {3, 7}, {3, 8}, {3, 6}}, 0, true},
        {"six, exact five", {{3, 3}, {3, 4}, {3, 5}, {3, 7}, {3, 8}, {3, 6}}, 1, false},
        {"six and a five through the move",
         {{3, 3}, {3, 4}, {3, 5}, {3, 7}, {3, 8}, {4, 6}, {5, 6}, {6, 6}, {7, 6}, {3, 6}},
         1,
         true},
        {"five at the board's edge", {{14, 10}, {14, 11}, {14, 12}, {14, 13}, {14, 14}}, 1, true},
    };
    for (const Case& c : cases) {
        // Larger than the size of 15 passed below, and zeroed, so the cells past the playing area
        // read as empty.
        int board[20][20] = {};
        for (const Cell& s : c.stones) board[s.x][s.y] = 1;
        board[0][14] = 2;  // a stone of the other side changes nothing
        const Cell move = c.stones.back();
        // WinningRun sees the stones only through this accessor, so any storage will do; here the
        // first index is x.
        auto at = [&board](int x, int y) { return board[x][y]; };
        const std::vector<Cell> run = WinningRun(at, 15, c.exactFive != 0, move.x, move.y);
        EXPECT_EQ(!run.empty(), c.wins) << c.name;
        if (!run.empty()) {
            // A run found elsewhere on the array would not do: it must contain the stone just
            // placed.
            EXPECT_NE(std::find(run.begin(), run.end(), move), run.end()) << c.name;
        }
    }
}

TEST(Referee, IllegalCells) {
    Referee referee(15, 0);
    referee.Place(7, 7, Black);
    // A legal cell would turn into "" here and fail the comparison, with no empty optional to
    // dereference.
    EXPECT_EQ(referee.Illegal(7, 7).value_or(""), "occupied");
    EXPECT_EQ(referee.Illegal(15, 0).value_or(""), "off the board");
    EXPECT_EQ(referee.Illegal(-1, 3).value_or(""), "off the board");
    // The far corner: coordinates run from 0 to 14 on a board of 15.
    EXPECT_FALSE(referee.Illegal(14, 14));
    // Taking the stone off must both free its cell and bring the count back from 1 to 0.
    referee.Remove(7, 7);
    EXPECT_FALSE(referee.Illegal(7, 7));
    EXPECT_EQ(referee.Stones(), 0);
}

TEST(Referee, ReplayRefusesBrokenGames) {
    auto line = [](std::vector<std::pair<int, int>> cells) {
        std::vector<Move> moves;
        // The size before the push decides the colour: 0 gives Black, 1 White, and so on in turn.
        for (auto [x, y] : cells) moves.push_back({x, y, moves.size() % 2 == 0 ? Black : White, 0});
        return moves;
    };
    // An empty error means that the replay accepted the whole record.
    EXPECT_EQ(ReplayMoves(15, 0, line({{7, 7}, {7, 8}, {8, 8}})).error, "");
    EXPECT_NE(ReplayMoves(15, 0, line({{7, 7}, {7, 7}})).error.find("occupied"), std::string::npos);
    EXPECT_NE(ReplayMoves(15, 0, line({{7, 7}, {15, 7}})).error.find("off the board"),
              std::string::npos);
    // Black's five at move 9, then a tenth stone.
    auto won = line({{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1}, {3, 0}, {3, 1}, {4, 0}});
    // Black holds the even entries, (0, 0) to (4, 0); White has only four on y = 1, so nothing
    // ends the game sooner.
    Replay r = ReplayMoves(15, 0, won);
    ASSERT_TRUE(r.outcome);
    EXPECT_EQ(r.outcome->winner, Black);
    // The cell is free and it is White's turn, so the finished game is the only ground for
    // refusal.
    won.push_back({4, 1, White, 0});
    EXPECT_NE(ReplayMoves(15, 0, won).error.find("after the game ended"), std::string::npos);
    auto swapped = line({{7, 7}});
    // The cell itself is legal, which leaves the colour of the opening move as the one thing
    // wrong.
    swapped[0].side = White;
    EXPECT_NE(ReplayMoves(15, 0, swapped).error.find("out of turn"), std::string::npos);
}

}  // namespace
}  // namespace manager

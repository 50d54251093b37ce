// The rules as a manager applies them: a square board, Black moves first,
// free-style (five or more in a row win) or exact five (only exactly five win;
// an overline wins nothing and play goes on); a full board without a win is a
// draw. The referee knows nothing of brains or time: forfeits are decided by
// whoever drives the brains.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace manager {

constexpr int MinSize = 5;
constexpr int MaxSize = 20;
constexpr int Black = 1;
constexpr int White = 2;
inline int Opponent(int side) {
    return 3 - side;
}

// One stone of a game record: 0-based cell, the side that played it and the
// milliseconds the move took.
struct Move {
    int x = 0;
    int y = 0;
    int side = Black;
    int ms = 0;
};

struct Cell {
    int x = 0;
    int y = 0;
    bool operator==(const Cell&) const = default;
};

// The run of at(x, y)'s mark through x,y in the first direction where it wins
// (five or more; under exactFive exactly five), or an empty list. at(cx, cy)
// reads a cell of the size by size board; any mark but 0 counts as a side.
template <class At>
std::vector<Cell> WinningRun(const At& at, int size, bool exactFive, int x, int y) {
    static constexpr int Directions[4][2] = {{1, 0}, {0, 1}, {1, 1}, {1, -1}};
    auto on = [size](int cx, int cy) { return cx >= 0 && cy >= 0 && cx < size && cy < size; };
    const int mark = at(x, y);
    for (const auto& d : Directions) {
        // Walk back to the run's first cell, then forward along it.
        int sx = x, sy = y;
        while (on(sx - d[0], sy - d[1]) && at(sx - d[0], sy - d[1]) == mark) {
            sx -= d[0];
            sy -= d[1];
        }
        std::vector<Cell> run;
        for (int cx = sx, cy = sy; on(cx, cy) && at(cx, cy) == mark; cx += d[0], cy += d[1])
            run.push_back({cx, cy});
        if (exactFive ? run.size() == 5 : run.size() >= 5) return run;
    }
    return {};
}

// How a game ended on the board. reason "five" (winner 1 or 2, line holds the
// whole run) or "full" (winner 0).
struct Outcome {
    int winner = 0;
    std::string reason;
    std::vector<Cell> line;
};

class Referee {
public:
    Referee(int size, int rule);  // rule bit 0: exact five

    int Size() const { return size_; }
    int Rule() const { return rule_; }
    bool ExactFive() const { return (rule_ & 1) != 0; }
    bool OnBoard(int x, int y) const { return x >= 0 && y >= 0 && x < size_ && y < size_; }
    int At(int x, int y) const { return cells_[y * MaxSize + x]; }
    int Stones() const { return stones_; }
    bool Full() const { return stones_ == size_ * size_; }

    // Why a stone may not go on x,y ("off the board", "occupied"), or nothing.
    std::optional<std::string> Illegal(int x, int y) const;
    // Places a stone on a legal cell; the outcome when this stone ends the game.
    std::optional<Outcome> Place(int x, int y, int side);
    void Remove(int x, int y);

private:
    int size_;
    int rule_;
    int stones_ = 0;
    std::array<int, MaxSize * MaxSize> cells_{};
};

// Replays moves on a fresh board: the outcome of the last one that ended the
// game, or an error ("move 7: 3,4 is occupied") for an off-board or repeated
// cell, a stone after the game ended, or a side out of turn.
struct Replay {
    std::string error;
    std::optional<Outcome> outcome;
};
Replay ReplayMoves(int size, int rule, const std::vector<Move>& moves);

}  // namespace manager

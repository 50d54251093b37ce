// The rules as the board applies them: a square board, Black moves first,
// free-style (five or more in a row win) or exact five (only exactly five win;
// an overline wins nothing and play goes on); a full board without a win is a
// draw. The referee knows nothing of brains or time: forfeits are decided by
// the game controller.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace board {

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

}  // namespace board

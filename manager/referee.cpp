// The referee: fives under both rules, overlines, full board.
#include "manager/referee.h"

namespace manager {

// Keeps a board of stones and decides when a game ends. Illegal answers whether a cell can be
// played, and Place stores a stone and reports an outcome; Place does not check the cell, so
// callers ask Illegal first. ReplayMoves runs a whole move list through the two in that order and
// stops at the first error.
Referee::Referee(int size, int rule) : size_(size), rule_(rule) {}

std::optional<std::string> Referee::Illegal(int x, int y) const {
    if (!OnBoard(x, y)) return std::string("off the board");
    if (At(x, y) != 0) return std::string("occupied");
    return std::nullopt;
}

std::optional<Outcome> Referee::Place(int x, int y, int side) {
    // Rows are MaxSize apart whatever the board's size. The stone is stored before WinningRun,
    // which reads the board through At.
    cells_[y * MaxSize + x] = side;
    ++stones_;
    std::vector<Cell> run =
        WinningRun([this](int cx, int cy) { return At(cx, cy); }, size_, ExactFive(), x, y);
    // The five is tested before the full board, so a last stone that completes one wins.
    if (!run.empty()) return Outcome{side, "five", run};
    if (Full()) return Outcome{0, "full", {}};
    return std::nullopt;
}

void Referee::Remove(int x, int y) {
    // The count must be adjusted before the cell is cleared; removing from an empty cell leaves it
    // unchanged.
    if (At(x, y) != 0) --stones_;
    cells_[y * MaxSize + x] = 0;
}

Replay ReplayMoves(int size, int rule, const std::vector<Move>& moves) {
    Replay replay;
    Referee referee(size, rule);
    for (size_t i = 0; i < moves.size(); ++i) {
        const Move& m = moves[i];
        const std::string where = "move " + std::to_string(i + 1) + " (" + std::to_string(m.x) +
                                  "," + std::to_string(m.y) + ")";
        // Tested at the start of the next move, so the move that ends the game is itself accepted,
        // and only one after it is an error.
        if (replay.outcome) {
            replay.error = where + " comes after the game ended";
            return replay;
        }
        if (m.side != (i % 2 == 0 ? Black : White)) {
            replay.error = where + " is played out of turn";
            return replay;
        }
        if (auto why = referee.Illegal(m.x, m.y)) {
            replay.error = where + " is " + *why;
            return replay;
        }
        replay.outcome = referee.Place(m.x, m.y, m.side);
    }
    return replay;
}

}  // namespace manager

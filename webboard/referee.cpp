// The board's rules: fives under both rules, overlines, full board.
#include "referee.h"

namespace board {

// Keeps the stones of one board and finds the move that ends a game. Cells lie in rows of MaxSize
// whatever the size in use, so size must not exceed MaxSize and coordinates need an OnBoard test
// before At. Illegal makes that test, while Place relies on its caller having asked first, as
// ReplayMoves does for each move. Remove takes a stone back and keeps the count that Full depends
// on.
Referee::Referee(int size, int rule) : size_(size), rule_(rule) {}

std::optional<std::string> Referee::Illegal(int x, int y) const {
    if (!OnBoard(x, y)) return std::string("off the board");
    // Must follow the OnBoard test, as At indexes the array unchecked.
    if (At(x, y) != 0) return std::string("occupied");
    return std::nullopt;
}

std::optional<Outcome> Referee::Place(int x, int y, int side) {
    cells_[y * MaxSize + x] = side;
    ++stones_;
    // Four directions are enough, since each run is followed both ways.
    static constexpr int Directions[4][2] = {{1, 0}, {0, 1}, {1, 1}, {1, -1}};
    for (const auto& d : Directions) {
        // The run through the new stone: walk back to its first cell, then forward.
        int sx = x, sy = y;
        // With stones at x 5 and 6 and the new one at 7, sx walks back to 5 and the run is then
        // collected from there.
        while (OnBoard(sx - d[0], sy - d[1]) && At(sx - d[0], sy - d[1]) == side) {
            sx -= d[0];
            sy -= d[1];
        }
        std::vector<Cell> run;
        for (int cx = sx, cy = sy; OnBoard(cx, cy) && At(cx, cy) == side; cx += d[0], cy += d[1])
            run.push_back({cx, cy});
        // Under exact five a run of six does not win, but the loop goes on, so the same stone can
        // still win in another direction.
        const bool wins = ExactFive() ? run.size() == 5 : run.size() >= 5;
        if (wins) return Outcome{side, "five", run};
    }
    // Tested after the runs, so a last stone that completes a five wins instead of drawing.
    if (Full()) return Outcome{0, "full", {}};
    return std::nullopt;
}

void Referee::Remove(int x, int y) {
    // Removing from an empty cell leaves the count alone.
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
        // Comes first, so any further move gets this error, even one that is also out of turn. The
        // outcome stays set beside it, so read error before outcome.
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
        // Stays empty while the game goes on. Once it is set, the test above stops the next move,
        // so a result is never overwritten.
        replay.outcome = referee.Place(m.x, m.y, m.side);
    }
    return replay;
}

}  // namespace board

// A slow solver of the threat search's question, for the search tests: can the
// side to move win by continuous fours? It reads only the bare Board, finding
// every shape by walking the lines, and keeps no tables of any kind.
#pragma once

#include "board/board.h"

namespace tarvo::testing_search {

enum LineShape { ShapeNone, ShapeFour, ShapeOpenFour, ShapeFive, ShapeOverline };

struct SlowSolver {
    int n;
    int exact;
    long nodes = 0;
    long nodeCap = 3000000;

    int At(int x, int y) const { return x < 0 || y < 0 || x >= n || y >= n ? 3 : Board[x][y]; }

    // Own stones in a row from (x, y) exclusive along (dx, dy).
    int Run(int x, int y, int dx, int dy, int s) const {
        int count = 0;
        for (x += dx, y += dy; At(x, y) == s; x += dx, y += dy) ++count;
        return count;
    }

    // What side s makes along one direction by playing the empty cell (x, y).
    LineShape Shape(int x, int y, int d, int s) const {
        const int dx = DirectionDx[d], dy = DirectionDy[d];
        const int ahead = Run(x, y, dx, dy, s), behind = Run(x, y, -dx, -dy, s);
        const int run = 1 + ahead + behind;
        if (run >= 5) return exact && run > 5 ? ShapeOverline : ShapeFive;
        // A four: some five cells through (x, y), all on the board, free of the
        // opponent, holding four stones of s once (x, y) is played.
        bool four = false;
        for (int start = -4; start <= 0 && !four; ++start) {
            int own = 0;
            bool counts = true;
            for (int t = start; t < start + 5; ++t) {
                const int v = t == 0 ? s : At(x + t * dx, y + t * dy);
                if (v == s)
                    ++own;
                else if (v != 0)
                    counts = false;
            }
            four = counts && own == 4;
        }
        if (!four) return ShapeNone;
        if (run == 4) {
            const int fx = x + (ahead + 1) * dx, fy = y + (ahead + 1) * dy;
            const int bx = x - (behind + 1) * dx, by = y - (behind + 1) * dy;
            if (At(fx, fy) == 0 && At(bx, by) == 0) {
                // Under exact five both completions must give exactly five.
                if (!exact || (At(fx + dx, fy + dy) != s && At(bx - dx, by - dy) != s))
                    return ShapeOpenFour;
            }
        }
        return ShapeFour;
    }

    bool CellHas(int x, int y, int s, LineShape shape) const {
        if (Board[x][y] != 0) return false;
        for (int d = 0; d < 4; ++d)
            if (Shape(x, y, d, s) == shape) return true;
        return false;
    }
    bool AnyCell(int s, LineShape shape) const {
        for (int x = 0; x < n; ++x)
            for (int y = 0; y < n; ++y)
                if (CellHas(x, y, s, shape)) return true;
        return false;
    }

    // Board changes only: the solver never looks at the incremental state.
    static void Set(int x, int y, int v) { Board[x][y] = v; }

    bool AttackerWins(int s) {
        ++nodes;
        const int o = s ^ 3;
        if (AnyCell(s, ShapeFive)) return true;
        if (!AnyCell(o, ShapeFive) && AnyCell(s, ShapeOpenFour)) return true;
        if (nodes > nodeCap) return false;
        for (int x = 0; x < n; ++x)
            for (int y = 0; y < n; ++y)
                if (CellHas(x, y, s, ShapeFour)) {
                    Set(x, y, s);
                    const bool wins = DefenderLoses(o);
                    Set(x, y, 0);
                    if (wins) return true;
                }
        return false;
    }

    bool DefenderLoses(int s) {
        ++nodes;
        const int a = s ^ 3;
        if (AnyCell(s, ShapeFive)) return false;
        if (!AnyCell(a, ShapeFive) && AnyCell(s, ShapeOpenFour)) return false;
        bool anyBlock = false;
        for (int x = 0; x < n; ++x)
            for (int y = 0; y < n; ++y)
                if (CellHas(x, y, a, ShapeFive)) {
                    anyBlock = true;
                    Set(x, y, s);
                    const bool holds = !AttackerWins(a);
                    Set(x, y, 0);
                    if (holds) return false;
                }
        return anyBlock;  // no completion cell: the four threatened nothing
    }

    // The shortest forced win by fours, in plies from here to the node where the
    // win is certain (a five cell, or an open four against no five); -1 when
    // there is none. Full width, for small positions only.
    int WinDistance(int s) {
        ++nodes;
        const int o = s ^ 3;
        if (AnyCell(s, ShapeFive)) return 0;
        if (!AnyCell(o, ShapeFive) && AnyCell(s, ShapeOpenFour)) return 0;
        int best = -1;
        for (int x = 0; x < n; ++x)
            for (int y = 0; y < n; ++y)
                if (CellHas(x, y, s, ShapeFour)) {
                    Set(x, y, s);
                    const int d = LossDistance(o);
                    Set(x, y, 0);
                    if (d >= 0 && (best < 0 || d + 1 < best)) best = d + 1;
                }
        return best;
    }

    // For the defender to move: the longest it can hold out, -1 when it escapes.
    int LossDistance(int s) {
        ++nodes;
        const int a = s ^ 3;
        if (AnyCell(s, ShapeFive)) return -1;
        if (!AnyCell(a, ShapeFive) && AnyCell(s, ShapeOpenFour)) return -1;
        int worst = -1;
        for (int x = 0; x < n; ++x)
            for (int y = 0; y < n; ++y)
                if (CellHas(x, y, a, ShapeFive)) {
                    Set(x, y, s);
                    const int d = WinDistance(a);
                    Set(x, y, 0);
                    if (d < 0) return -1;
                    if (d + 1 > worst) worst = d + 1;
                }
        return worst;
    }
};

}  // namespace tarvo::testing_search

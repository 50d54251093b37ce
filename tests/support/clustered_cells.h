// The cells of a random game whose stones gather, so that lines and threats
// form: each stone mostly within two cells of the one before, now and then
// anywhere on the board.
#pragma once

#include <random>

#include "board/board.h"

namespace tarvo {

class ClusteredCells {
public:
    // A game of `stones` stones on the n x n board in use, the first near
    // (lastX, lastY); the cells drawn from `random`.
    ClusteredCells(std::mt19937& random, int n, int stones, int lastX, int lastY)
        : random_(random), n_(n), stones_(stones), lastX_(lastX), lastY_(lastY) {}

    // The next empty cell, for the caller to place a stone on; false once all
    // the stones are placed or twenty tries a stone have gone by.
    bool Next(int& x, int& y) {
        while (placed_ < stones_ && tries_ < 20 * stones_) {
            ++tries_;
            if (random_() % 4 != 0) {
                x = lastX_ + static_cast<int>(random_() % 5) - 2;
                y = lastY_ + static_cast<int>(random_() % 5) - 2;
            } else {
                x = static_cast<int>(random_() % n_);
                y = static_cast<int>(random_() % n_);
            }
            if (x < 0 || y < 0 || x >= n_ || y >= n_ || Board[x][y] != 0) continue;
            ++placed_;
            lastX_ = x;
            lastY_ = y;
            return true;
        }
        return false;
    }

    // Stones placed before the one Next gave last.
    int Before() const { return placed_ - 1; }

private:
    std::mt19937& random_;
    const int n_, stones_;
    int lastX_, lastY_;
    int placed_ = 0, tries_ = 0;
};

}  // namespace tarvo

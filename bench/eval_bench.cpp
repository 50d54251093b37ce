// Cost of one Evaluate call on midgame positions: seeded random games on a
// 15 by 15 board, kept when they look like a search leaf (the side to move has
// no five or open-four cell, the opponent no five cell), under both rules.
#include <chrono>
#include <cstdint>
#include <cstdio>

#include "bench/bench.h"
#include "board/board.h"
#include "movegen/evaluate.h"
#include "movegen/movegen.h"

namespace tarvo::bench {
namespace {

constexpr int PositionCount = 64;
constexpr int CallsPerPosition = 200000;

struct Stone {
    int8_t x, y, side;
};
struct Position {
    Stone stones[MaxCells];
    int count;
    int side;  // the side to move
};
Position Positions[PositionCount];

uint32_t BenchRandom = 12345;
uint32_t NextRandom() {
    BenchRandom = BenchRandom * 1103515245u + 12345u;
    return BenchRandom >> 8;
}

bool LooksLikeLeaf(int side) {
    const int b = side - 1, ob = 2 - side;
    return ThreatSets.classRow[ClassFive][b] == 0 && ThreatSets.classRow[ClassOpenFour][b] == 0 &&
           ThreatSets.classRow[ClassFive][ob] == 0;
}

// Plays alternating stones near the previous ones until 20 to 60 are down and
// the position looks like a leaf for the side to move.
void MakePositions(int n) {
    for (Position& p : Positions) {
        for (;;) {
            ResetBoardState();
            p.count = 0;
            const int target = 20 + static_cast<int>(NextRandom() % 41);
            int lastX = n / 2, lastY = n / 2, misses = 0;
            while (p.count < target) {
                if (++misses > 100) {  // the area around the last stone is full
                    lastX = static_cast<int>(NextRandom() % n);
                    lastY = static_cast<int>(NextRandom() % n);
                    misses = 0;
                }
                const int x = lastX + static_cast<int>(NextRandom() % 7) - 3;
                const int y = lastY + static_cast<int>(NextRandom() % 7) - 3;
                if (x < 0 || y < 0 || x >= n || y >= n || Board[x][y] != 0) continue;
                const int side = 1 + p.count % 2;
                PlaceStone(x, y, side);
                misses = 0;
                p.stones[p.count++] = {static_cast<int8_t>(x), static_cast<int8_t>(y),
                                       static_cast<int8_t>(side)};
                if (NextRandom() % 3 == 0) lastX = x, lastY = y;
            }
            p.side = 1 + p.count % 2;
            if (LooksLikeLeaf(p.side)) break;
        }
    }
}

}  // namespace

int BenchEvaluate() {
    const int n = 15;
    for (int rule = 0; rule <= 1; ++rule) {
        SetUpBoard(n, rule);
        MakePositions(n);

        int64_t totalCalls = 0, sureWins = 0, threatCells = 0;
        double seconds = 0;
        int64_t sink = 0;
        for (const Position& p : Positions) {
            ResetBoardState();
            for (int i = 0; i < p.count; ++i)
                PlaceStone(p.stones[i].x, p.stones[i].y, p.stones[i].side);
            sureWins += Evaluate(p.side) == SureWinScore;
            for (int side = 1; side <= 2; ++side)
                threatCells +=
                    ListFours(MoveBuffers[0], side) + ListOpenThrees(MoveBuffers[0], side);
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < CallsPerPosition; ++i) sink += Evaluate(p.side);
            seconds +=
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            totalCalls += CallsPerPosition;
        }
        std::printf(
            "eval %s: %d positions, %lld calls, %.1f ns per Evaluate, %.1f four and open-three "
            "cells a position (%lld sure wins, sink %lld)\n",
            rule ? "exact five" : "free-style", PositionCount, static_cast<long long>(totalCalls),
            seconds * 1e9 / static_cast<double>(totalCalls),
            static_cast<double>(threatCells) / PositionCount, static_cast<long long>(sureWins),
            static_cast<long long>(sink));
    }
    return 0;
}

}  // namespace tarvo::bench

// Search benchmark: one fixed-depth principal search of each midgame position
// below, on 15 by 15 and 20 by 20 boards under both rules, with fresh tables and
// the clock out of the way. Prints nodes, time and nodes per millisecond.
#include <cstdio>

#include "bench/bench.h"
#include "board/board.h"
#include "platform/platform.h"
#include "protocol/game_record.h"
#include "protocol/protocol.h"
#include "search/hash_table.h"
#include "search/principal.h"
#include "search/threat.h"
#include "search/turn.h"

namespace tarvo::bench {

namespace {

struct SearchPosition {
    const char* name;
    int size;
    int stones;
    RecordEntry record[24];  // x, y, side in order of play; side 1 is to move
};

// Openings from the centre, continued by shallow searches of both sides; quiet
// for side 1 to move under both rules (no five or open four for either side,
// nothing proven at depth 4).
// clang-format off
const SearchPosition Positions[] = {
    {"15a", 15, 16, {{8, 8, 1}, {8, 7, 2}, {4, 5, 1}, {7, 8, 2}, {6, 9, 1}, {7, 7, 2}, {7, 9, 1}, {9, 7, 2},
                     {6, 7, 1}, {6, 8, 2}, {5, 9, 1}, {10, 7, 2}, {11, 7, 1}, {4, 9, 2}, {5, 8, 1}, {9, 6, 2}}},
    {"15b", 15, 18, {{7, 9, 1}, {7, 6, 2}, {6, 5, 1}, {5, 6, 2}, {5, 5, 1}, {4, 5, 2}, {6, 7, 1}, {6, 6, 2},
                     {4, 6, 1}, {8, 6, 2}, {9, 6, 1}, {5, 7, 2}, {3, 7, 1}, {6, 4, 2}, {2, 8, 1}, {1, 9, 2},
                     {7, 5, 1}, {8, 4, 2}}},
    {"20a", 20, 18, {{11, 11, 1}, {11, 10, 2}, {7, 8, 1}, {10, 11, 2}, {9, 12, 1}, {10, 10, 2}, {10, 12, 1},
                     {12, 10, 2}, {9, 10, 1}, {9, 11, 2}, {8, 12, 1}, {13, 10, 2}, {14, 10, 1}, {7, 12, 2},
                     {8, 11, 1}, {12, 9, 2}, {8, 13, 1}, {8, 14, 2}}},
    {"20b", 20, 16, {{10, 11, 1}, {11, 10, 2}, {13, 7, 1}, {12, 11, 2}, {10, 9, 1}, {11, 12, 2}, {10, 10, 1},
                     {10, 12, 2}, {11, 9, 1}, {12, 8, 2}, {10, 8, 1}, {10, 7, 2}, {12, 10, 1}, {9, 7, 2},
                     {14, 12, 1}, {13, 11, 2}}},
};
// clang-format on

constexpr int BenchDepth = 7;

void SetUpPosition(const SearchPosition& p, int exactFive) {
    SetUpBoard(p.size, exactFive);  // also empties both hash tables
    GameRecord.length = 0;
    for (int i = 0; i < p.stones; ++i) {
        const RecordEntry& e = p.record[i];
        PlaceStone(e.x, e.y, e.side);
        GameRecord.entries[GameRecord.length++] = e;
    }
}

}  // namespace

int BenchSearch() {
    std::printf("search: fixed depth %d, fresh tables per position\n", BenchDepth);
    std::printf("%-5s %-6s %12s %9s %10s %9s %8s  %s\n", "pos", "rule", "nodes", "ms", "nodes/ms",
                "expanded", "score", "move");
    long long totalNodes = 0, totalMs = 0;
    for (const SearchPosition& p : Positions) {
        for (int exactFive = 0; exactFive <= 1; ++exactFive) {
            SetUpPosition(p, exactFive);
            IterationDepth = BenchDepth;
            MoveBudget = 1000000000;
            StopRequest = 0;
            SearchAborted = 0;
            ResetTurnCounters();
            RootMove = {-1, -1};
            const int32_t start = ProcessClock();
            SearchStartClock = start;
            const int32_t score = PrincipalSearch(BenchDepth, -RootWindow, RootWindow, 1, 0);
            const int32_t ms = ProcessClock() - start;
            const uint32_t nodes = static_cast<uint32_t>(NodeCount);
            std::printf("%-5s %-6s %12u %9d %10lld %9d %8d  %d,%d\n", p.name,
                        exactFive ? "exact" : "free", nodes, ms,
                        static_cast<long long>(nodes) / (ms + 1), ExpandedNodeCount,
                        ScoreToTable(BenchDepth, score), RootMove.x, RootMove.y);
            totalNodes += nodes;
            totalMs += ms;
        }
    }
    std::printf("search total: %lld nodes, %lld ms, %lld nodes/ms\n", totalNodes, totalMs,
                totalNodes / (totalMs + 1));
    return 0;
}

}  // namespace tarvo::bench

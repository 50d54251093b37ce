// The engine benchmark: fixed positions searched by iterative deepening to a
// fixed depth with the clock out of the way. The tables are rebuilt and the
// hash tables cleared before each position, so every position is searched from
// the same state and the total node count is a signature of the search: it
// changes only when the search's behaviour changes.
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "bench/bench.h"
#include "board/board.h"
#include "platform/platform.h"
#include "protocol/game_record.h"
#include "protocol/protocol.h"
#include "search/principal.h"
#include "search/scores.h"
#include "search/threat.h"
#include "search/turn.h"

namespace tarvo::bench {

namespace {

// One benchmark position: stones as "x,y" pairs in order of play, the last one
// the opponent's (side 2), so the engine (side 1) is to move.
struct BenchPosition {
    const char* name;
    int size;
    int exactFive;
    int depth;
    const char* moves;
};

// Opening positions are balanced openings moved onto each board's centre.
// Midgame positions are the engine's own games after twelve to fourteen
// stones; tactical ones the same games eleven stones before their five, where
// the side to move has a forced win a few plies deep.
const BenchPosition Positions[] = {
    {"opening 15 free", 15, 0, 8, "8,8 8,7 4,5"},
    {"opening 15 exact", 15, 1, 8, "8,4 4,6 5,4"},
    {"opening 20 free", 20, 0, 8, "10,12 10,9 9,8"},
    {"opening 20 exact", 20, 1, 8, "10,11 11,10 13,7"},
    {"midgame 15 free", 15, 0, 7, "8,4 4,6 5,4 3,5 6,5 4,4 5,3 5,7 6,8 6,6 4,3 7,6"},
    {"midgame 15 exact", 15, 1, 7, "7,9 7,6 6,5 5,6 4,6 7,5 4,5 8,6 4,7 4,8 5,7 6,8 3,7 2,7"},
    {"midgame 20 free", 20, 0, 7,
     "11,11 11,10 7,8 10,11 9,12 10,9 10,10 9,9 8,9 12,9 9,8 10,7 6,7 5,6"},
    {"midgame 20 exact", 20, 1, 7, "11,7 7,9 8,7 6,8 9,8 7,7 8,6 8,10 9,11 7,6 7,8 6,9"},
    {"tactical 15 free", 15, 0, 9,
     "7,9 7,6 6,5 5,6 4,6 7,5 4,5 8,6 4,7 4,8 5,7 6,8 3,7 2,7 3,5 6,6 9,6 6,4 2,4 1,3"},
    {"tactical 15 exact", 15, 1, 9,
     "8,4 4,6 5,4 3,5 6,5 5,7 6,8 4,4 4,3 7,6 5,3 6,6 5,6 4,7 5,5 5,2 4,5 6,7 7,7 3,6 2,7"},
    {"tactical 20 free", 20, 0, 9,
     "11,11 11,10 7,8 10,11 9,12 10,9 10,10 9,9 8,9 12,9 9,8 10,7 6,7 5,6 8,8 6,8 8,7 8,10 7,6 8,5 "
     "9,6 10,5 10,6 11,6 6,5 5,4 6,6 8,6 6,4"},
    {"tactical 20 exact", 20, 1, 9,
     "10,12 10,9 9,8 9,10 11,8 10,8 10,7 8,9 11,7 11,9 12,9 9,6 13,7 9,7 12,10 12,6 10,6 7,9 9,9 "
     "8,6"},
};
constexpr int PositionCount = sizeof(Positions) / sizeof(Positions[0]);

// Sets up the game of one position: board size, rule, fresh tables, the stones.
void SetUpPosition(const BenchPosition& position) {
    SetUpBoard(position.size, position.exactFive);
    GameRecord.length = 0;

    int count = 0;
    for (const char* p = position.moves; *p;) {
        char* end;
        std::strtol(p, &end, 10);
        ++count;
        p = end;
        while (*p && *p != ' ') ++p;
        while (*p == ' ') ++p;
    }
    int side = count % 2 == 0 ? 1 : 2;  // the last stone is side 2's
    for (const char* p = position.moves; *p;) {
        char* end;
        const int x = static_cast<int>(std::strtol(p, &end, 10));
        const int y = static_cast<int>(std::strtol(end + 1, &end, 10));
        if (x < 0 || y < 0 || x >= position.size || y >= position.size || Board[x][y] != 0) {
            std::fprintf(stderr, "%s: bad stone %d,%d\n", position.name, x, y);
            std::exit(1);
        }
        PlaceStone(x, y, side);
        GameRecord.entries[GameRecord.length++] = RecordEntry{x, y, side};
        side ^= 3;
        p = end;
        while (*p == ' ') ++p;
    }
}

}  // namespace

int BenchEngine() {
    InitProcessClock();
    StopRequest = 0;
    std::printf("%-20s %5s %12s %9s %9s  %-7s %s\n", "position", "depth", "nodes", "ms", "nodes/ms",
                "move", "score");

    uint64_t totalNodes = 0;
    double totalMs = 0;
    for (int i = 0; i < PositionCount; ++i) {
        const BenchPosition& position = Positions[i];
        SetUpPosition(position);

        // The clock out of the way: a budget no poll can reach.
        MoveBudget = 1 << 30;
        SearchStartClock = ProcessClock();
        SearchAborted = 0;
        ResetTurnCounters();
        RootMove = {-1, -1};

        const auto start = std::chrono::steady_clock::now();
        // As in a turn, the one-ply scan comes first; its trial stones bring
        // every cell to its true codes, which the evaluation then reads.
        FallbackMove(1);
        int32_t score = 0;
        int depth = 0;
        for (IterationDepth = 1; IterationDepth <= position.depth; ++IterationDepth) {
            score = PrincipalSearch(IterationDepth, -RootWindow, RootWindow, 1, 0);
            depth = IterationDepth;
            if (score >= WinThreshold || score <= -WinThreshold)
                break;  // proven: deeper adds nothing
        }
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();

        const uint64_t nodes = static_cast<uint32_t>(NodeCount);
        totalNodes += nodes;
        totalMs += ms;
        char move[16];
        std::snprintf(move, sizeof(move), "%d,%d", RootMove.x, RootMove.y);
        std::printf("%-20s %5d %12" PRIu64 " %9.1f %9.0f  %-7s %d\n", position.name, depth, nodes,
                    ms, nodes / (ms > 0.001 ? ms : 0.001), move, static_cast<int>(score));
    }
    std::printf("total nodes %" PRIu64 "\n", totalNodes);
    std::printf("total ms %.1f\n", totalMs);
    std::printf("nodes/ms %.0f\n", totalNodes / (totalMs > 0.001 ? totalMs : 0.001));
    return 0;
}

}  // namespace tarvo::bench

// Board benchmark: the cost of a PlaceStone+RemoveStone pair on midgame
// positions under each rule, and of the table build, the reset and the replay
// that the first turn of every game pays, with the share of each step.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/bench.h"
#include "board/board.h"
#include "movegen/movegen.h"
#include "search/hash_table.h"

namespace tarvo::bench {

namespace {

using Clock = std::chrono::steady_clock;

double Nanoseconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::nano>(to - from).count();
}

struct Cell {
    int x, y;
};

// A game-like sequence of stones on 15 by 15: alternating sides, each stone
// within two cells of an earlier one, from a fixed seed.
std::vector<Cell> MakeGame(int stones, uint32_t seed) {
    std::vector<Cell> game;
    bool taken[15][15] = {};
    uint32_t state = seed;
    auto next = [&](int n) {
        state = state * 1664525u + 1013904223u;
        return static_cast<int>((state >> 8) % static_cast<uint32_t>(n));
    };
    game.push_back({7, 7});
    taken[7][7] = true;
    while (static_cast<int>(game.size()) < stones) {
        const Cell& from = game[next(static_cast<int>(game.size()))];
        const int x = from.x + next(5) - 2, y = from.y + next(5) - 2;
        if (x < 0 || y < 0 || x >= 15 || y >= 15 || taken[x][y]) continue;
        taken[x][y] = true;
        game.push_back({x, y});
    }
    return game;
}

void Replay(const std::vector<Cell>& game) {
    for (size_t i = 0; i < game.size(); ++i)
        PlaceStone(game[i].x, game[i].y, static_cast<int>(i % 2) + 1);
}

// The empty cells within two of a stone: the moves a search would try.
std::vector<Cell> CandidateMoves() {
    std::vector<Cell> moves;
    for (int x = 0; x < 15; ++x)
        for (int y = 0; y < 15; ++y) {
            if (Board[x][y]) continue;
            bool near = false;
            for (int u = std::max(0, x - 2); u <= std::min(14, x + 2); ++u)
                for (int v = std::max(0, y - 2); v <= std::min(14, y + 2); ++v)
                    near |= Board[u][v] != 0;
            if (near) moves.push_back({x, y});
        }
    return moves;
}

int64_t Checksum;

// The work behind one pair on the current position, averaged over the moves:
// cells the passes visit and stored codes that change.
void PrintPairWork(const std::vector<Cell>& moves, int side) {
    static PatternCode before[DirectionCount][MaxBoardSize][MaxBoardSize][2];
    long visits = 0, changes = 0;
    const int n = BoardSize, reach = UpdateReach;
    for (const Cell& m : moves) {
        for (int d = 0; d < DirectionCount; ++d)
            for (int i = -reach; i <= reach; ++i) {
                const int u = m.x + i * DirectionDx[d], v = m.y + i * DirectionDy[d];
                visits += u >= 0 && v >= 0 && u < n && v < n;
            }
        for (int step = 0; step < 2; ++step) {
            std::memcpy(before, CellCodes, sizeof(before));
            if (step == 0)
                PlaceStone(m.x, m.y, side);
            else
                RemoveStone(m.x, m.y, side);
            const PatternCode* a = &before[0][0][0][0];
            const PatternCode* b = &CellCodes[0][0][0][0];
            for (size_t k = 0; k < sizeof(before) / sizeof(PatternCode); ++k)
                changes += a[k] != b[k];
        }
    }
    std::printf("    work per pair: %.1f cells visited, %.1f stored codes changed\n",
                2.0 * visits / moves.size(), static_cast<double>(changes) / moves.size());
}

double PairCost(int exactFive, int stones, uint32_t seed) {
    SetUpBoard(15, exactFive);
    const std::vector<Cell> game = MakeGame(stones, seed);
    Replay(game);
    const std::vector<Cell> moves = CandidateMoves();
    const int side = static_cast<int>(game.size() % 2) + 1;
    if (seed == 1) PrintPairWork(moves, side);
    // The machine may be shared: many short runs, the fastest one counts.
    const int trials = 200, rounds = 100;
    double best = 1e30;
    for (int trial = 0; trial < trials; ++trial) {
        const auto start = Clock::now();
        for (int r = 0; r < rounds; ++r)
            for (const Cell& m : moves) {
                PlaceStone(m.x, m.y, side);
                Checksum += ScoreTotals[0];
                RemoveStone(m.x, m.y, side);
            }
        const double ns =
            Nanoseconds(start, Clock::now()) / (static_cast<double>(rounds) * moves.size());
        best = std::min(best, ns);
    }
    return best;
}

}  // namespace

int BenchBoard() {
    const std::vector<Cell> game = MakeGame(40, 7);
    {
        // The first build of the process also faults in the pages of the tables it
        // writes (the hash tables are not written: a new generation empties them).
        const auto start = Clock::now();
        SetUpBoard(15, 0);
        Replay(game);
        std::printf(
            "board: first BuildTables + ResetBoardState + 40-stone replay of the process: %.2f "
            "ms\n",
            Nanoseconds(start, Clock::now()) / 1e6);
    }
    std::printf(
        "board: PlaceStone+RemoveStone pair on 15x15 midgame positions (fastest of 200 runs)\n");
    for (int exactFive = 0; exactFive <= 1; ++exactFive) {
        double sum = 0;
        int count = 0;
        for (int stones : {20, 30, 40})
            for (uint32_t seed : {1u, 2u, 3u}) {
                const double ns = PairCost(exactFive, stones, seed);
                std::printf("  %-10s %2d stones seed %u: %6.1f ns per pair\n",
                            exactFive ? "exact-five" : "free-style", stones, seed, ns);
                sum += ns;
                ++count;
            }
        std::printf("  %-10s mean: %6.1f ns per pair\n", exactFive ? "exact-five" : "free-style",
                    sum / count);
    }

    // The first turn of a game: SetUpBoard (BuildTables, ResetBoardState), replay of 40 stones.
    for (int exactFive = 0; exactFive <= 1; ++exactFive) {
        std::vector<double> wholes;
        for (int run = 0; run < 30; ++run) {
            const auto start = Clock::now();
            SetUpBoard(15, exactFive);
            Replay(game);
            wholes.push_back(Nanoseconds(start, Clock::now()) / 1e6);
        }
        std::sort(wholes.begin(), wholes.end());
        std::printf(
            "board: %s BuildTables + ResetBoardState + 40-stone replay: median %.2f ms, best %.2f "
            "ms\n",
            exactFive ? "exact-five" : "free-style", wholes[wholes.size() / 2], wholes.front());
    }

    // Where the time goes: each step on its own, median of 30.
    SetUpBoard(15, 0);
    auto median = [](auto&& step) {
        std::vector<double> t;
        for (int run = 0; run < 30; ++run) {
            const auto start = Clock::now();
            step();
            t.push_back(Nanoseconds(start, Clock::now()) / 1e6);
        }
        std::sort(t.begin(), t.end());
        return t[t.size() / 2];
    };
    const double pattern = median([] { BuildPatternTable(0); });
    const double keys = median([] { BuildZobristKeys(); });
    const double bits = median([] { BuildBitTables(); });
    const double whole = median([] { BuildTables(0); });
    const double search = median([] { ClearSearchTables(); });
    // The real clear that ClearSearchTables makes once its generations run out.
    const double wipe = median([] { WipeSearchTables(); });
    const double reset = median([] { ResetBoardState(); });
    // The replay alone: each run replays onto a fresh reset, timed apart from it.
    std::vector<double> replays;
    for (int run = 0; run < 30; ++run) {
        ResetBoardState();
        const auto start = Clock::now();
        Replay(game);
        replays.push_back(Nanoseconds(start, Clock::now()) / 1e6);
    }
    std::sort(replays.begin(), replays.end());
    const double replay = replays[replays.size() / 2];
    std::printf(
        "board: steps (median ms): BuildPatternTable %.3f, BuildZobristKeys %.3f, BuildBitTables "
        "%.3f, "
        "whole BuildTables %.3f\n",
        pattern, keys, bits, whole);
    std::printf(
        "board: steps (median ms): ResetBoardState %.3f of which ClearSearchTables (40 MiB) %.3f; "
        "40-stone replay %.3f\n",
        reset, search, replay);
    std::printf(
        "board: steps (median ms): WipeSearchTables (zeroes 40 MiB, once in %d rebuilds) %.3f\n",
        MaxTableGeneration + 1, wipe);
    std::printf("board: checksum %lld\n", static_cast<long long>(Checksum));
    return 0;
}

}  // namespace tarvo::bench

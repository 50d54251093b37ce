// Threat search: a narrow solver that proves wins by continuous fours. The
// attacker plays only four-making moves, the defender only the attacker's
// completion cells. Also the turn's node counters and the time poll shared by
// both searches.
#include "search/threat.h"

#include "board/board.h"
#include "movegen/movegen.h"
#include "platform/platform.h"
#include "protocol/protocol.h"
#include "search/hash_table.h"
#include "search/turn.h"

namespace tarvo {

int32_t NodeCount;
int32_t MinThreatRemaining;
int32_t SearchAborted;

namespace {

// The prefetches below only start loads: they read the position, write
// nothing, and the searches probe exactly as without them. They move the wait
// for a grandchild's bucket from the child's probe to before the child's
// stone update, which then hides most of it.

// Before the attacker plays (x, y): the buckets of the defender's replies in
// the node after it. The replies are the completion cells of the new four:
// on a line through (x, y) where the cell makes a four, the one empty cell of
// a five-cell window that then holds four of the attacker's stones and
// nothing of the other side's, nor a wall. They lie within four cells of
// (x, y), so a table gives them from the line's eight cells around it.

// The eight cells, side 1 attacking: positions -4 .. -1 and 1 .. 4 from the
// centre in bits 2i, 2i + 1 for i = 0 .. 7, each 0 empty, 1 the attacker's, 2
// the other side's, 3 a wall. The entry has bit i set where that cell
// completes a five-cell window through the centre, the centre taken as the
// attacker's.
struct CompletionTable {
    uint8_t cells[1 << 16];
};
constexpr int8_t CompletionOffset[8] = {-4, -3, -2, -1, 1, 2, 3, 4};

CompletionTable BuildCompletionTable() {
    // The windows through the centre as masks of the eight cells: cells -4 .. 0
    // are bits 0 .. 3, and so on to cells 0 .. 4, bits 4 .. 7.
    constexpr uint32_t Windows[5] = {0x0F, 0x1E, 0x3C, 0x78, 0xF0};
    CompletionTable table;
    for (uint32_t index = 0; index < (1u << 16); ++index) {
        uint32_t own = 0, bad = 0;
        for (int i = 0; i < 8; ++i) {
            const uint32_t cell = (index >> (2 * i)) & 3;
            own |= (cell == 1 ? 1u : 0u) << i;
            bad |= (cell >= 2 ? 1u : 0u) << i;
        }
        uint32_t completions = 0;
        for (const uint32_t window : Windows) {
            const uint32_t rest = window & ~own;  // with the centre, three own cells leave one
            if ((bad & window) == 0 && rest != 0 && (rest & (rest - 1)) == 0) completions |= rest;
        }
        table.cells[index] = static_cast<uint8_t>(completions);
    }
    return table;
}
// Built before main (too many steps for the compiler to evaluate).
const CompletionTable Completions = BuildCompletionTable();

// Cell index steps (20x + y) of the four directions.
constexpr int DirectionStep[DirectionCount] = {1, MaxBoardSize, 1 - MaxBoardSize, MaxBoardSize + 1};

void PrefetchCompletionReplies(int x, int y, int side, uint64_t childKey) {
    const int b = side - 1;
    uint32_t directions = ThreatSets.classDirection[ClassFour][b][x][y] |
                          ThreatSets.classDirection[ClassOpenFour][b][x][y];
    const uint64_t* const replyKeys = &ZobristKeys[MaxBoardSize * x + y][(side ^ 3) - 1];
    while (directions != 0) {
        const int d = LowBitIndex(directions);
        directions &= directions - 1;
        const int line = LineIndex(d, x, y);
        const int p = LinePosition(d, x, y);
        // Cell q at bits 2q + 16, so that the nine cells p - 4 .. p + 4 fit
        // from position -4 on: the wall at -1 (bits 6 and 7 of the line word)
        // blocks every window reaching further left, as the one at the line's
        // end does on the right. The centre (empty) is dropped, and for side 2
        // the values 1 and 2 trade places.
        const uint64_t cells = LineWords[d][line] << 8;
        uint32_t around = static_cast<uint32_t>(cells >> (2 * p + 8)) & 0x3FFFF;
        around = (around & 0xFF) | (around >> 10) << 8;
        if (side == 2) around = ((around & 0x5555) << 1) | ((around >> 1) & 0x5555);
        // A cell's keys are three entries on from the previous cell's.
        for (uint32_t completions = Completions.cells[around]; completions != 0;
             completions &= completions - 1) {
            const int offset = CompletionOffset[LowBitIndex(completions)] * DirectionStep[d];
            PrefetchThreatBucket(0, childKey ^ replyKeys[3 * offset]);
        }
    }
}

// Before the defender blocks: the buckets of the attacker's four moves in the
// node after the block, taken to be the attacker's four cells now (a block
// changes few of them). At most eight.
void PrefetchFourMoves(int attacker, uint64_t childKey) {
    const int b = attacker - 1;
    int budget = 8;
    for (uint32_t rows = ThreatSets.classRow[ClassFour][b]; rows != 0 && budget > 0;
         rows &= rows - 1) {
        const int fx = LowBitIndex(rows);
        for (uint32_t column = ThreatSets.classColumn[ClassFour][b][fx]; column != 0 && budget > 0;
             column &= column - 1, --budget) {
            const int fy = LowBitIndex(column);
            PrefetchThreatBucket(1, childKey ^ ZobristKeys[MaxBoardSize * fx + fy][b]);
        }
    }
}

}  // namespace

bool PollStop() {
    if (ProcessClock() - SearchStartClock + 30 >= MoveBudget ||
        StopRequest.load(std::memory_order_relaxed) > 0) {
        SearchAborted = 1;
        return true;
    }
    return false;
}

int32_t ThreatSearch(int remaining, int side, int role, int k) {
    const int opp = side ^ 3;
    const int32_t base = ThreatDepthLimit - k;
    ScoredMove* const moves = MoveBuffers[IterationDepth - remaining];

    // Step 1. Count the node; wrapping is harmless, the poll only looks at the low bits.
    NodeCount = static_cast<int32_t>(static_cast<uint32_t>(NodeCount) + 1);
    if (remaining < MinThreatRemaining) MinThreatRemaining = remaining;

    // Step 2. The time poll, every 1024 nodes.
    if ((NodeCount & 1023) == 0 && PollStop()) return 0;

    // Step 3. Immediate wins: a five to complete, or an open four the opponent
    // cannot answer with a five of its own.
    if (ThreatSets.classRow[ClassFive][side - 1] != 0) return WinScore + base;
    if (ThreatSets.classRow[ClassFive][opp - 1] == 0 &&
        ThreatSets.classRow[ClassOpenFour][side - 1] != 0)
        return WinScore + base;

    // Step 4. The table.
    int32_t v = ThreatProbe(role, base, PositionHash);
    if (v != TableMiss) return v;

    // Step 5. Ply limit; never reached in play, it bounds the move buffers.
    if (k >= ThreatDepthLimit) return 0;

    const int32_t childBase = ThreatDepthLimit - (k + 1);
    if (role == 1) {
        // Step 6. Defender: only the attacker's completion cells are tried.
        const int n = ListFives(moves, opp);
        // A four that leaves no completion cell (under exact five a four can
        // complete only to an overline) threatens nothing: the attack fails.
        if (n == 0) {
            ThreatStore(0, base, 1);
            return 0;
        }
        // Every child's bucket is fetched at once; the probes then wait for one
        // miss, not n. A single probe would wait all the same.
        if (n > 1)
            for (int i = 0; i < n; ++i)
                PrefetchThreatBucket(0, ChildKey(moves[i].x, moves[i].y, side));
        for (int i = 0; i < n; ++i) {
            const int32_t known = ThreatProbe(0, childBase, ChildKey(moves[i].x, moves[i].y, side));
            if (known != TableMiss && -known >= 0) {
                ThreatStore(-known, base, 1);
                return -known;
            }
            if (n > 1)
                moves[i].score = ThreatOrderingKey(moves[i].x, moves[i].y);  // one needs none
        }
        SortMoves(moves, n);
        for (int i = 0; i < n; ++i) {
            const int x = moves[i].x, y = moves[i].y;
            PrefetchFourMoves(opp, ChildKey(x, y, side));
            PlaceStone(x, y, side);
            v = -ThreatSearch(remaining - 1, opp, 0, k + 1);
            RemoveStone(x, y, side);
            if (SearchAborted) return 0;
            if (v >= 0) {  // the block holds: the attacker found nothing
                ThreatStore(v, base, 1);
                return v;
            }
        }
        ThreatStore(v, base, 1);  // every block loses; v of the last one tried
        return v;
    }

    // Step 7. Attacker: only moves that make a four.
    const int n = ListFours(moves, side);
    if (n > 1)
        for (int i = 0; i < n; ++i) PrefetchThreatBucket(1, ChildKey(moves[i].x, moves[i].y, side));
    for (int i = 0; i < n; ++i) {
        const int32_t known = ThreatProbe(1, childBase, ChildKey(moves[i].x, moves[i].y, side));
        if (known != TableMiss && -known > 0) {
            ThreatStore(-known, base, 0);
            return -known;
        }
        if (n > 1) moves[i].score = ThreatOrderingKey(moves[i].x, moves[i].y);  // one needs none
    }
    SortMoves(moves, n);
    for (int i = 0; i < n; ++i) {
        const int x = moves[i].x, y = moves[i].y;
        PrefetchCompletionReplies(x, y, side, ChildKey(x, y, side));
        PlaceStone(x, y, side);
        v = -ThreatSearch(remaining - 1, opp, 1, k + 1);
        RemoveStone(x, y, side);
        if (SearchAborted) return 0;
        if (v > 0) {  // an attacker accepts only a proven win
            ThreatStore(v, base, 0);
            return v;
        }
    }
    ThreatStore(0, base, 0);
    return 0;
}

}  // namespace tarvo

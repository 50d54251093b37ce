// Threat search: proves wins by continuous fours. Also the ordering key of
// both searches' move lists, the node counters, the stop flag and the time
// poll.
#pragma once

#include <cstdint>

#include "board/board.h"
#include "search/hash_table.h"

namespace tarvo {

// Counters of the current turn (reset by the turn driver) and the stop flag,
// all on the worker thread.
extern int32_t NodeCount;
extern int32_t MinThreatRemaining;
extern int32_t SearchAborted;

// Ordering key of a cell in both searches' move lists, sorted ascending: the
// busiest cell first, both sides' scores counting whoever is to move.
inline int32_t OrderingKeyOf(int32_t c1, int32_t c2) {
    return c1 > c2 ? -(c1 + c2 / 2) : -(c2 + c1 / 2);
}
inline int32_t OrderingKey(int x, int y) {
    return OrderingKeyOf(CellScores[x][y][0], CellScores[x][y][1]);
}
// The same inside the threat search, whose picture leaves CellScores as they
// were at its root: the scores its codes give.
inline int32_t ThreatOrderingKey(int x, int y) {
    if (!NarrowPicture) return OrderingKey(x, y);
    const uint32_t scores = NarrowScores(x, y);
    return OrderingKeyOf(static_cast<int32_t>(scores & 0xFFFF), static_cast<int32_t>(scores >> 16));
}

// role 0: side attacks with fours; role 1: side blocks the attacker's fives.
// k is the threat ply, remaining the ply locator of the calling node.
int32_t ThreatSearch(int remaining, int side, int role, int k);

// The poll both searches make every 1024 nodes: true (and SearchAborted set)
// when the budget is nearly used or the main thread asks to stop.
bool PollStop();

}  // namespace tarvo

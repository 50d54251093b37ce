// Principal search: negamax alpha-beta with a principal-variation null window,
// the search table, the forced-block extension and phased move generation.
#pragma once

#include <cstdint>

#include "movegen/movegen.h"
#include "search/threat.h"

namespace tarvo {

// PlySerials[p] identifies the node at ply p that generates moves; a cell is
// already listed there when PlyStamps[p][x][y] equals it.
extern uint64_t PlySerials[PlyCount];
extern uint64_t PlyStamps[PlyCount][MaxBoardSize][MaxBoardSize];

struct AdjacencyMask {
    int32_t shift;
    uint64_t mask;
};
extern const AdjacencyMask AdjacencyMasks[3];  // row offsets -1, 0, +1

struct Move {
    int32_t x;
    int32_t y;
};
extern Move RootMove;

extern int32_t ExpandedNodeCount;
extern double MovesSearchedSum;

// PlyStamps and PlySerials to 0; part of every board reset.
void ClearPlyStamps();

bool HasNeighbour(int x, int y);
// The quiet phase's list: every empty cell (Board 0) not stamped with serial
// for which HasNeighbour holds, row-major. Returns the count; writes x and y.
int ListQuietNeighbours(ScoredMove* buffer, const uint64_t (&stamps)[MaxBoardSize][MaxBoardSize],
                        uint64_t serial);

int32_t PrincipalSearch(int depth, int32_t alpha, int32_t beta, int side, int extensions);

// Judged before side's stone at the empty cell (x, y): true when the child's
// steps before its table probe (a five to complete, the opponent's five to
// block, an open four) will find nothing once the stone is placed, so that it
// may probe first and be spared the stone on a hit. The side to move has no
// five (its node would have ended).
bool ChildProbesFirst(int x, int y, int side);
// Judged the same way: true when that child will find an open four of its own
// untouched by the stone and win at once.
bool ChildWinsAtOnce(int x, int y, int side);

}  // namespace tarvo

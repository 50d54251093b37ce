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

// Judged before side's stone at the empty cell (x, y), side having no five:
// true when that child (the opponent to move) will find, once the stone is
// placed, no five of either side and an open four of its own, and so win at
// its step 4 whatever the stone did, and the stone's pair would leave no trace
// (PairLeavesNoTrace), so that the search may leave it out.
bool ChildWinsAtOnce(int x, int y, int side);

}  // namespace tarvo

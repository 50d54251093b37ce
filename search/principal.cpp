// Principal search: negamax alpha-beta, fail-hard, with a principal-variation
// null window and re-search, the search table, the forced-block node and its
// extension in pairs, and move generation in phases (hash move, strong cells,
// open-three defence, the opponent's strong cells, both sides' level-0 cells,
// quiet neighbours), duplicates across phases filtered by per-ply stamps.
#include "search/principal.h"

#include <cstring>

#include "board/board.h"
#include "movegen/evaluate.h"
#include "movegen/movegen.h"
#include "search/hash_table.h"
#include "search/threat.h"
#include "search/turn.h"

namespace tarvo {

uint64_t PlySerials[PlyCount];
uint64_t PlyStamps[PlyCount][MaxBoardSize][MaxBoardSize];
// Row offsets -1, 0, +1: the two-bit fields of columns y - 1 .. y + 1.
const AdjacencyMask AdjacencyMasks[3] = {{2, 63}, {2, 63}, {2, 63}};
Move RootMove;
int32_t ExpandedNodeCount;
double MovesSearchedSum;

void ClearPlyStamps() {
    std::memset(PlySerials, 0, sizeof(PlySerials));
    std::memset(PlyStamps, 0, sizeof(PlyStamps));
}

namespace {

// The score of a cell already listed at this node: it sorts last and ends the list.
constexpr int32_t ListedMark = 1000000000;
// Phase 3 after own strong cells: only opponent cells at least a four and an
// open three strong.
constexpr int32_t StrongOpponentScore = 414;

// What one node carries from phase to phase.
struct NodeState {
    int depth;
    int32_t alpha;
    int32_t beta;
    int side;
    int extensions;  // already grown by one at a forced-block node
    int ply;
    uint64_t serial;
    int searched;  // moves searched at the node in earlier phases
    Bound bound;
    int bestX;
    int bestY;
};

enum ListResult { ListDone, ListCutoff, ListAborted };

// Step 1 of every node: count it, and poll the clock every 1024 nodes (true:
// stop).
inline bool CountNodeAndPoll() {
    NodeCount = static_cast<int32_t>(static_cast<uint32_t>(NodeCount) + 1);
    return (NodeCount & 1023) == 0 && PollStop();
}

}  // namespace

// Judged before the stone: the child's steps 2 and 3 read the class sets after
// it, but find nothing when the opponent (the child's side) has no five, and
// so none after (the mover's stone only blocks), and when the mover has no
// four or open four through the cell, so that the stone makes no five of the
// mover, who has none before it (or its node would have ended). Its step 4
// then finds an open four of the opponent's that the stone cannot touch: one
// whose cell lies on no line through (x, y) within the update passes' reach,
// from which alone a stone changes a cell's codes. The stone is then left out
// only where its pair would leave no trace (PairLeavesNoTrace): where passes
// have been decides the codes and totals later searches read.
bool ChildWinsAtOnce(int x, int y, int side) {
    const int sb = side - 1, ob = (side ^ 3) - 1;
    if ((ThreatSets.classRow[ClassFive][ob] | ThreatSets.classDirection[ClassFour][sb][x][y] |
         ThreatSets.classDirection[ClassOpenFour][sb][x][y]) != 0)
        return false;
    for (uint32_t rows = ThreatSets.classRow[ClassOpenFour][ob]; rows != 0; rows &= rows - 1) {
        const int u = LowBitIndex(rows);
        for (uint32_t column = ThreatSets.classColumn[ClassOpenFour][ob][u]; column != 0;
             column &= column - 1) {
            const int du = u - x, dv = LowBitIndex(column) - y;
            const int au = du < 0 ? -du : du, av = dv < 0 ? -dv : dv;
            const bool onLine = du == 0 || dv == 0 || au == av;
            if (!onLine || (au > av ? au : av) > UpdateReach) return PairLeavesNoTrace(x, y);
        }
    }
    return false;
}

namespace {

// Scores, sorts and searches one phase's list in MoveBuffers[ply]. A cutoff
// stores the lower bound; the caller then returns beta.
ListResult SearchList(NodeState& node, int n) {
    ScoredMove* const moves = MoveBuffers[node.ply];
    uint64_t(&stamps)[MaxBoardSize][MaxBoardSize] = PlyStamps[node.ply];
    int fresh = 0;
    for (int i = 0; i < n; ++i) {
        const int x = moves[i].x, y = moves[i].y;
        if (stamps[x][y] == node.serial) {
            moves[i].score = ListedMark;
        } else {
            stamps[x][y] = node.serial;
            ++fresh;
            moves[i].score = OrderingKey(x, y);
        }
    }
    SortMoves(moves, n);

    const int opp = node.side ^ 3;
    // The children search in the leaf picture (board/board.h).
    const bool leafChildren = node.depth + node.extensions <= 1;
    for (int i = 0; i < n && moves[i].score != ListedMark; ++i) {
        const int x = moves[i].x, y = moves[i].y;
        const int ordinal = node.searched + i;
        // The child's first look-ups are its search-table probe and its threat
        // search's root probe: start both loads now, the stone update hides them.
        const uint64_t childKey = ChildKey(x, y, node.side);
        PrefetchSearchBucket(opp, childKey);
        PrefetchThreatBucket(0, childKey);
        // A child that wins at once (ChildWinsAtOnce) counts itself and needs
        // no stone.
        const bool winsAtOnce = ChildWinsAtOnce(x, y, node.side);
        auto child = [&](int32_t alpha, int32_t beta) -> int32_t {
            if (!winsAtOnce)
                return PrincipalSearch(node.depth - 1, alpha, beta, opp, node.extensions);
            if (CountNodeAndPoll()) return 0;
            return WinScore + node.depth - 1;
        };
        if (!winsAtOnce) {
            if (leafChildren) EnterLeafPicture();
            PlaceStone(x, y, node.side);
        }
        int32_t v;
        if (ordinal == 0) {
            v = -child(-node.beta, -node.alpha);
        } else {
            v = -child(-node.alpha - 1, -node.alpha);
            if (v > node.alpha && v < node.beta && !SearchAborted)
                v = -child(-node.beta, -node.alpha);
        }
        if (!winsAtOnce) {
            RemoveStone(x, y, node.side);
            if (leafChildren) LeaveLeafPicture();
        }
        if (SearchAborted) return ListAborted;
        if (v >= node.beta) {
            SearchStore(node.depth, node.beta, BoundLower, node.side, x, y);
            MovesSearchedSum += ordinal + 1;
            return ListCutoff;
        }
        if (v > node.alpha) {
            node.alpha = v;
            node.bestX = x;
            node.bestY = y;
            node.bound = BoundExact;
        }
    }
    node.searched += fresh;
    return ListDone;
}

}  // namespace

// The open-three defence appends three lists, which together can name a cell up
// to three times and so outgrow one ply's buffer on a crowded board. They are
// gathered here and copied into the ply's buffer once per cell, in list order:
// a repeated cell would only sort last and go unsearched anyway.
namespace {
ScoredMove DefenceScratch[3 * MovesPerBuffer];
uint64_t DefenceSeen[MaxBoardSize][MaxBoardSize];
uint64_t DefenceSerial;

int CopyDistinctCells(const ScoredMove* from, int n, ScoredMove* to) {
    ++DefenceSerial;
    int kept = 0;
    for (int i = 0; i < n; ++i) {
        uint64_t& seen = DefenceSeen[from[i].x][from[i].y];
        if (seen == DefenceSerial) continue;
        seen = DefenceSerial;
        to[kept++] = from[i];
    }
    return kept;
}
}  // namespace

bool HasNeighbour(int x, int y) {
    // Bits 8 .. 8 + 2N - 1: the cells of a row word without its walls.
    const uint64_t onBoard = (uint64_t{1} << (2 * BoardSize)) * 256 - 256;
    for (int offset = -1; offset <= 1; ++offset) {
        const int r = x + offset;
        if (r < 0 || r >= BoardSize) continue;
        const AdjacencyMask& a = AdjacencyMasks[offset + 1];
        if ((LineWords[0][r] & onBoard & (a.mask << (8 + 2 * y - a.shift))) != 0) return true;
    }
    return false;
}

int ListQuietNeighbours(ScoredMove* buffer, const uint64_t (&stamps)[MaxBoardSize][MaxBoardSize],
                        uint64_t serial) {
    // The cells HasNeighbour accepts, found a row at a time from the row words
    // (bit 2p of a row's mask: position p holds a stone), the three rows around
    // a row merged and widened by a cell each way.
    int n = 0;
    const int size = BoardSize;
    const uint64_t cellBits = ((uint64_t{1} << (2 * size)) - 1) & 0x5555555555555555u;
    auto stones = [&](int r) -> uint64_t {
        if (r >= size) return 0;
        const uint64_t w = LineWords[0][r] >> 8;
        return (w | w >> 1) & cellBits;
    };
    uint64_t above = 0, here = stones(0);
    for (int x = 0; x < size; ++x) {
        const uint64_t below = stones(x + 1);
        uint64_t near = above | here | below;
        near = (near | near << 2 | near >> 2) & cellBits & ~here;  // the stones' own cells out
        while (near != 0) {
            const int y = __builtin_ctzll(near) / 2;
            near &= near - 1;
            if (Board[x][y] == 0 && stamps[x][y] != serial) {
                buffer[n].x = static_cast<int16_t>(x);
                buffer[n].y = static_cast<int16_t>(y);
                ++n;
            }
        }
        above = here, here = below;
    }
    return n;
}

namespace {

// Steps 7 and 8 of PrincipalSearch: the moves of a node that did not end in
// steps 2 to 6, which most nodes do. forcedBlock: the block is in
// MoveBuffers[ply][0].
int32_t ExpandNode(int depth, int32_t alpha, int32_t beta, int side, int extensions,
                   bool forcedBlock) {
    const int opp = side ^ 3;
    const int ob = opp - 1;
    const int ply = IterationDepth - depth;
    ScoredMove* const moves = MoveBuffers[ply];

    // Step 7. Expansion.
    ++ExpandedNodeCount;
    NodeState node{depth, alpha,      beta, side, extensions, ply, ++PlySerials[ply],
                   0,     BoundUpper, -1,   -1};
    ListResult result = ListDone;
    auto run = [&](int n) {
        if (n > 0) result = SearchList(node, n);
        return result != ListDone;
    };

    if (forcedBlock) {
        run(1);
    } else {
        bool ownStrong = false;
        do {
            // Phase 0: the hash move, from an entry of any depth that fits the window.
            int hx = -1, hy = -1;
            if (SearchProbe(1, node.alpha, beta, side, PositionHash, hx, hy) != TableMiss &&
                hx >= 0 && hx < BoardSize && hy >= 0 && hy < BoardSize && Board[hx][hy] == 0) {
                moves[0].x = static_cast<int16_t>(hx);
                moves[0].y = static_cast<int16_t>(hy);
                if (run(1)) break;
            }

            // Phase 1: own strong cells.
            int n = ListLevel(moves, 1, side);
            if (n > 0) {
                ownStrong = true;
                if (run(n)) break;
            }

            // Phase 2: the opponent makes an open four next; only these answers
            // (its open-four cells, own fours, its fours) are searched.
            n = ListOpenFours(DefenceScratch, opp);
            if (n > 0) {
                n += ListFours(DefenceScratch + n, side);
                n += ListFours(DefenceScratch + n, opp);
                run(CopyDistinctCells(DefenceScratch, n, moves));
                break;
            }

            // Phase 3: the opponent's strong cells; after own strong cells only
            // those at least a four and an open three strong.
            n = ListLevel(moves, 1, opp);
            if (ownStrong) {
                int kept = 0;
                for (int i = 0; i < n; ++i)
                    if (CellScores[moves[i].x][moves[i].y][ob] >= StrongOpponentScore)
                        moves[kept++] = moves[i];
                n = kept;
            }
            if (run(n)) break;

            // Phases 4 and 5: level-0 cells of each side.
            if (run(ListLevel(moves, 0, side))) break;
            if (run(ListLevel(moves, 0, opp))) break;

            // Phase 6: every other empty cell next to a stone, row-major.
            n = ListQuietNeighbours(moves, PlyStamps[ply], node.serial);
            run(n);
        } while (false);
    }

    if (result == ListAborted) return 0;  // nothing stored, RootMove untouched
    if (result == ListCutoff) return beta;

    // Step 8. Exit.
    if (node.searched == 0) {
        // No move at all (a full board): a draw, and nothing worth storing.
        return 0;
    }
    if (depth == IterationDepth) RootMove = {node.bestX, node.bestY};
    SearchStore(depth, node.alpha, node.bound, side, node.bestX, node.bestY);
    MovesSearchedSum += node.searched;
    return node.alpha;
}

}  // namespace

int32_t PrincipalSearch(int depth, int32_t alpha, int32_t beta, int side, int extensions) {
    const int opp = side ^ 3;
    const int sb = side - 1, ob = opp - 1;
    const int ply = IterationDepth - depth;
    ScoredMove* const moves = MoveBuffers[ply];

    // Step 1. Count the node and poll the clock every 1024 nodes.
    if (CountNodeAndPoll()) return 0;

    // Step 2. A five to complete.
    if (ThreatSets.classRow[ClassFive][sb] != 0) return WinScore + depth;

    // Step 3. The opponent completes five next: block its first five cell, the only move.
    const uint32_t oppFiveRows = ThreatSets.classRow[ClassFive][ob];
    const bool forcedBlock = oppFiveRows != 0;
    if (forcedBlock) {
        const int x = LowBitIndex(oppFiveRows & (0u - oppFiveRows));
        const uint32_t columns = ThreatSets.classColumn[ClassFive][ob][x];
        moves[0].x = static_cast<int16_t>(x);
        moves[0].y = static_cast<int16_t>(LowBitIndex(columns & (0u - columns)));
        ++extensions;
    } else {
        // Step 4. An open four wins: the opponent has no five to answer with.
        if (ThreatSets.classRow[ClassOpenFour][sb] != 0) return WinScore + depth;

        // Step 5. Below the root: the table, then a win by continuous fours.
        if (depth != IterationDepth) {
            int hx, hy;
            int32_t v = SearchProbe(depth, alpha, beta, side, PositionHash, hx, hy);
            if (v != TableMiss) return v;
            EnterThreatPicture();
            v = ThreatSearch(depth, side, 0, 0);
            LeaveThreatPicture();
            if (SearchAborted) return 0;
            if (v > 0) {
                v = v + depth - ThreatDepthLimit;  // WinScore + depth - plies to the win
                SearchStore(depth, v, BoundExact, side, -1, -1);
                return v;
            }
        }

        // Step 6. Leaf; forced blocks extend the search in pairs of plies.
        if (depth + (extensions & ~1) <= 0) {
            const int32_t v = Evaluate(side);
            SearchStore(depth, v, BoundExact, side, -1, -1);
            return v;
        }
    }

    return ExpandNode(depth, alpha, beta, side, extensions, forcedBlock);
}

}  // namespace tarvo

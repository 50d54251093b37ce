// Static evaluation: the score of a quiet position for one side, from the two
// score totals and the threat bitsets, with the sure-win early return of a cell
// that is both a four and an open three of the side.
#include "movegen/evaluate.h"

#include <cstring>

#include "board/board.h"

namespace tarvo {

uint64_t EvalCounter;
uint64_t EvalStamps[MaxCells];
const NeighbourhoodMask NeighbourhoodMasks[7] = {{3, 73}, {2, 31}, {2, 31}, {3, 127},
                                                 {2, 31}, {2, 31}, {3, 73}};
// A list of its own rather than the ply's move buffer: one side's fours followed
// by its open threes can hold 800 entries, more than a ply's buffer has room for.
ScoredMove EvalScratch[EvalScratchSize];
static_assert(EvalScratchSize >= 2 * MaxCells);

void ClearEvalStamps() {
    EvalCounter = 0;
    std::memset(EvalStamps, 0, sizeof(EvalStamps));
}

namespace {

// Open-four and five cells of side index b within the 33-cell neighbourhood of
// (x, y): the 5 by 5 square, plus distance 3 straight and diagonally.
inline int NearStrongCells(int x, int y, int b) {
    int count = 0;
    for (int offset = -3; offset <= 3; ++offset) {
        const int r = x + offset;
        if (r < 0 || r >= BoardSize) continue;
        const NeighbourhoodMask& n = NeighbourhoodMasks[offset + 3];
        // Bits that the right shift drops are columns left of the board; bits
        // past the right edge meet column bits that are never set.
        const uint32_t m = y >= n.shift ? n.mask << (y - n.shift) : n.mask >> (n.shift - y);
        const uint32_t w =
            ThreatSets.classColumn[ClassOpenFour][b][r] | ThreatSets.classColumn[ClassFive][b][r];
        count += PopCount(m & w);
    }
    return count;
}

// Directions carried by the side's five and open-four cells, all together;
// two threats in one direction on different lines give a single bit.
uint32_t StrongDirections(int side) {
    const int b = side - 1;
    uint32_t bits = 0;
    const int fives = ListFives(EvalScratch, side);
    for (int i = 0; i < fives; ++i)
        bits |= ThreatSets.classDirection[ClassFive][b][EvalScratch[i].x][EvalScratch[i].y];
    const int openFours = ListOpenFours(EvalScratch, side);
    for (int i = 0; i < openFours; ++i)
        bits |= ThreatSets.classDirection[ClassOpenFour][b][EvalScratch[i].x][EvalScratch[i].y];
    return bits;
}

inline bool HasStrongCells(int b) {
    return (ThreatSets.classRow[ClassOpenFour][b] | ThreatSets.classRow[ClassFive][b]) != 0;
}

}  // namespace

int32_t Evaluate(int side) {
    const int s = side, o = side ^ 3;
    const int sb = s - 1, ob = o - 1;

    // 1. Base term: four fifths of the opponent's total, truncated toward zero
    // (integer division truncates, so a total of -7 gives -5).
    int32_t score =
        ScoreTotals[sb] - static_cast<int32_t>(static_cast<int64_t>(ScoreTotals[ob]) * 4 / 5);

    // 2. This call's stamp value.
    const uint64_t stamp = ++EvalCounter;

    // 3. The side's fours, then its open threes: a cell of both is listed twice.
    int ns = ListFours(EvalScratch, s);
    ns += ListOpenThrees(EvalScratch + ns, s);

    // 4. A cell met twice is a four and an open three at once, a sure win unless
    // the opponent has a four of its own to answer with.
    const bool sureWinTest =
        (ThreatSets.classRow[ClassFive][ob] | ThreatSets.classRow[ClassOpenFour][ob] |
         ThreatSets.classRow[ClassFour][ob]) == 0;

    // 5. Each of the side's threat cells costs 70 and earns 70 per own open-four
    // or five cell around it.
    const bool ownStrong = HasStrongCells(sb);
    for (int i = 0; i < ns; ++i) {
        const int x = EvalScratch[i].x, y = EvalScratch[i].y;
        if (sureWinTest) {
            uint64_t& cellStamp = EvalStamps[x * MaxBoardSize + y];
            if (cellStamp == stamp) return SureWinScore;
            cellStamp = stamp;
        }
        if (ownStrong) score += 70 * NearStrongCells(x, y, sb);
        score -= 70;
    }

    // 6-7. The opponent's threat cells, mirrored, plus 100 once when it has any.
    int no = ListFours(EvalScratch, o);
    no += ListOpenThrees(EvalScratch + no, o);
    if (no > 0) {
        score += 100;
        const bool oppStrong = HasStrongCells(ob);
        for (int i = 0; i < no; ++i) {
            if (oppStrong) score -= 70 * NearStrongCells(EvalScratch[i].x, EvalScratch[i].y, ob);
            score += 70;
        }
    }

    // 8. An opponent five or open four on the board, whichever is stronger.
    if (ListFives(EvalScratch, o) > 0)
        score += 1600;
    else if (ListOpenFours(EvalScratch, o) > 0)
        score += 400;

    // 9-10. Spread: five and open-four cells in two or more directions (not lines).
    const uint32_t oppBits = StrongDirections(o);
    if (oppBits != (oppBits & (0u - oppBits))) score -= 1000;
    const uint32_t ownBits = StrongDirections(s);
    if (ownBits != (ownBits & (0u - ownBits))) score += 1000;

    return score;
}

}  // namespace tarvo

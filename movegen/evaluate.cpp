// Static evaluation: the score of a quiet position for one side, from the two
// score totals and the threat bitsets, with the sure-win early return of a cell
// that is both a four and an open three of the side. Every term reads the sets
// straight from their row and column words: a cell's terms need only its place.
#include "movegen/evaluate.h"

#include <initializer_list>

#include "board/board.h"
#include "movegen/movegen.h"

namespace tarvo {

const NeighbourhoodMask NeighbourhoodMasks[7] = {{3, 73}, {2, 31}, {2, 31}, {3, 127},
                                                 {2, 31}, {2, 31}, {3, 73}};

namespace {

// Cells in side index b's set of the class.
inline int ClassCells(int threatClass, int b) {
    const uint32_t* const columns = ThreatSets.classColumn[threatClass][b];
    int count = 0;
    for (uint32_t rows = ThreatSets.classRow[threatClass][b]; rows != 0; rows &= rows - 1)
        count += PopCount(columns[LowBitIndex(rows)]);
    return count;
}

// Pairs of a four or open-three cell of side index b (a cell of both counts
// twice) and an open-four or five cell of the side within its 33-cell
// neighbourhood: the 5 by 5 square, plus distance 3 straight and diagonally.
// The neighbourhood is symmetric, so the pairs are counted from the strong
// cells, the fewer, reading only the rows within three of each that hold
// threat cells.
int NearStrongPairs(int b) {
    const uint32_t* const fours = ThreatSets.classColumn[ClassFour][b];
    const uint32_t* const threes = ThreatSets.classColumn[ClassOpenThree][b];
    const uint32_t* const openFours = ThreatSets.classColumn[ClassOpenFour][b];
    const uint32_t* const fives = ThreatSets.classColumn[ClassFive][b];
    const uint32_t threatRows =
        ThreatSets.classRow[ClassFour][b] | ThreatSets.classRow[ClassOpenThree][b];
    int sum = 0;
    for (uint32_t rows = ThreatSets.classRow[ClassOpenFour][b] | ThreatSets.classRow[ClassFive][b];
         rows != 0; rows &= rows - 1) {
        const int x = LowBitIndex(rows);
        const uint32_t near = threatRows & (x >= 3 ? 0x7Fu << (x - 3) : 0x7Fu >> (3 - x));
        if (near == 0) continue;
        for (uint32_t cells = openFours[x] | fives[x]; cells != 0; cells &= cells - 1) {
            const int y = LowBitIndex(cells);
            for (uint32_t threat = near; threat != 0; threat &= threat - 1) {
                const int r = LowBitIndex(threat);
                const NeighbourhoodMask& n = NeighbourhoodMasks[r - x + 3];
                // Bits that the right shift drops are columns left of the board;
                // bits past the right edge meet column bits that are never set.
                const uint32_t m = y >= n.shift ? n.mask << (y - n.shift) : n.mask >> (n.shift - y);
                sum += PopCount(m & fours[r]) + PopCount(m & threes[r]);
            }
        }
    }
    return sum;
}

inline bool HasStrongCells(int b) {
    return (ThreatSets.classRow[ClassOpenFour][b] | ThreatSets.classRow[ClassFive][b]) != 0;
}

// Whether the side's five and open-four cells, all together, carry two
// directions or more; two threats in one direction on different lines give a
// single direction.
bool StrongInTwoDirections(int b) {
    uint32_t bits = 0;
    for (const int threatClass : {ClassFive, ClassOpenFour}) {
        for (uint32_t rows = ThreatSets.classRow[threatClass][b]; rows != 0; rows &= rows - 1) {
            const int x = LowBitIndex(rows);
            for (uint32_t cells = ThreatSets.classColumn[threatClass][b][x]; cells != 0;
                 cells &= cells - 1)
                bits |= ThreatSets.classDirection[threatClass][b][x][LowBitIndex(cells)];
        }
    }
    return (bits & (bits - 1)) != 0;
}

}  // namespace

int32_t Evaluate(int side) {
    const int s = side, o = side ^ 3;
    const int sb = s - 1, ob = o - 1;

    // 1. Base term: four fifths of the opponent's total, truncated toward zero
    // (integer division truncates, so a total of -7 gives -5).
    int32_t score =
        ScoreTotals[sb] - static_cast<int32_t>(static_cast<int64_t>(ScoreTotals[ob]) * 4 / 5);

    // 2. A cell that is a four and an open three of the side at once is a sure
    // win, unless the opponent has a four of its own to answer with.
    if ((ThreatSets.classRow[ClassFive][ob] | ThreatSets.classRow[ClassOpenFour][ob] |
         ThreatSets.classRow[ClassFour][ob]) == 0) {
        const uint32_t* const fours = ThreatSets.classColumn[ClassFour][sb];
        const uint32_t* const threes = ThreatSets.classColumn[ClassOpenThree][sb];
        for (uint32_t rows =
                 ThreatSets.classRow[ClassFour][sb] & ThreatSets.classRow[ClassOpenThree][sb];
             rows != 0; rows &= rows - 1) {
            const int x = LowBitIndex(rows);
            if ((fours[x] & threes[x]) != 0) return SureWinScore;
        }
    }

    // 3. Each of the side's four and open-three cells (a cell of both counts
    // twice) costs 70 and earns 70 per own open-four or five cell around it.
    score -= 70 * (ClassCells(ClassFour, sb) + ClassCells(ClassOpenThree, sb));
    if (HasStrongCells(sb)) score += 70 * NearStrongPairs(sb);

    // 4. The opponent's threat cells, mirrored, plus 100 once when it has any.
    const int no = ClassCells(ClassFour, ob) + ClassCells(ClassOpenThree, ob);
    if (no > 0) {
        score += 100 + 70 * no;
        if (HasStrongCells(ob)) score -= 70 * NearStrongPairs(ob);
    }

    // 5. An opponent five or open four on the board, whichever is stronger.
    if (ThreatSets.classRow[ClassFive][ob] != 0)
        score += 1600;
    else if (ThreatSets.classRow[ClassOpenFour][ob] != 0)
        score += 400;

    // 6. Spread: five and open-four cells in two or more directions (not lines).
    if (HasStrongCells(ob) && StrongInTwoDirections(ob)) score -= 1000;
    if (HasStrongCells(sb) && StrongInTwoDirections(sb)) score += 1000;

    return score;
}

}  // namespace tarvo

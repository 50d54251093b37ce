// Incremental board state: the stone operations and their update passes, the
// moves of a code's contributions between scores and bitsets, the Zobrist keys,
// the table build and the reset before a replay.
#include "board/board.h"

#include <cstring>

#include "board/exact_five.h"
#include "movegen/evaluate.h"
#include "movegen/movegen.h"
#include "protocol/protocol.h"
#include "search/principal.h"
#include "search/threat.h"
#include "search/turn.h"

namespace tarvo {

int32_t Board[MaxBoardSize][MaxBoardSize];
uint64_t LineWords[DirectionCount][MaxLinesPerDirection];
int32_t AntiDiagonalPositions[MaxBoardSize][MaxBoardSize];
int32_t DiagonalPositions[MaxBoardSize][MaxBoardSize];
PatternCode CellCodes[DirectionCount][MaxBoardSize][MaxBoardSize][2];
int16_t CellScores[MaxBoardSize][MaxBoardSize][2];
int32_t ScoreTotals[2];
ThreatSetsData ThreatSets;
uint64_t PositionHash;
uint64_t ZobristKeys[MaxCells][3];
uint32_t ZobristGeneratorState = 1;
int32_t UpdateReach = 4;

static_assert(sizeof(CellCodes) == DirectionCount * MaxCells * 2 * sizeof(PatternCode));
static_assert(sizeof(ZobristKeys) == MaxCells * 3 * sizeof(uint64_t));
// The two sides' codes of a cell and direction sit side by side, side 1 first,
// just as in a PatternTable entry: one 32-bit compare tells whether either changed.
static_assert(sizeof(CellCodes[0][0][0]) == sizeof(uint32_t));

namespace {

// Band of a cell score: 0, 1, 2, or -1 below 158.
inline int ScoreLevel(int score) {
    return score < LevelLow[0] ? -1 : score < LevelLow[1] ? 0 : score < LevelLow[2] ? 1 : 2;
}

inline void ClearClassBit(int cls, int x, int y, int b, int d) {
    uint32_t& direction = ThreatSets.classDirection[cls][b][x][y];
    direction &= ~(1u << d);
    if (direction == 0) {
        uint32_t& column = ThreatSets.classColumn[cls][b][x];
        column &= ~(1u << y);
        if (column == 0) ThreatSets.classRow[cls][b] &= ~(1u << x);
    }
}

inline void SetClassBit(int cls, int x, int y, int b, int d) {
    ThreatSets.classDirection[cls][b][x][y] |= 1u << d;
    ThreatSets.classColumn[cls][b][x] |= 1u << y;
    ThreatSets.classRow[cls][b] |= 1u << x;
}

inline void ClearLevelBit(int level, int x, int y, int b) {
    uint32_t& column = ThreatSets.levelColumn[level][b][x];
    column &= ~(1u << y);
    if (column == 0) ThreatSets.levelRow[level][b] &= ~(1u << x);
}

inline void SetLevelBit(int level, int x, int y, int b) {
    ThreatSets.levelColumn[level][b][x] |= 1u << y;
    ThreatSets.levelRow[level][b] |= 1u << x;
}

// One change of a stored code: RemoveContribution of the old code, the score
// moved by the difference, AddContribution of the new one. The shortcuts leave
// exactly what the full remove-and-add would: a class bit removed and set again
// is unchanged, and a level bit removed and set again ends set.
inline void ChangeCode(int x, int y, int b, int d, int oldCode, int newCode) {
    const int delta = CodeScore[newCode] - CodeScore[oldCode];
    ScoreTotals[b] += delta;
    const int oldClass = CodeClass[oldCode], newClass = CodeClass[newCode];
    if (oldClass != newClass) {
        if (oldClass >= 0) ClearClassBit(oldClass, x, y, b, d);
        if (newClass >= 0) SetClassBit(newClass, x, y, b, d);
    }
    const int oldScore = CellScores[x][y][b];
    const int newScore = oldScore + delta;
    if (oldScore >= LevelLow[0] || newScore >= LevelLow[0]) {
        const int oldLevel = ScoreLevel(oldScore), newLevel = ScoreLevel(newScore);
        if (oldLevel != newLevel && oldLevel >= 0) ClearLevelBit(oldLevel, x, y, b);
        if (newLevel >= 0) SetLevelBit(newLevel, x, y, b);
    }
    CellScores[x][y][b] = static_cast<int16_t>(newScore);
    CellCodes[d][x][y][b] = static_cast<PatternCode>(newCode);
}

// Codes 11 and 12 are the ones the exact-five corrections look at.
inline bool NeedsExactFiveCheck(int code) { return code == 11 || code == 12; }

// The slow half of a visit: some code differs from the table, or the exact-five
// rule has a code 11 or 12 to check. Side 1 is finished before side 2.
void VisitCell(int d, int u, int v, uint32_t entry, int exactFive) {
    for (int b = 0; b < 2; ++b) {
        const int newCode = b == 0 ? PatternSide1(entry) : PatternSide2(entry);
        const int oldCode = CellCodes[d][u][v][b];
        if (newCode != oldCode) ChangeCode(u, v, b, d, oldCode, newCode);
        if (exactFive && NeedsExactFiveCheck(newCode)) ExactFiveCheck(u, v, d, b + 1);
    }
}

inline uint32_t StoredPair(const PatternCode* codes) {
    uint32_t pair;
    std::memcpy(&pair, codes, sizeof(pair));
    return pair;
}

// Bit set for the codes the exact-five check takes, in either half of a pair.
inline bool PairNeedsCheck(uint32_t pair) {
    return ((0x1800u >> (pair & 0xFFFF)) | (0x1800u >> (pair >> 16))) & 1;
}

// The update pass of direction D through (x, y): every on-board cell within
// UpdateReach along the line, in increasing line position.
template <int D>
inline void Pass(int x, int y) {
    const int n = BoardSize;
    const int reach = UpdateReach;
    const int exactFive = EngineSettings.ExactFive.load(std::memory_order_relaxed);
    int line, position, length;
    if constexpr (D == 0) {
        line = x, position = y, length = n;
    } else if constexpr (D == 1) {
        line = y, position = x, length = n;
    } else if constexpr (D == 2) {
        line = x + y, position = AntiDiagonalPositions[x][y];
        length = n - (line > n - 1 ? line - (n - 1) : (n - 1) - line);
    } else {
        line = x - y + n, position = DiagonalPositions[x][y];
        length = n - (x > y ? x - y : y - x);
    }
    constexpr int dx = DirectionDx[D], dy = DirectionDy[D];
    const int first = position > reach ? position - reach : 0;
    const int last = position + reach < length ? position + reach : length - 1;
    int u = x + (first - position) * dx, v = y + (first - position) * dy;
    uint64_t word = LineWords[D][line] >> (2 * first);
    for (int p = first; p <= last; ++p, u += dx, v += dy, word >>= 2) {
        const uint32_t entry = PatternTable[word & WindowMask];
        const uint32_t stored = StoredPair(CellCodes[D][u][v]);
        if (entry != stored || (exactFive && PairNeedsCheck(stored))) VisitCell(D, u, v, entry, exactFive);
    }
}

inline uint64_t CellBits(int position, uint64_t value) { return value << (2 * position + 8); }

// The line word of each direction takes the change right before its pass.
template <bool Place>
inline void ChangeStone(int x, int y, int side) {
    const int n = BoardSize;
    Board[x][y] = Place ? side : 0;
    auto apply = [&](uint64_t& word, int position) {
        if (Place)
            word |= CellBits(position, static_cast<uint64_t>(side));
        else
            word &= ~CellBits(position, 3);
    };
    apply(LineWords[0][x], y);
    Pass<0>(x, y);
    apply(LineWords[1][y], x);
    Pass<1>(x, y);
    apply(LineWords[2][x + y], AntiDiagonalPositions[x][y]);
    Pass<2>(x, y);
    apply(LineWords[3][x - y + n], DiagonalPositions[x][y]);
    Pass<3>(x, y);
    PositionHash ^= ZobristKeys[x * MaxBoardSize + y][side - 1];
}

// One draw of the 15-bit generator behind the keys.
inline uint32_t DrawKeyBits() {
    ZobristGeneratorState = ZobristGeneratorState * 214013u + 2531011u;
    return (ZobristGeneratorState >> 16) & 0x7FFF;
}

}  // namespace

void PlaceStone(int x, int y, int side) { ChangeStone<true>(x, y, side); }
void RemoveStone(int x, int y, int side) { ChangeStone<false>(x, y, side); }

void UpdatePass(int d, int x, int y) {
    switch (d) {
        case 0: Pass<0>(x, y); break;
        case 1: Pass<1>(x, y); break;
        case 2: Pass<2>(x, y); break;
        default: Pass<3>(x, y); break;
    }
}

void RemoveContribution(int x, int y, int b, int d) {
    const int code = CellCodes[d][x][y][b];
    const int score = CellScores[x][y][b];
    ScoreTotals[b] -= CodeScore[code];
    if (CodeClass[code] >= 0) ClearClassBit(CodeClass[code], x, y, b, d);
    if (score >= LevelLow[0]) ClearLevelBit(ScoreLevel(score), x, y, b);
}

void AddContribution(int x, int y, int b, int d) {
    const int code = CellCodes[d][x][y][b];
    const int score = CellScores[x][y][b];
    ScoreTotals[b] += CodeScore[code];
    if (CodeClass[code] >= 0) SetClassBit(CodeClass[code], x, y, b, d);
    if (score >= LevelLow[0]) SetLevelBit(ScoreLevel(score), x, y, b);
}

void BuildZobristKeys() {
    // Five draws a key; the key of value 3 is drawn too, so the order of the draws
    // stays fixed.
    for (auto& cell : ZobristKeys)
        for (auto& key : cell) {
            uint64_t k = DrawKeyBits();
            for (int i = 0; i < 4; ++i) k = (k << 15) ^ DrawKeyBits();
            key = k;
        }
}

void BuildTables() {
    BuildPatternTable();
    BuildZobristKeys();
    const int n = BoardSize;
    for (int x = 0; x < n; ++x)
        for (int y = 0; y < n; ++y) {
            AntiDiagonalPositions[x][y] = y < n - 1 - x ? y : n - 1 - x;
            DiagonalPositions[x][y] = x < y ? x : y;
        }
    BuildBitTables();
}

void ResetBoardState() {
    const int n = BoardSize;
    std::memset(Board, 0, sizeof(Board));

    // Walls at position -1 and at the line's length on every line of the board.
    std::memset(LineWords, 0, sizeof(LineWords));
    const uint64_t lowWall = uint64_t{3} << 6;
    for (int i = 0; i < n; ++i) {
        LineWords[0][i] = lowWall | CellBits(n, 3);
        LineWords[1][i] = lowWall | CellBits(n, 3);
    }
    for (int line = 0; line < 2 * n - 1; ++line) {
        const int length = n - (line > n - 1 ? line - (n - 1) : (n - 1) - line);
        LineWords[2][line] = lowWall | CellBits(length, 3);
        LineWords[3][line + 1] = lowWall | CellBits(length, 3);  // diagonal index x - y + N
    }

    ClearSearchTables();

    // The reset value 1 marks cell-directions no update pass has reached yet; the
    // first pass that does replaces it with the real code.
    std::memset(CellCodes, 0, sizeof(CellCodes));
    std::memset(CellScores, 0, sizeof(CellScores));
    for (int x = 0; x < n; ++x)
        for (int y = 0; y < n; ++y) {
            for (int d = 0; d < DirectionCount; ++d) CellCodes[d][x][y][0] = CellCodes[d][x][y][1] = 1;
            CellScores[x][y][0] = CellScores[x][y][1] = 4;
        }

    std::memset(&ThreatSets, 0, sizeof(ThreatSets));
    ClearEvalStamps();
    ClearPlyStamps();
    ScoreTotals[0] = ScoreTotals[1] = 0;
    LastScore = 0;
    PositionHash = 0;
    IterationDepth = 0;
    SearchAborted = 0;
}

}  // namespace tarvo

// Incremental board state: the stone operations, their update passes and the
// placement records that a removal puts back instead of its passes, the
// moves of a code's contributions between scores and bitsets, the Zobrist keys,
// the table build and the reset before a replay.
//
// What holds after every PlaceStone and RemoveStone, for every cell of the
// board, direction and side:
//   - the stored code is the pattern code of the cell's window (0 for an
//     occupied cell; under exact five 13 or 10 where the board beyond the
//     window says so, board/exact_five.h), or UnreachedCode where no pass has
//     come through the cell in that direction since the reset (PassReached
//     records where passes have been);
//   - CellScores is the sum of CodeScore over the cell's four codes, and
//     ScoreTotals follows the scores;
//   - the class sets hold exactly the codes of their class, and the level sets
//     exactly the cells whose score lies in their band, but for exiles: a
//     correction to 13 takes a cell out of its level set until the next change
//     of one of its codes for that side (LevelExiles).
// So everything follows from the stones and from where passes have been, but
// the exiles, which depend on the order in which the position was reached.
//
// A removal goes one of two ways.
//   - It puts back its placement's record. Every PlaceStone records what its
//     four passes found: the code pairs and scores of the cells they visited,
//     which of them moved the bitsets, which they reached first. When the
//     stone removed is the one on top of the records (all placed after it are
//     gone again), the stones are as they were before its placement, so by the
//     above the recorded codes, scores and bitsets are right again. Putting
//     them back costs a fraction of four passes, and a search removes every
//     stone it places: half of all its stone work. Two things need care. The
//     cells the placement reached first held UnreachedCode before it, and the
//     removal's passes would give them their real codes: the put-back does
//     those cells as a pass would. That changes scores that the records below
//     hold from before, so those records are not put back any more
//     (FirstReachCount). And under exact five only a clean record is put back,
//     one where none of the cells visited held a 13 before or after, was
//     exiled, or was reached first: an exile depends on the order of the
//     stones, which no record keeps, so wherever one may arise only the passes
//     are sure to leave what the passes leave.
//   - It runs the four passes, as a placement does: any other removal (not of
//     the stone on top, after a first-reach put-back, or of an unclean record).
//     Every record is dropped then, and so by a reset, by new pass spans (a new
//     BoardSize or UpdateReach) and by a pass run on its own (UpdatePass,
//     DropPlacementRecords).
// Either way the picture ends byte for byte as the passes leave it; the board
// tests check that over random nested games under both rules. The set words a
// recorded placement changes go back from an undo log (SetLog, below) rather
// than through the set-change code; in the threat search's picture so do the
// code pairs, and its records keep no cells.
//
// Inside the threat search the picture is narrow (EnterThreatPicture,
// board.h), and so it is, less so, below the principal search's last full
// ply (EnterLeafPicture): the stone operations keep only what is read there,
// and the pictures' ends make the rest whole again, so that outside them all
// the above holds as if every stone had taken the full way.
#include "board/board.h"

#include <cstddef>
#include <cstring>

#include "board/exact_five.h"
#include "movegen/movegen.h"
#include "search/principal.h"
#include "search/threat.h"
#include "search/turn.h"

namespace tarvo {

int32_t BoardSize;
int32_t Board[MaxBoardSize][MaxBoardSize];
uint64_t LineWords[DirectionCount][MaxLinesPerDirection];
int32_t AntiDiagonalPositions[MaxBoardSize][MaxBoardSize];
int32_t DiagonalPositions[MaxBoardSize][MaxBoardSize];
CellArrays Cells;
int32_t ScoreTotals[2];
ThreatSetsData ThreatSets;
uint64_t PositionHash;
uint64_t ZobristKeys[MaxCells][3];
uint32_t ZobristGeneratorState = 1;
int32_t UpdateReach = 4;
#ifndef NDEBUG
StoneCheckFunction StoneCheck;
#endif
int32_t NarrowPicture;
int32_t LeafPicture;
uint32_t NarrowDirtyRows;
uint32_t ExileRows;

static_assert(sizeof(CellCodes) == DirectionCount * MaxCells * 2 * sizeof(PatternCode));
static_assert(sizeof(ZobristKeys) == MaxCells * 3 * sizeof(uint64_t));
// The two sides' codes of a cell and direction sit side by side, side 1 first,
// just as in a PatternTable entry: one 32-bit compare tells whether either changed.
static_assert(sizeof(CellCodes[0][0][0]) == sizeof(uint32_t));
static_assert(sizeof(CellScores[0][0]) == sizeof(uint32_t));
static_assert(sizeof(LevelExiles[0][0]) == sizeof(uint32_t));
static_assert(PatternCodeCount <= 16);

namespace {

// Band of a cell score: 0, 1, 2, or -1 below 158.
inline int ScoreLevel(int score) {
    return score < LevelLow[0] ? -1 : score < LevelLow[1] ? 0 : score < LevelLow[2] ? 1 : 2;
}

// The undo log of the set words that recorded placements change, in either
// picture: each word's address and its value before the change. The removal that puts a record back
// writes its entries back, newest first: all the placements above it are undone by then and every
// set word is as this placement left it (or the record would not be put
// back, see FirstReachCount and Clean), so this leaves them as before it.
struct SetLogEntry {
    void* word;  // a set word, or a code pair (threat search's picture)
    uint32_t value;
};
constexpr int SetLogCapacity = 1 << 15;
// The most one placement can log: 44 cells, each with a code change of both
// sides and exact-five corrections of both, ten words each, and in the threat
// search's picture its pair and those of an exiled cell's other directions.
constexpr int SetLogPerPlacement = 4 * 11 * (4 * 10 + 4);
SetLogEntry SetLog[SetLogCapacity];
// The end of the entries in use. The functions that log take it into a
// local cursor (stores to the set words cannot move a pointer).
SetLogEntry* SetLogEnd = SetLog;
// While a recorded placement's passes run: RemoveContribution and
// AddContribution (the exact-five corrections) log their set words too.
int32_t SetLogging;

template <bool Log>
inline void WriteSetWord(SetLogEntry*& log, uint32_t& word, uint32_t value) {
    if constexpr (Log) *log++ = {&word, word};
    word = value;
}

inline void UndoSetWords(SetLogEntry* from) {
    for (SetLogEntry* e = SetLogEnd; e != from;) {
        --e;
        std::memcpy(e->word, &e->value, sizeof(e->value));
    }
    SetLogEnd = from;
}

// The set bits' changes; with Log, each word written goes to the undo log
// through the cursor `log`.
template <bool Log>
inline void ClearClassBit(int cls, int x, int y, int b, int d, SetLogEntry*& log) {
    uint32_t& direction = ThreatSets.classDirection[cls][b][x][y];
    WriteSetWord<Log>(log, direction, direction & ~(1u << d));
    if (direction == 0) {
        uint32_t& column = ThreatSets.classColumn[cls][b][x];
        WriteSetWord<Log>(log, column, column & ~(1u << y));
        if (column == 0) {
            uint32_t& row = ThreatSets.classRow[cls][b];
            WriteSetWord<Log>(log, row, row & ~(1u << x));
        }
    }
}

template <bool Log>
inline void SetClassBit(int cls, int x, int y, int b, int d, SetLogEntry*& log) {
    uint32_t& direction = ThreatSets.classDirection[cls][b][x][y];
    uint32_t& column = ThreatSets.classColumn[cls][b][x];
    uint32_t& row = ThreatSets.classRow[cls][b];
    WriteSetWord<Log>(log, direction, direction | 1u << d);
    WriteSetWord<Log>(log, column, column | 1u << y);
    WriteSetWord<Log>(log, row, row | 1u << x);
}

template <bool Log>
inline void ClearLevelBit(int level, int x, int y, int b, SetLogEntry*& log) {
    uint32_t& column = ThreatSets.levelColumn[level][b][x];
    WriteSetWord<Log>(log, column, column & ~(1u << y));
    if (column == 0) {
        uint32_t& row = ThreatSets.levelRow[level][b];
        WriteSetWord<Log>(log, row, row & ~(1u << x));
    }
}

template <bool Log>
inline void SetLevelBit(int level, int x, int y, int b, SetLogEntry*& log) {
    uint32_t& column = ThreatSets.levelColumn[level][b][x];
    const uint32_t was = column;
    if (was >> y & 1) return;
    WriteSetWord<Log>(log, column, was | 1u << y);
    // A row bit is set exactly while its column word is not 0.
    if (was != 0) return;
    uint32_t& row = ThreatSets.levelRow[level][b];
    WriteSetWord<Log>(log, row, row | 1u << x);
}

// The same without the log.
inline void ClearClassBit(int cls, int x, int y, int b, int d) {
    SetLogEntry* none = nullptr;
    ClearClassBit<false>(cls, x, y, b, d, none);
}
inline void SetClassBit(int cls, int x, int y, int b, int d) {
    SetLogEntry* none = nullptr;
    SetClassBit<false>(cls, x, y, b, d, none);
}
inline void ClearLevelBit(int level, int x, int y, int b) {
    SetLogEntry* none = nullptr;
    ClearLevelBit<false>(level, x, y, b, none);
}
inline void SetLevelBit(int level, int x, int y, int b) {
    SetLogEntry* none = nullptr;
    SetLevelBit<false>(level, x, y, b, none);
}

// The bitset half of one change of a stored code for side b, the score having
// moved from oldScore to newScore: what RemoveContribution of the old code and
// AddContribution of the new one do to the class and level sets. The shortcuts
// leave exactly what the full remove-and-add would: a class bit removed and set
// again is unchanged, and a level bit removed and set again ends set.
template <bool Log>
[[gnu::always_inline]] inline void MoveSetBits(int x, int y, int b, int d, int oldCode, int newCode,
                                               int oldScore, int newScore, SetLogEntry*& log) {
    const int oldClass = CodeClass[oldCode], newClass = CodeClass[newCode];
    if (oldClass != newClass) {
        if (oldClass >= 0) ClearClassBit<Log>(oldClass, x, y, b, d, log);
        if (newClass >= 0) SetClassBit<Log>(newClass, x, y, b, d, log);
    }
    if (oldScore >= LevelLow[0] || newScore >= LevelLow[0]) {
        const int oldLevel = ScoreLevel(oldScore), newLevel = ScoreLevel(newScore);
        if (oldLevel != newLevel && oldLevel >= 0) ClearLevelBit<Log>(oldLevel, x, y, b, log);
        if (newLevel >= 0) SetLevelBit<Log>(newLevel, x, y, b, log);
    }
}

// MoveSetBits for each side whose code changed; kept out of the pass's loop,
// which it would otherwise crowd. One copy per direction keeps the direction
// bit a constant. With Log, the words changed go to the undo log.
template <int D, bool Log = false>
[[gnu::noinline]] void MovePairSetBits(int u, int v, uint32_t stored, uint32_t entry,
                                       uint32_t oldScores, uint32_t newScores) {
    const int old1 = stored & 0xFFFF, old2 = stored >> 16, new1 = entry & 0xFFFF,
              new2 = entry >> 16;
    SetLogEntry* log = SetLogEnd;
    // A code change of a side ends any exile of the cell for it (see LevelExiles).
    if (old1 != new1) {
        MoveSetBits<Log>(u, v, 0, D, old1, new1, oldScores & 0xFFFF, newScores & 0xFFFF, log);
        LevelExiles[u][v] &= ~ExileBits;
    }
    if (old2 != new2) {
        MoveSetBits<Log>(u, v, 1, D, old2, new2, oldScores >> 16, newScores >> 16, log);
        LevelExiles[u][v] &= ~(ExileBits << 1);
    }
    if constexpr (Log) SetLogEnd = log;
}

// The threat search's picture: cells whose scores, open-three class bits or
// level bits its end has to make again (bit y of NarrowDirty[x], bit x of
// NarrowDirtyRows where NarrowDirty[x] is not zero).
uint32_t NarrowDirty[MaxBoardSize];
inline void MarkNarrowDirty(int u, int v) {
    NarrowDirty[u] |= 1u << v;
    NarrowDirtyRows |= 1u << u;
}

// The exiles that a change of the cell's code pair from stored to entry ends
// in the narrow pictures, as MovePairSetBits ends them in the full one; the
// picture's end makes such a cell again.
inline void EndExiles(int u, int v, uint32_t stored, uint32_t entry) {
    if (LevelExiles[u][v] == 0) return;
    uint32_t ended = 0;
    if ((stored ^ entry) & 0xFFFF) ended |= ExileBits;
    if ((stored ^ entry) >> 16) ended |= ExileBits << 1;
    if ((LevelExiles[u][v] & ended) == 0) return;
    LevelExiles[u][v] &= ~ended;
    MarkNarrowDirty(u, v);
}

// The class sets from class Lowest up alone: from fours for the threat
// search's picture, all of them for the leaf picture; with Exiles, also the
// exile bits that a code change ends, as MovePairSetBits does. With Log, the
// class words changed go to the undo log (a clean record's cells have no
// exile bits to end).
template <int D, bool Exiles, bool Log, int Lowest = ClassFour>
[[gnu::noinline]] void MovePairFourBits(int u, int v, uint32_t stored, uint32_t entry) {
    SetLogEntry* log = SetLogEnd;
    for (int b = 0; b < 2; ++b) {
        const int oldCode = (stored >> 16 * b) & 0xFFFF, newCode = (entry >> 16 * b) & 0xFFFF;
        if (oldCode == newCode) continue;
        const int oldClass = CodeClass[oldCode], newClass = CodeClass[newCode];
        if (oldClass == newClass) continue;
        if (oldClass >= Lowest) ClearClassBit<Log>(oldClass, u, v, b, D, log);
        if (newClass >= Lowest) SetClassBit<Log>(newClass, u, v, b, D, log);
    }
    if constexpr (Log) SetLogEnd = log;
    if constexpr (Exiles) EndExiles(u, v, stored, entry);
}

// ExactFiveCheck in the threat search's picture: the code, the class sets
// from fours up and the exile bits, as the full check leaves them; with
// Totals (the leaf picture), also ScoreTotals. With Log, the class words
// changed go to the undo log (a correction to 13 makes its record unclean, so
// its exile bits never need to go back).
template <bool Log, bool Totals = false>
[[gnu::noinline]] void NarrowExactFiveCheck(int u, int v, int d, int side) {
    const int b = side - 1;
    PatternCode& code = CellCodes[d][u][v][b];
    SetLogEntry* log = SetLogEnd;
    if (code == 12) {
        if (!FiveMakesOverline(u, v, d, side)) return;
        ClearClassBit<Log>(ClassFive, u, v, b, d, log);
        if constexpr (Totals) ScoreTotals[b] += CodeScore[13] - CodeScore[12];
        code = 13;
        SetExileBits(u, v, ExileBits << b);
    } else {
        if (OpenFourEndsClean(u, v, d, side)) return;
        ClearClassBit<Log>(ClassOpenFour, u, v, b, d, log);
        SetClassBit<Log>(ClassFour, u, v, b, d, log);
        if constexpr (Totals) ScoreTotals[b] += CodeScore[10] - CodeScore[11];
        code = 10;
        LevelExiles[u][v] &= ~(ExiledNow << b);
    }
    if constexpr (Log) SetLogEnd = log;
    MarkNarrowDirty(u, v);
}

inline uint32_t LoadPair(const void* pair) {
    uint32_t value;
    std::memcpy(&value, pair, sizeof(value));
    return value;
}
inline void StorePair(void* pair, uint32_t value) {
    std::memcpy(pair, &value, sizeof(value));
}

// What the pass needs to know of a pair of codes (side 1 in the low half, side 2
// in the high half, as in a PatternTable entry and in CellCodes), indexed by
// PairKey, which is also the PatternKeys entry: both weights packed the same
// way, and flags.
struct PairFacts {
    uint32_t weights;  // CodeScore of side 1's code + CodeScore of side 2's code << 16
    uint32_t flags;    // the class fields, PairCheck1, PairCheck2
};
// Bits 8..10 hold side 1's threat class + 1 (0 for none), bits 12..14 side 2's:
// the two pairs' fields differ exactly when a class set has to change. Bits
// 16..18 and 20..22 the same without the open threes, for the threat
// search's picture (see EnterThreatPicture).
constexpr uint32_t PairClassFields = 0x7700;
constexpr uint32_t PairFourClassFields = 0x770000;
// The three flags sit above the exile bits (0..3), so that a pass can gather
// a pair's flags and a cell's exile bits in one word and mask them at its end.
constexpr uint32_t PairCheck1 = 1u << 24;             // side 1's code is 11 or 12
constexpr uint32_t PairCheck2 = 1u << 25;             // side 2's code is 11 or 12
constexpr uint32_t PairOverline = 1u << 26;           // either side's code is 13
constexpr uint32_t UncleanBits = 0xF | PairOverline;  // exile bits and PairOverline

// Codes are below 16: four bits of each half make the key, gathered by one
// multiply. With pair = c1 + c2 * 2^16, pair * (2^24 + 2^12) is, modulo 2^32,
// c1 * 2^24 + c2 * 2^28 + c1 * 2^12 (the c2 * 2^40 term falls off the top and
// c1 * 2^12 stays below bit 16), so its top byte is c1 + 16 c2.
inline uint32_t PairKey(uint32_t pair) {
    return (pair * 0x01001000u) >> 24;
}

struct PairFactTable {
    PairFacts facts[256];
    uint32_t pairs[256];  // the pair of codes of a key, packed as in CellCodes
};
constexpr PairFactTable MakePairFacts() {
    PairFactTable t{};
    for (int c1 = 0; c1 < PatternCodeCount; ++c1)
        for (int c2 = 0; c2 < PatternCodeCount; ++c2) {
            PairFacts& f = t.facts[c1 | c2 << 4];
            f.weights = static_cast<uint32_t>(CodeScore[c1]) | static_cast<uint32_t>(CodeScore[c2])
                                                                   << 16;
            t.pairs[c1 | c2 << 4] = static_cast<uint32_t>(c1) | static_cast<uint32_t>(c2) << 16;
            f.flags = static_cast<uint32_t>(CodeClass[c1] + 1) << 8 |
                      static_cast<uint32_t>(CodeClass[c2] + 1) << 12;
            if (CodeClass[c1] > ClassOpenThree)
                f.flags |= static_cast<uint32_t>(CodeClass[c1] + 1) << 16;
            if (CodeClass[c2] > ClassOpenThree)
                f.flags |= static_cast<uint32_t>(CodeClass[c2] + 1) << 20;
            if (c1 == 11 || c1 == 12) f.flags |= PairCheck1;
            if (c2 == 11 || c2 == 12) f.flags |= PairCheck2;
            if (c1 == 13 || c2 == 13) f.flags |= PairOverline;
        }
    return t;
}
constexpr PairFactTable PairFactsOf = MakePairFacts();

// Adding LevelProbe(low) to a pair of scores (each 0..8188) sets bit 15 of a
// half exactly when that half is at least low, with no carry between the halves.
constexpr uint32_t LevelProbe(int low) {
    return (0x8000u - static_cast<uint32_t>(low)) * 0x10001u;
}
constexpr uint32_t LevelProbeBits = 0x80008000u;
static_assert(LevelCount == 3);

// Of the three band boundaries only the middle one can be crossed without a
// class change in the direction that changed. A score is the sum of four
// weights: with no threat-class code among them it stays below 158, with one
// it is at least 158, and it reaches 2046 exactly when one of them is a five
// (code 12, the only code of its class). So a cell enters or leaves the lowest
// band, or the top one, only with a class change, which the class fields show;
// only 316 needs a probe.
constexpr bool BandsFollowClasses() {
    int smallest = 1 << 30, largestOther = 0, largestLesser = 0;
    for (int c = 0; c < PatternCodeCount; ++c) {
        const int w = CodeScore[c];
        if (CodeClass[c] >= 0 && w < smallest) smallest = w;
        if (CodeClass[c] < 0 && w > largestLesser) largestLesser = w;
        if (c != 12 && w > largestOther) largestOther = w;
    }
    return 4 * largestLesser < LevelLow[0] && smallest >= LevelLow[0] &&
           4 * largestOther < LevelLow[2] && CodeScore[12] >= LevelLow[2] &&
           CodeClass[12] == ClassFive && [] {
               for (int c = 0; c < PatternCodeCount; ++c)
                   if (c != 12 && CodeClass[c] == ClassFive) return false;
               return true;
           }();
}
static_assert(BandsFollowClasses());

// Bits 15 and 31 set where a side's level differs between the two pairs of
// scores of one code change whose classes are the same.
inline uint32_t LevelChanges(uint32_t oldScores, uint32_t newScores) {
    constexpr uint32_t probe = LevelProbe(LevelLow[1]);
    return ((oldScores + probe) ^ (newScores + probe)) & LevelProbeBits;
}

// Where the pass of each direction through each cell runs, for the board size
// and reach they were made for: byte offsets of the first and the last cell
// visited (as in the cell block, four bytes a cell), the line word's index and
// the shift that brings the first cell's window to the bottom of the word.
struct PassSpan {
    uint16_t start, end;
    uint8_t line, shift;
    uint16_t cells;  // bit i set for each of the span's cells, i = 0, 1, ...
};
static_assert(sizeof(PassSpan) == 8);
PassSpan PassSpans[DirectionCount][MaxBoardSize][MaxBoardSize];
int32_t SpanSize = -1, SpanReach = -1;
// The longest span: a reach of five on both sides.
constexpr int MaxSpanCells = 11;

// Bit p of PassReached[d][line]: some pass has been through position p of the
// line since the last reset, so the cell's codes in d are no longer
// UnreachedCode. Only the undo below needs to know.
uint32_t PassReached[DirectionCount][MaxLinesPerDirection];

// A cell's open-three class bits for side index b made again from its codes.
void RefreshOpenThrees(int u, int v, int b) {
    uint32_t threes = 0;
    for (int d = 0; d < DirectionCount; ++d)
        if (CodeClass[CellCodes[d][u][v][b]] == ClassOpenThree) threes |= 1u << d;
    for (uint32_t changed = threes ^ ThreatSets.classDirection[ClassOpenThree][b][u][v];
         changed != 0; changed &= changed - 1) {
        const int d = __builtin_ctz(changed);
        if (threes >> d & 1)
            SetClassBit(ClassOpenThree, u, v, b, d);
        else
            ClearClassBit(ClassOpenThree, u, v, b, d);
    }
}

// A cell's scores, its open-three class bits and its level bits made again
// from its codes and its exile bits: out of the level sets while exiled now,
// else in the band of its score. With Totals, ScoreTotals moves by the change
// of its scores (the leaf picture keeps the totals itself).
template <bool Totals>
void RefreshCell(int u, int v) {
    uint32_t scores = 0;
    for (int d = 0; d < DirectionCount; ++d)
        scores += PairFactsOf.facts[PairKey(LoadPair(CellCodes[d][u][v]))].weights;
    const uint32_t old = LoadPair(CellScores[u][v]);
    StorePair(CellScores[u][v], scores);
    for (int b = 0; b < 2; ++b) {
        const int was = (old >> 16 * b) & 0xFFFF, is = (scores >> 16 * b) & 0xFFFF;
        if constexpr (Totals) ScoreTotals[b] += is - was;
        const int level = LevelExiles[u][v] & ExiledNow << b ? -1 : ScoreLevel(is);
        for (int l = 0; l < LevelCount; ++l)
            if (l == level)
                SetLevelBit(l, u, v, b);
            else if (ThreatSets.levelColumn[l][b][u] >> v & 1)
                ClearLevelBit(l, u, v, b);
        RefreshOpenThrees(u, v, b);
    }
}

// The cells and directions that threat searches inside the leaf picture
// reached first: their codes left UnreachedCode there, which the totals have
// not followed yet (see LeaveThreatPicture). Each is reached first once.
struct FirstReach {
    int32_t cell, direction;
};
FirstReach LeafFirstReaches[DirectionCount * MaxCells];
int32_t LeafFirstReachCount;

// What a placement's pass found, for its removal to put back (the top of the
// file says when it may).
struct PassRecord {
    uint32_t pairs[MaxSpanCells];   // the cells' code pairs before the pass
    uint32_t scores[MaxSpanCells];  // their packed scores before the pass
    uint32_t firstReach;            // bit i: the pass was the first to reach cell i
    uint32_t unclean;               // not zero: under exact five, the removal must take the passes
};
static_assert(offsetof(PassRecord, scores) ==
              offsetof(PassRecord, pairs) + sizeof(uint32_t) * MaxSpanCells);
struct PlacementRecord {
    int32_t cell, side;
    int32_t totals[2];      // ScoreTotals before the placement
    uint32_t firstReaches;  // FirstReachCount at the placement
    SetLogEntry* setLog;    // SetLogEnd at the placement
    PassRecord passes[DirectionCount];
};
// Free-style records are always clean and keep no such field.
template <bool ExactFive>
inline bool Clean(const PlacementRecord& r) {
    if constexpr (!ExactFive) return true;
    return (r.passes[0].unclean | r.passes[1].unclean | r.passes[2].unclean |
            r.passes[3].unclean) == 0;
}
// One record a stone on the board at most, the game's and the searches' alike.
PlacementRecord PlacementRecords[MaxCells];
int32_t PlacementDepth;  // records in use, the newest on top
// Removals that gave first-reach cells their codes: a record made before the
// last of them is not put back.
uint32_t FirstReachCount;

inline void DropRecords() {
    PlacementDepth = 0;
    SetLogEnd = SetLog;
}

[[gnu::noinline]] void BuildPassSpans(int n, int reach) {
    for (int d = 0; d < DirectionCount; ++d)
        for (int x = 0; x < n; ++x)
            for (int y = 0; y < n; ++y) {
                int line, position, length;
                if (d == 0) {
                    line = x, position = y, length = n;
                } else if (d == 1) {
                    line = y, position = x, length = n;
                } else if (d == 2) {
                    line = x + y, position = y < n - 1 - x ? y : n - 1 - x;
                    length = n - (line > n - 1 ? line - (n - 1) : (n - 1) - line);
                } else {
                    line = x - y + n, position = x < y ? x : y;
                    length = n - (x > y ? x - y : y - x);
                }
                const int first = position > reach ? position - reach : 0;
                const int last = position + reach < length ? position + reach : length - 1;
                const int u0 = x + (first - position) * DirectionDx[d],
                          v0 = y + (first - position) * DirectionDy[d];
                const int step = DirectionDx[d] * MaxBoardSize + DirectionDy[d];
                PassSpan& span = PassSpans[d][x][y];
                span.start = static_cast<uint16_t>((u0 * MaxBoardSize + v0) * 4);
                span.end = static_cast<uint16_t>(span.start + (last - first) * step * 4);
                span.line = static_cast<uint8_t>(line);
                span.shift = static_cast<uint8_t>(2 * first);
                span.cells = static_cast<uint16_t>((1u << (last - first + 1)) - 1);
            }
    SpanSize = n, SpanReach = reach;
    DropRecords();  // records hold offsets of the old spans
}

// The spans follow BoardSize and UpdateReach whenever either has changed.
inline void EnsurePassSpans() {
    if (SpanSize != BoardSize || SpanReach != UpdateReach) [[unlikely]]
        BuildPassSpans(BoardSize, UpdateReach);
}

// The pair of codes a pass would store at the empty cell (u, v) in direction d
// now: the table's, with the exact-five corrections, or UnreachedCode for both
// sides where no pass has been.
template <bool ExactFive>
uint32_t CurrentPair(int d, int u, int v) {
    const int line = LineIndex(d, u, v);
    const int p = LinePosition(d, u, v);
    if ((PassReached[d][line] >> p & 1) == 0)
        return UnreachedCode | static_cast<uint32_t>(UnreachedCode) << 16;
    const uint32_t key = PatternKeys[(LineWords[d][line] >> (2 * p)) & WindowMask];
    uint32_t pair = PairFactsOf.pairs[key];
    if constexpr (ExactFive) {
        const uint32_t flags = PairFactsOf.facts[key].flags;
        for (int b = 0; b < 2; ++b) {
            if ((flags & (PairCheck1 << b)) == 0) continue;
            const uint32_t code = (pair >> 16 * b) & 0xFFFF;
            const uint32_t corrected = code == 12 ? (FiveMakesOverline(u, v, d, b + 1) ? 13 : 12)
                                                  : (OpenFourEndsClean(u, v, d, b + 1) ? 11 : 10);
            pair ^= (code ^ corrected) << 16 * b;
        }
    }
    return pair;
}

// A cell the threat search's picture has just exiled gets its true pairs in
// the other directions too: while exiled, every visit compares them with the
// table to end the exile, so they must not lag (see ThreatPlacementPass). The
// new stone lies on none of those lines. The classes are right already.
template <int D, bool Log>
[[gnu::noinline]] void RefreshExiledPairs(int u, int v) {
    SetLogEntry* log = SetLogEnd;
    for (int d = 0; d < DirectionCount; ++d) {
        if (d == D) continue;
        PatternCode* const pair = CellCodes[d][u][v];
        const uint32_t stored = LoadPair(pair), now = CurrentPair<true>(d, u, v);
        if (stored == now) continue;
        if constexpr (Log) *log++ = {pair, stored};
        StorePair(pair, now);
    }
    if constexpr (Log) SetLogEnd = log;
}

// The cells a recorded pass of direction D reached first (bit i: the span's
// cell i, the span starting at byte offset start), for a narrow picture's end
// to make again; with Threat, a threat search's pass, whose first reaches a
// leaf picture around it also adds to its totals.
template <int D, bool Threat>
[[gnu::always_inline]] inline void MarkFirstReaches(int start, uint32_t firstReach) {
    constexpr int step = DirectionDx[D] * MaxBoardSize + DirectionDy[D];
    for (; firstReach != 0; firstReach &= firstReach - 1) {
        const int c = start / 4 + __builtin_ctz(firstReach) * step;
        MarkNarrowDirty(static_cast<int>(c / MaxBoardSize), static_cast<int>(c % MaxBoardSize));
        if (Threat && LeafPicture) LeafFirstReaches[LeafFirstReachCount++] = {c, D};
    }
}

// One cell's visit in a pass of direction D: `cell` points at it in the cell
// block, the low bits of `window` are its window. Adds the packed score change
// to totals; with a record, notes the cell's values before the visit at
// `slot` (record->pairs[i] for span cell i) and gathers in unclean what may
// make the record not clean (the pair's flags and the exile bits, masked by
// UncleanBits at the pass's end).
// In the threat search's picture (a removal's pass there, or a put-back's
// first reaches; its placements take ThreatPlacementPass) every code is
// written and the classes from fours up move; in the leaf picture the codes,
// all classes and the totals.
template <int D, bool ExactFive, bool Record, bool Narrow = false, bool Leaf = false>
[[gnu::always_inline]] inline void VisitCell(char* const cells, char* const cell, uint64_t window,
                                             uint32_t* slot, uint32_t& totals, uint32_t& unclean) {
    static_assert(!(Narrow && Record));
    constexpr int cellBytes = 4;
    constexpr size_t codesAt = offsetof(CellArrays, codes) + D * sizeof(CellCodes[0]);
    constexpr size_t scoresAt = offsetof(CellArrays, scores),
                     exilesAt = offsetof(CellArrays, exiles);
    char* const pair = cell + codesAt;
    char* const score = cell + scoresAt;
    const uint32_t key = PatternKeys[window & WindowMask];
    const PairFacts& now = PairFactsOf.facts[key];
    const uint32_t entry = PairFactsOf.pairs[key];
    const uint32_t stored = LoadPair(pair);
    const PairFacts& was = PairFactsOf.facts[PairKey(stored)];
    if constexpr (Narrow || Leaf) {
        StorePair(pair, entry);
        if constexpr (Record) *slot = stored;
        if constexpr (Leaf) totals += now.weights - was.weights;
        bool moved = (now.flags ^ was.flags) & (Leaf ? PairClassFields : PairFourClassFields);
        if constexpr (ExactFive) {
            const uint32_t exiled = LoadPair(cell + exilesAt);
            moved |= exiled != 0;
            if constexpr (Record) unclean |= exiled | was.flags;
        }
        if (moved) [[unlikely]] {
            const unsigned c = static_cast<unsigned>(cell - cells) / cellBytes;
            MovePairFourBits<D, ExactFive, Record, Leaf ? ClassOpenThree : ClassFour>(
                static_cast<int>(c / MaxBoardSize), static_cast<int>(c % MaxBoardSize), stored,
                entry);
        }
        if (ExactFive && (now.flags & (PairCheck1 | PairCheck2))) [[unlikely]] {
            const unsigned c = static_cast<unsigned>(cell - cells) / cellBytes;
            const int u = static_cast<int>(c / MaxBoardSize),
                      v = static_cast<int>(c % MaxBoardSize);
            if (now.flags & PairCheck1) NarrowExactFiveCheck<Record, Leaf>(u, v, D, 1);
            if (now.flags & PairCheck2) NarrowExactFiveCheck<Record, Leaf>(u, v, D, 2);
            const uint32_t overline =
                PairFactsOf.facts[PairKey(LoadPair(pair))].flags & PairOverline;
            if constexpr (Record) unclean |= overline;
            if (Narrow && overline) RefreshExiledPairs<D, false>(u, v);
        }
        return;
    }
    const uint32_t delta = now.weights - was.weights;
    const uint32_t oldScores = LoadPair(score);
    const uint32_t newScores = oldScores + delta;
    StorePair(pair, entry);
    StorePair(score, newScores);
    totals += delta;
    if constexpr (Record) {
        slot[0] = stored;
        slot[MaxSpanCells] = oldScores;  // record->scores, right after record->pairs
    }
    // The bitsets change only with a class or a level, or where a cell left
    // its level set by a correction to 13 and a code change brings it back.
    bool bitsets = ((now.flags ^ was.flags) & PairClassFields) | LevelChanges(oldScores, newScores);
    // An exiled cell goes to the bitsets on every visit; that moves nothing
    // where its codes stayed.
    if constexpr (ExactFive) {
        const uint32_t exiled = LoadPair(cell + exilesAt);
        bitsets |= exiled != 0;
        if constexpr (Record) unclean |= exiled | was.flags;
    }
    // The rare paths take the cell's coordinates from the pointer.
    if (bitsets) [[unlikely]] {
        const unsigned c = static_cast<unsigned>(cell - cells) / cellBytes;
        MovePairSetBits<D, Record>(static_cast<int>(c / MaxBoardSize),
                                   static_cast<int>(c % MaxBoardSize), stored, entry, oldScores,
                                   newScores);
    }
    if (ExactFive && (now.flags & (PairCheck1 | PairCheck2))) [[unlikely]] {
        const unsigned c = static_cast<unsigned>(cell - cells) / cellBytes;
        const int u = static_cast<int>(c / MaxBoardSize), v = static_cast<int>(c % MaxBoardSize);
        if (now.flags & PairCheck1) ExactFiveCheck(u, v, D, 1);
        if (now.flags & PairCheck2) ExactFiveCheck(u, v, D, 2);
        // A check's correction to 13 is not clean.
        if constexpr (Record)
            unclean |= PairFactsOf.facts[PairKey(LoadPair(pair))].flags & PairOverline;
    }
}

// The update pass of direction D through (x, y): every on-board cell within
// UpdateReach along the line, in increasing line position. Both sides are done
// together on the packed pairs: the table entry replaces the stored code pair
// and the packed scores move by the difference of the packed weights (exact in
// 32-bit arithmetic, as each half stays within 0..8188); this runs without a
// branch whether or not anything changed. Only a changed code that touches a
// threat class or a score in a level band goes on to the bitsets. Side 1's
// change and check never touch side 2's state, so finishing both sides' scores
// before the checks changes nothing.
template <int D, bool ExactFive, bool Record = false, bool Narrow = false, bool Leaf = false>
inline void Pass(int x, int y, PassRecord* record = nullptr) {
    constexpr int dx = DirectionDx[D], dy = DirectionDy[D];
    constexpr int step = dx * MaxBoardSize + dy;  // cells between neighbours on the line
    const PassSpan span = PassSpans[D][x][y];
    // One pointer walks the cell through all the per-cell arrays.
    constexpr int stepBytes = step * 4;
    char* const cells = reinterpret_cast<char*>(&Cells);
    char* cell = cells + span.start;
    char* const end = cells + span.end;
    uint64_t word = LineWords[D][span.line] >> span.shift;
    // Sum of the packed score changes: each half stays far inside 16 bits over
    // one pass, so the two totals can be taken apart at the end.
    uint32_t totals = 0;
    uint32_t& reached = PassReached[D][span.line];
    uint32_t unclean = 0;
    uint32_t* slot = Record ? record->pairs : nullptr;
    if constexpr (Record) record->firstReach = span.cells & ~(reached >> (span.shift / 2));
    reached |= static_cast<uint32_t>(span.cells) << (span.shift / 2);
    if constexpr (Record && Leaf) MarkFirstReaches<D, false>(span.start, record->firstReach);
    for (;; cell += stepBytes, word >>= 2) {
        VisitCell<D, ExactFive, Record, Narrow, Leaf>(cells, cell, word, slot, totals, unclean);
        if (cell == end) break;
        if constexpr (Record) ++slot;
    }
    if constexpr (Record && ExactFive)
        record->unclean = (unclean & UncleanBits) | record->firstReach;
    if constexpr (Narrow) return;
    const int32_t total1 = static_cast<int16_t>(totals & 0xFFFF);
    ScoreTotals[0] += total1;
    ScoreTotals[1] += static_cast<int32_t>(totals - static_cast<uint32_t>(total1)) >> 16;
}

// The rare part of ThreatPlacementPass's visit, where a class from fours up
// changes, an exact-five check looks or the cell is exiled: the visit of the
// full threat picture, its pair written through the undo log. Returns what
// makes the record unclean (a correction to 13).
// The classes come from the two pairs' fields (class + 1 from fours up, 0
// for none), `now` the table's flags and `was` the stored pair's.
template <int D, bool ExactFive>
[[gnu::noinline]] uint32_t ThreatVisit(unsigned offset, uint32_t key, uint32_t stored, uint32_t now,
                                       uint32_t was) {
    const unsigned c = offset / 4;
    const int u = static_cast<int>(c / MaxBoardSize), v = static_cast<int>(c % MaxBoardSize);
    PatternCode* const pair = CellCodes[D][u][v];
    const uint32_t entry = PairFactsOf.pairs[key];
    SetLogEntry* log = SetLogEnd;
    *log++ = {pair, stored};
    StorePair(pair, entry);
    for (int b = 0; b < 2; ++b) {
        const uint32_t oldField = (was >> (16 + 4 * b)) & 7, newField = (now >> (16 + 4 * b)) & 7;
        if (oldField == newField) continue;
        if (oldField) ClearClassBit<true>(static_cast<int>(oldField) - 1, u, v, b, D, log);
        if (newField) SetClassBit<true>(static_cast<int>(newField) - 1, u, v, b, D, log);
    }
    SetLogEnd = log;
    if constexpr (ExactFive) EndExiles(u, v, stored, entry);
    if constexpr (!ExactFive) {
        return 0;
    } else {
        const uint32_t flags = PairFactsOf.facts[key].flags;
        if ((flags & (PairCheck1 | PairCheck2)) == 0) return 0;
        if (flags & PairCheck1) NarrowExactFiveCheck<true>(u, v, D, 1);
        if (flags & PairCheck2) NarrowExactFiveCheck<true>(u, v, D, 2);
        const uint32_t overline = PairFactsOf.facts[PairKey(LoadPair(pair))].flags & PairOverline;
        if (overline) RefreshExiledPairs<D, true>(u, v);
        return overline;
    }
}

// A recorded placement's pass in the threat search's picture. It keeps the
// class sets from fours up and the exile bits as the full pass does, but a
// code pair only where such a class changes, an exact-five check looks or the
// cell is exiled; elsewhere a pair may keep a lesser code of before, and the
// threat search reads the codes through NarrowScores. The pairs it writes go
// to the undo log with the set words, so the record keeps no cells.
// A code from fours up needs three own stones in a five-cell window through
// its cell, so where neither side has three stones in reach of the span's
// windows, no class can change; with no exiled cell on the board the pass
// then ends after marking the cells it reached first.
// Why the lagging pairs do no harm: a pair lags only behind a stone on the
// board that reached it, and each such stone goes either by putting back its
// log, which leaves the pairs as they were before it, or by the full pass of
// the threat picture, which writes every pair in its reach (after which no
// record below it is put back). An exiled cell's pairs never lag.
template <int D, bool ExactFive>
inline void ThreatPlacementPass(int x, int y, PassRecord* record) {
    constexpr int step = DirectionDx[D] * MaxBoardSize + DirectionDy[D];
    constexpr int stepBytes = step * 4;
    constexpr size_t codesAt = offsetof(CellArrays, codes) + D * sizeof(CellCodes[0]);
    constexpr size_t exilesAt = offsetof(CellArrays, exiles);
    constexpr uint64_t Low = 0x5555555555555555ull;
    const PassSpan span = PassSpans[D][x][y];
    uint32_t& reached = PassReached[D][span.line];
    const uint32_t firstReach = span.cells & ~(reached >> (span.shift / 2));
    record->firstReach = firstReach;
    reached |= static_cast<uint32_t>(span.cells) << (span.shift / 2);
    MarkFirstReaches<D, true>(span.start, firstReach);
    record->unclean = firstReach;
    uint64_t word = LineWords[D][span.line] >> span.shift;
    // The span's windows: bits 0 .. 2 * cells + 15 of the shifted word.
    const int count = 32 - __builtin_clz(span.cells);
    const uint64_t near = word & ((uint64_t{1} << (2 * count + 16)) - 1);
    const uint64_t lo = near & Low, hi = (near >> 1) & Low;
    uint64_t own1 = lo & ~hi, own2 = hi & ~lo;  // walls hold both bits
    own1 &= own1 - 1, own2 &= own2 - 1;
    const bool exiles = ExactFive && ExileRows != 0;
    if (((own1 & (own1 - 1)) | (own2 & (own2 - 1))) == 0 && !exiles) return;
    char* const cells = reinterpret_cast<char*>(&Cells);
    char* cell = cells + span.start;
    char* const end = cells + span.end;
    uint32_t unclean = 0;
    for (;; cell += stepBytes, word >>= 2) {
        const uint32_t key = PatternKeys[word & WindowMask];
        const uint32_t now = PairFactsOf.facts[key].flags;
        const uint32_t stored = LoadPair(cell + codesAt);
        const uint32_t was = PairFactsOf.facts[PairKey(stored)].flags;
        uint32_t look = (now ^ was) & PairFourClassFields;
        if constexpr (ExactFive) {
            look |= now & (PairCheck1 | PairCheck2);
            unclean |= was;
            if (exiles) {
                const uint32_t exiled = LoadPair(cell + exilesAt);
                look |= exiled;
                unclean |= exiled;
            }
        }
        if (look) [[unlikely]]
            unclean |= ThreatVisit<D, ExactFive>(static_cast<unsigned>(cell - cells), key, stored,
                                                 now, was);
        if (cell == end) break;
    }
    if constexpr (ExactFive) record->unclean |= unclean & UncleanBits;
}

// Puts back what the recorded pass of direction D through (x, y) found: the
// recorded pairs and, outside the threat search's picture, the scores (the
// undo log has put the set words back). The passes are put back newest
// first, so that the stone's own cell, which every pass visits, gets each
// pass's values back in turn.
template <int D, bool Leaf>
inline void RestorePass(int x, int y, const PassRecord& record) {
    constexpr int step = DirectionDx[D] * MaxBoardSize + DirectionDy[D];
    constexpr int cellBytes = 4, stepBytes = step * cellBytes;
    constexpr size_t codesAt = offsetof(CellArrays, codes) + D * sizeof(CellCodes[0]);
    constexpr size_t scoresAt = offsetof(CellArrays, scores);
    const PassSpan span = PassSpans[D][x][y];
    char* const first = reinterpret_cast<char*>(&Cells) + span.start;
    const int count = 32 - __builtin_clz(span.cells);
    for (int i = 0; i < count; ++i) {
        char* const cell = first + i * stepBytes;
        StorePair(cell + codesAt, record.pairs[i]);
        if constexpr (!Leaf) StorePair(cell + scoresAt, record.scores[i]);
    }
}

// The cells the placement's pass of direction D reached first, back from
// UnreachedCode: what the removal's pass would do to them, on the word without
// the stone. Runs after every pass is put back.
template <int D, bool Narrow, bool Leaf>
inline void FirstReachPass(int x, int y, uint32_t firstReach) {
    constexpr int stepBytes = (DirectionDx[D] * MaxBoardSize + DirectionDy[D]) * 4;
    const PassSpan span = PassSpans[D][x][y];
    char* const cells = reinterpret_cast<char*>(&Cells);
    const uint64_t word = LineWords[D][span.line] >> span.shift;
    uint32_t totals = 0;
    uint32_t unclean = 0;  // unused without a record
    for (; firstReach != 0; firstReach &= firstReach - 1) {
        const int i = __builtin_ctz(firstReach);
        VisitCell<D, false, false, Narrow, Leaf>(cells, cells + span.start + i * stepBytes,
                                                 word >> (2 * i), nullptr, totals, unclean);
    }
    if constexpr (Narrow) return;
    const int32_t total1 = static_cast<int16_t>(totals & 0xFFFF);
    ScoreTotals[0] += total1;
    ScoreTotals[1] += static_cast<int32_t>(totals - static_cast<uint32_t>(total1)) >> 16;
}

inline uint64_t CellBits(int position, uint64_t value) {
    return value << (2 * position + 8);
}

// The line word of each direction takes the change right before its pass.
// One function for each rule, each laid out on its own.
// The put-back copies a few words a cell; as a library copy of the whole
// span it would cost more than it moves, hence no loop-to-memcpy here.
#if defined(__clang__)
#define TARVO_NO_LOOP_TO_MEMCPY  // (GCC's switch; clang, which builds the fuzzer, has no such
                                 // attribute)
#else
#define TARVO_NO_LOOP_TO_MEMCPY gnu::optimize("no-tree-loop-distribute-patterns")
#endif
template <bool Place, bool ExactFive, bool Narrow = false, bool Leaf = false>
[[gnu::noinline, TARVO_NO_LOOP_TO_MEMCPY]] void ChangeStone(int x, int y, int side) {
    const int n = BoardSize;
    EnsurePassSpans();
    const int c = x * MaxBoardSize + y;
    Board[x][y] = Place ? side : 0;
    auto apply = [&](uint64_t& word, int position) {
        if (Place)
            word |= CellBits(position, static_cast<uint64_t>(side));
        else
            word &= ~CellBits(position, 3);
    };
    PlacementRecord* record = nullptr;
    if constexpr (Place) {
        if (PlacementDepth == MaxCells || SetLogEnd > SetLog + SetLogCapacity - SetLogPerPlacement)
            DropRecords();
        record = &PlacementRecords[PlacementDepth++];
        record->cell = c;
        record->side = side;
        if constexpr (!Narrow) {
            record->totals[0] = ScoreTotals[0];
            record->totals[1] = ScoreTotals[1];
        }
        record->firstReaches = FirstReachCount;
        record->setLog = SetLogEnd;
    } else if (PlacementDepth > 0 && PlacementRecords[PlacementDepth - 1].cell == c &&
               PlacementRecords[PlacementDepth - 1].side == side &&
               PlacementRecords[PlacementDepth - 1].firstReaches == FirstReachCount &&
               Clean<ExactFive>(PlacementRecords[PlacementDepth - 1])) {
        // The removal of the newest placement: put its record back.
        const PlacementRecord& top = PlacementRecords[--PlacementDepth];
        apply(LineWords[0][x], y);
        apply(LineWords[1][y], x);
        apply(LineWords[2][x + y], AntiDiagonalPositions[x][y]);
        apply(LineWords[3][x - y + n], DiagonalPositions[x][y]);
        UndoSetWords(top.setLog);
        if constexpr (!Narrow) {
            RestorePass<3, Leaf>(x, y, top.passes[3]);
            RestorePass<2, Leaf>(x, y, top.passes[2]);
            RestorePass<1, Leaf>(x, y, top.passes[1]);
            RestorePass<0, Leaf>(x, y, top.passes[0]);
            ScoreTotals[0] = top.totals[0];
            ScoreTotals[1] = top.totals[1];
        }
        // (A clean exact-five record has no first-reach cells.)
        if ((top.passes[0].firstReach | top.passes[1].firstReach | top.passes[2].firstReach |
             top.passes[3].firstReach) != 0)
            ++FirstReachCount;
        if (top.passes[0].firstReach)
            FirstReachPass<0, Narrow, Leaf>(x, y, top.passes[0].firstReach);
        if (top.passes[1].firstReach)
            FirstReachPass<1, Narrow, Leaf>(x, y, top.passes[1].firstReach);
        if (top.passes[2].firstReach)
            FirstReachPass<2, Narrow, Leaf>(x, y, top.passes[2].firstReach);
        if (top.passes[3].firstReach)
            FirstReachPass<3, Narrow, Leaf>(x, y, top.passes[3].firstReach);
        PositionHash ^= ZobristKeys[c][side - 1];
        return;
    } else {
        // Any other removal: the four passes, and every record dropped.
        DropRecords();
    }
    constexpr bool Record = Place;
    if constexpr (Record && ExactFive && !Narrow && !Leaf) SetLogging = 1;
    if constexpr (Record && Narrow) {
        apply(LineWords[0][x], y);
        ThreatPlacementPass<0, ExactFive>(x, y, &record->passes[0]);
        apply(LineWords[1][y], x);
        ThreatPlacementPass<1, ExactFive>(x, y, &record->passes[1]);
        apply(LineWords[2][x + y], AntiDiagonalPositions[x][y]);
        ThreatPlacementPass<2, ExactFive>(x, y, &record->passes[2]);
        apply(LineWords[3][x - y + n], DiagonalPositions[x][y]);
        ThreatPlacementPass<3, ExactFive>(x, y, &record->passes[3]);
    } else {
        apply(LineWords[0][x], y);
        Pass<0, ExactFive, Record, Narrow, Leaf>(x, y, Record ? &record->passes[0] : nullptr);
        apply(LineWords[1][y], x);
        Pass<1, ExactFive, Record, Narrow, Leaf>(x, y, Record ? &record->passes[1] : nullptr);
        apply(LineWords[2][x + y], AntiDiagonalPositions[x][y]);
        Pass<2, ExactFive, Record, Narrow, Leaf>(x, y, Record ? &record->passes[2] : nullptr);
        apply(LineWords[3][x - y + n], DiagonalPositions[x][y]);
        Pass<3, ExactFive, Record, Narrow, Leaf>(x, y, Record ? &record->passes[3] : nullptr);
    }
    if constexpr (Record && ExactFive && !Narrow && !Leaf) SetLogging = 0;
    PositionHash ^= ZobristKeys[c][side - 1];
}

// One draw of the 15-bit generator behind the keys.
inline uint32_t DrawKeyBits() {
    ZobristGeneratorState = ZobristGeneratorState * 214013u + 2531011u;
    return (ZobristGeneratorState >> 16) & 0x7FFF;
}

}  // namespace

// The corrections follow the rule of the table, which the picture was built
// for; the live setting may already name the other one until the next rebuild.
void PlaceStone(int x, int y, int side) {
    if (PatternTableRule) {
        if (NarrowPicture)
            ChangeStone<true, true, true>(x, y, side);
        else if (LeafPicture)
            ChangeStone<true, true, false, true>(x, y, side);
        else
            ChangeStone<true, true>(x, y, side);
    } else if (NarrowPicture) {
        ChangeStone<true, false, true>(x, y, side);
    } else if (LeafPicture) {
        ChangeStone<true, false, false, true>(x, y, side);
    } else {
        ChangeStone<true, false>(x, y, side);
    }
#ifndef NDEBUG
    if (StoneCheck) StoneCheck(x, y, side, true);
#endif
}
void RemoveStone(int x, int y, int side) {
    if (PatternTableRule) {
        if (NarrowPicture)
            ChangeStone<false, true, true>(x, y, side);
        else if (LeafPicture)
            ChangeStone<false, true, false, true>(x, y, side);
        else
            ChangeStone<false, true>(x, y, side);
    } else if (NarrowPicture) {
        ChangeStone<false, false, true>(x, y, side);
    } else if (LeafPicture) {
        ChangeStone<false, false, false, true>(x, y, side);
    } else {
        ChangeStone<false, false>(x, y, side);
    }
#ifndef NDEBUG
    if (StoneCheck) StoneCheck(x, y, side, false);
#endif
}

namespace {
template <bool Totals>
void RefreshDirtyCells() {
    for (uint32_t rows = NarrowDirtyRows; rows != 0; rows &= rows - 1) {
        const int x = __builtin_ctz(rows);
        for (uint32_t column = NarrowDirty[x]; column != 0; column &= column - 1)
            RefreshCell<Totals>(x, __builtin_ctz(column));
        NarrowDirty[x] = 0;
    }
    NarrowDirtyRows = 0;
}
}  // namespace

namespace {
template <bool ExactFive>
uint32_t NarrowScoresOf(int x, int y) {
    const int lines[DirectionCount] = {x, y, x + y, x - y + BoardSize};
    const int positions[DirectionCount] = {y, x, AntiDiagonalPositions[x][y],
                                           DiagonalPositions[x][y]};
    constexpr uint32_t unreached = CodeScore[UnreachedCode] * 0x10001u;
    uint32_t scores = 0;
    for (int d = 0; d < DirectionCount; ++d) {
        const int line = lines[d], p = positions[d];
        const uint32_t key = PatternKeys[(LineWords[d][line] >> (2 * p)) & WindowMask];
        const PairFacts& facts = PairFactsOf.facts[key];
        uint32_t weights = facts.weights;
        if (ExactFive && (facts.flags & (PairCheck1 | PairCheck2))) [[unlikely]]
            weights = PairFactsOf.facts[PairKey(CurrentPair<true>(d, x, y))].weights;
        scores += PassReached[d][line] >> p & 1 ? weights : unreached;
    }
    return scores;
}
}  // namespace

bool PairLeavesNoTrace(int x, int y) {
    EnsurePassSpans();
    for (int d = 0; d < DirectionCount; ++d) {
        const PassSpan span = PassSpans[d][x][y];
        if (static_cast<uint32_t>(span.cells) << (span.shift / 2) & ~PassReached[d][span.line])
            return false;
    }
    if (!PatternTableRule) return true;
    if (ExileRows != 0) return false;
    for (int d = 0; d < DirectionCount; ++d) {
        const PassSpan span = PassSpans[d][x][y];
        const int step = DirectionDx[d] * MaxBoardSize + DirectionDy[d];
        const int count = 32 - __builtin_clz(span.cells);
        for (int i = 0; i < count; ++i) {
            const int c = span.start / 4 + i * step;
            const PatternCode* const pair = CellCodes[d][c / MaxBoardSize][c % MaxBoardSize];
            if (pair[0] == 13 || pair[1] == 13) return false;
        }
    }
    return true;
}

void CheckExileRows() {
    for (uint32_t rows = ExileRows; rows != 0; rows &= rows - 1) {
        const int x = __builtin_ctz(rows);
        bool any = false;
        for (int y = 0; y < MaxBoardSize; ++y) any |= LevelExiles[x][y] != 0;
        if (!any) ExileRows &= ~(1u << x);
    }
}

uint32_t NarrowScores(int x, int y) {
    return PatternTableRule ? NarrowScoresOf<true>(x, y) : NarrowScoresOf<false>(x, y);
}

void RefreshNarrowDirtyCells() {
    RefreshDirtyCells<true>();
}

void RefreshLeafDirtyCells() {
    RefreshDirtyCells<false>();
}

void KeepNarrowDirtyCellsForLeaf() {
    constexpr uint32_t unreached = CodeScore[UnreachedCode];
    for (int i = 0; i < LeafFirstReachCount; ++i) {
        const FirstReach& f = LeafFirstReaches[i];
        const PatternCode* pair =
            CellCodes[f.direction][f.cell / MaxBoardSize][f.cell % MaxBoardSize];
        ScoreTotals[0] += CodeScore[pair[0]] - unreached;
        ScoreTotals[1] += CodeScore[pair[1]] - unreached;
    }
    LeafFirstReachCount = 0;
    for (uint32_t rows = NarrowDirtyRows; rows != 0; rows &= rows - 1) {
        const int x = __builtin_ctz(rows);
        for (uint32_t column = NarrowDirty[x]; column != 0; column &= column - 1)
            for (int b = 0; b < 2; ++b) RefreshOpenThrees(x, __builtin_ctz(column), b);
    }
}

template <bool ExactFive>
void UpdatePassOf(int d, int x, int y) {
    EnsurePassSpans();
    DropRecords();
    switch (d) {
        case 0:
            Pass<0, ExactFive>(x, y);
            break;
        case 1:
            Pass<1, ExactFive>(x, y);
            break;
        case 2:
            Pass<2, ExactFive>(x, y);
            break;
        default:
            Pass<3, ExactFive>(x, y);
            break;
    }
}

void UpdatePass(int d, int x, int y) {
    if (PatternTableRule)
        UpdatePassOf<true>(d, x, y);
    else
        UpdatePassOf<false>(d, x, y);
}

void DropPlacementRecords() {
    DropRecords();
}

namespace {
template <bool Log>
void RemoveContributionOf(int x, int y, int b, int d) {
    const int code = CellCodes[d][x][y][b];
    const int score = CellScores[x][y][b];
    ScoreTotals[b] -= CodeScore[code];
    if (CodeClass[code] >= 0) ClearClassBit<Log>(CodeClass[code], x, y, b, d, SetLogEnd);
    if (score >= LevelLow[0]) ClearLevelBit<Log>(ScoreLevel(score), x, y, b, SetLogEnd);
}

template <bool Log>
void AddContributionOf(int x, int y, int b, int d) {
    const int code = CellCodes[d][x][y][b];
    const int score = CellScores[x][y][b];
    ScoreTotals[b] += CodeScore[code];
    if (CodeClass[code] >= 0) SetClassBit<Log>(CodeClass[code], x, y, b, d, SetLogEnd);
    if (score >= LevelLow[0]) SetLevelBit<Log>(ScoreLevel(score), x, y, b, SetLogEnd);
}
}  // namespace

void RemoveContribution(int x, int y, int b, int d) {
    if (SetLogging)
        RemoveContributionOf<true>(x, y, b, d);
    else
        RemoveContributionOf<false>(x, y, b, d);
}

void AddContribution(int x, int y, int b, int d) {
    if (SetLogging)
        AddContributionOf<true>(x, y, b, d);
    else
        AddContributionOf<false>(x, y, b, d);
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

void BuildTables(int rule) {
    BuildPatternTable(rule);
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

    std::memset(CellCodes, 0, sizeof(CellCodes));
    std::memset(CellScores, 0, sizeof(CellScores));
    for (int x = 0; x < n; ++x)
        for (int y = 0; y < n; ++y) {
            for (int d = 0; d < DirectionCount; ++d)
                CellCodes[d][x][y][0] = CellCodes[d][x][y][1] = UnreachedCode;
            CellScores[x][y][0] = CellScores[x][y][1] = UnreachedScore;
        }

    std::memset(&ThreatSets, 0, sizeof(ThreatSets));
    std::memset(PassReached, 0, sizeof(PassReached));
    DropPlacementRecords();
    NarrowPicture = 0;
    LeafPicture = 0;
    LeafFirstReachCount = 0;
    NarrowDirtyRows = 0;
    std::memset(NarrowDirty, 0, sizeof(NarrowDirty));
    std::memset(LevelExiles, 0, sizeof(LevelExiles));
    ExileRows = 0;
    ClearPlyStamps();
    ScoreTotals[0] = ScoreTotals[1] = 0;
    LastScore = 0;
    PositionHash = 0;
    IterationDepth = 0;
    SearchAborted = 0;
}

void SetUpBoard(int size, int rule) {
    BoardSize = size;
    UpdateReach = 4 + rule;
    BuildTables(rule);
    ResetBoardState();
}

}  // namespace tarvo

// The state check (see state_check.h): the engine's incremental picture against
// the independent model replayed from the game record.
#include "tests/support/state_check.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "board/board.h"
#include "protocol/game_record.h"
#include "search/turn.h"
#include "tests/support/reference_board.h"

namespace tarvo {

namespace {

// The attribute lets the compiler check each call's arguments against its format string; it sits
// on a separate declaration because GCC does not accept it after the declarator of a definition.
std::string Describe(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Describe(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    // Text beyond 255 characters is cut off, and the result is still terminated.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// Maps a cell score to the index of its level set: 158 to 315 gives 0, 316 to 2045 gives 1, 2046
// and up gives 2. The -1 for lower scores equals no level index, so such a cell is expected in no
// set.
int LevelOf(int score) {
    return score >= 2046 ? 2 : score >= 316 ? 1 : score >= 158 ? 0 : -1;
}

// Length of line `line` of direction d on an n by n board, 0 for an index that
// no line of the board uses.
int LineLength(int d, int line, int n) {
    if (d < 2 && d >= 0) return line < n ? n : 0;
    if (d == 2) return line <= 2 * n - 2 ? n - (line > n - 1 ? line - (n - 1) : (n - 1) - line) : 0;
    // Diagonal index x - y + n runs over 1..2n-1.
    if (line < 1 || line > 2 * n - 1) return 0;
    const int diff = line - n;
    return n - (diff < 0 ? -diff : diff);
}

// The cell at position p of a line of direction d.
void LineCell(int d, int line, int p, int n, int& x, int& y) {
    switch (d) {
        case 0:
            x = line, y = p;
            break;
        case 1:
            x = p, y = line;
            break;
        case 2: {
            // x + y = line, position min(y, n - 1 - x): the walk starts at the
            // cell with the largest x and grows y.
            const int x0 = line < n ? line : n - 1;
            x = x0 - p, y = line - x0 + p;
            break;
        }
        default: {
            // x - y = line - n, position min(x, y).
            const int diff = line - n;
            x = (diff > 0 ? diff : 0) + p, y = (diff < 0 ? -diff : 0) + p;
            break;
        }
    }
}

// Builds a line's word from the model: two bits per cell from bit 8 up, with the value 3, which is
// no stone, in the two bits just before the first cell and just after the last. A line of 15 cells
// fills bits 8 to 37, between borders at 6-7 and 38-39. An unused line index expects 0.
uint64_t ExpectedLineWord(const reference::ReferenceBoard& model, int d, int line) {
    const int n = model.size;
    const int length = LineLength(d, line, n);
    if (length == 0) return 0;
    uint64_t word = (uint64_t{3} << 6) | (uint64_t{3} << (2 * length + 8));
    for (int p = 0; p < length; ++p) {
        int x, y;
        LineCell(d, line, p, n, x, y);
        word |= static_cast<uint64_t>(model.cells[x][y]) << (2 * p + 8);
    }
    return word;
}

}  // namespace

std::string CheckGameRecord() {
    const int length = GameRecord.length;
    const int n = BoardSize;
    // This comes first because the loops below index the entries up to this length.
    if (length < 0 || length > MaxRecordLength) return Describe("record length %d", length);
    // The winning-line cells: counted right, on the board, never under a stone.
    int flagged = 0;
    for (int x = 0; x < MaxBoardSize; ++x)
        for (int y = 0; y < MaxBoardSize; ++y) {
            if (WinningCells[x][y] == 0) continue;
            ++flagged;
            if (x >= n || y >= n)
                return Describe("winning-line cell (%d, %d) off the %d by %d board", x, y, n, n);
            for (int i = 0; i < length; ++i)
                if (GameRecord.entries[i].x == x && GameRecord.entries[i].y == y)
                    return Describe("record entry %d lies on the winning-line cell (%d, %d)", i, x,
                                    y);
        }
    // Comparing the counts also catches a WinningCellCount that disagrees with the flags when each
    // flagged cell is itself valid.
    if (flagged != WinningCellCount)
        return Describe("%d winning-line cells counted as %d", flagged, WinningCellCount);
    // An empty record passes whatever the board size is, so CheckEngineState tests the size again
    // for itself.
    if (length == 0) return "";
    if (n < 1 || n > MaxBoardSize)
        return Describe("record of %d stones on a board of size %d", length, n);
    if (length > n * n) return Describe("record of %d stones on %d cells", length, n * n);
    bool seen[MaxBoardSize][MaxBoardSize] = {};
    for (int i = 0; i < length; ++i) {
        const RecordEntry& e = GameRecord.entries[i];
        // The bounds test must precede the use of seen: with n already limited to MaxBoardSize, it
        // keeps both indices inside the array.
        if (e.x < 0 || e.x >= n || e.y < 0 || e.y >= n)
            return Describe("record entry %d (%d, %d) off the %d by %d board", i, e.x, e.y, n, n);
        if (e.side != 1 && e.side != 2) return Describe("record entry %d has side %d", i, e.side);
        if (seen[e.x][e.y]) return Describe("record entry %d repeats cell (%d, %d)", i, e.x, e.y);
        seen[e.x][e.y] = true;
    }
    return "";
}

// Works from the bottom up and returns the first difference: record, stones, line words, hash,
// then codes. Scores, sets and totals are compared with sums over the stored codes, not the
// model's, because a stored UnreachedCode may legitimately differ from the real code.
std::string CheckEngineState() {
    // The replay uses coordinates and sides as array indices, so the record has to be valid before
    // it starts.
    if (std::string fault = CheckGameRecord(); !fault.empty()) return fault;
    const int rule = BuiltRule;
    if (rule == -1) return "";
    if (rule != 0 && rule != 1) return Describe("BuiltRule %d", rule);
    const int n = BoardSize;
    if (n < 1 || n > MaxBoardSize) return Describe("tables built on a board of size %d", n);
    // The reach is 4 for rule 0 and 5 for rule 1, where a stone five cells away can turn a five
    // into an overline. The same value drives the model's replay below.
    if (UpdateReach != 4 + rule)
        return Describe("UpdateReach %d with tables built for rule %d", UpdateReach, rule);

    reference::ReferenceBoard model;
    reference::Reset(model, n, rule, UpdateReach);
    uint64_t hash = 0;
    for (int i = 0; i < GameRecord.length; ++i) {
        const RecordEntry& e = GameRecord.entries[i];
        reference::Place(model, e.x, e.y, e.side);
        // One key is XORed in per stone, so the order of moves does not matter and an empty record
        // hashes to 0. Side 1 uses key index 0.
        hash ^= ZobristKeys[e.x * MaxBoardSize + e.y][e.side - 1];
    }

    // Stones, and the game's winning-line cells as markers in the Board only.
    for (int x = 0; x < MaxBoardSize; ++x)
        for (int y = 0; y < MaxBoardSize; ++y) {
            const bool on = x < n && y < n;
            // The bounds test guards the model lookup, and cells outside the playing area must
            // hold 0. A stone and a marker cannot compete here, since the record check rejects
            // that overlap.
            const int expected = on ? (model.cells[x][y] != 0 ? model.cells[x][y]
                                       : WinningCells[x][y]   ? 3
                                                              : 0)
                                    : 0;
            const int actual = Board[x][y];
            if (actual == expected) continue;
            return Describe("Board[%d][%d] = %d, record and winning-line cells give %d", x, y,
                            actual, expected);
        }

    for (int d = 0; d < DirectionCount; ++d)
        for (int line = 0; line < MaxLinesPerDirection; ++line) {
            // Indices that no line uses are compared too, and must hold 0.
            const uint64_t expected = ExpectedLineWord(model, d, line);
            if (LineWords[d][line] != expected)
                return Describe("LineWords[%d][%d] = %016llx, record gives %016llx", d, line,
                                static_cast<unsigned long long>(LineWords[d][line]),
                                static_cast<unsigned long long>(expected));
        }

    if (PositionHash != hash)
        return Describe("PositionHash %016llx, record gives %016llx",
                        static_cast<unsigned long long>(PositionHash),
                        static_cast<unsigned long long>(hash));

    // Index b stands for side b + 1 throughout this loop.
    for (int b = 0; b < 2; ++b) {
        int64_t total = 0;
        uint32_t classRow[ThreatClassCount] = {}, levelRow[LevelCount] = {};
        for (int x = 0; x < MaxBoardSize; ++x) {
            uint32_t classColumn[ThreatClassCount] = {}, levelColumn[LevelCount] = {};
            for (int y = 0; y < MaxBoardSize; ++y) {
                const bool on = x < n && y < n;
                int score = 0;
                bool holds13 = false;
                uint32_t classDirection[ThreatClassCount] = {};
                for (int d = 0; d < DirectionCount; ++d) {
                    const int stored = CellCodes[d][x][y][b];
                    if (!on) {
                        if (stored != 0)
                            return Describe("CellCodes[%d][%d][%d][%d] = %d off the board", d, x, y,
                                            b, stored);
                        // Skipping leaves score and direction words at 0, so the comparisons below
                        // demand zeros off the board as well.
                        continue;
                    }
                    // The range is checked before the code is used to index CodeScore and
                    // CodeClass.
                    if (stored < 0 || stored >= PatternCodeCount)
                        return Describe("CellCodes[%d][%d][%d][%d] = %d", d, x, y, b, stored);
                    const int real = reference::RuleCode(model, x, y, d, b + 1);
                    // One bit per direction: a value of 5 means the replay's passes reached this
                    // cell in directions 0 and 2.
                    const bool replayReaches = model.reached[x][y] >> d & 1;
                    // UnreachedCode survives where no pass came; passes of
                    // stones placed and removed since the build reach further
                    // than the replay does.
                    const bool allowed =
                        stored == real || (stored == UnreachedCode && !replayReaches);
                    if (!allowed)
                        return Describe(
                            "CellCodes[%d][%d][%d][%d] = %d, record gives %d%s (rule %d, %d "
                            "stones)",
                            d, x, y, b, stored, real, replayReaches ? "" : " or 1", rule,
                            GameRecord.length);
                    score += CodeScore[stored];
                    if (stored == 13) holds13 = true;
                    // A negative class means the code belongs to no threat class. The same class
                    // in directions 0 and 2 gives the word 5.
                    if (CodeClass[stored] >= 0) classDirection[CodeClass[stored]] |= 1u << d;
                }
                if (CellScores[x][y][b] != (on ? score : 0))
                    return Describe("CellScores[%d][%d][%d] = %d, its codes sum to %d", x, y, b,
                                    CellScores[x][y][b], on ? score : 0);
                // The total counts only the excess over UnreachedScore, so a board cell whose
                // score equals it adds nothing.
                if (on) total += score - UnreachedScore;
                for (int c = 0; c < ThreatClassCount; ++c) {
                    if (ThreatSets.classDirection[c][b][x][y] != classDirection[c])
                        return Describe(
                            "class %d direction word of (%d, %d) side %d = %x, codes give %x", c, x,
                            y, b + 1, ThreatSets.classDirection[c][b][x][y], classDirection[c]);
                    if (classDirection[c]) classColumn[c] |= 1u << y;
                }
                const int level = on ? LevelOf(score) : -1;
                for (int l = 0; l < LevelCount; ++l) {
                    const bool member = ThreatSets.levelColumn[l][b][x] >> y & 1;
                    // Copies the stored membership rather than the expected one, so a cell excused
                    // below for its 13 is also absent from the row summary expected later.
                    if (member) levelColumn[l] |= 1u << y;
                    // Being in a wrong level is a fault even for a cell that holds a 13; only
                    // absence can be excused. Off the board level is -1, so any membership is
                    // reported.
                    if (member && l != level)
                        return Describe("cell (%d, %d) side %d with score %d is in level %d", x, y,
                                        b + 1, on ? score : 0, l);
                    // Out of its band only after a correction to 13 that no
                    // later change of its codes has undone.
                    if (!member && l == level && !holds13)
                        return Describe(
                            "cell (%d, %d) side %d with score %d is missing from level %d", x, y,
                            b + 1, score, l);
                }
            }
            // Bit y of a column word is set when the cell has the class in at least one direction;
            // bit x of the row summary is set when that column word is not zero.
            for (int c = 0; c < ThreatClassCount; ++c) {
                if (ThreatSets.classColumn[c][b][x] != classColumn[c])
                    return Describe("class %d column word of row %d side %d = %x, cells give %x", c,
                                    x, b + 1, ThreatSets.classColumn[c][b][x], classColumn[c]);
                if (classColumn[c]) classRow[c] |= 1u << x;
            }
            // Level columns need no comparison of their own here, as each bit was tested against
            // its cell's score above.
            for (int l = 0; l < LevelCount; ++l)
                if (levelColumn[l]) levelRow[l] |= 1u << x;
        }
        for (int c = 0; c < ThreatClassCount; ++c)
            if (ThreatSets.classRow[c][b] != classRow[c])
                return Describe("class %d row summary side %d = %x, columns give %x", c, b + 1,
                                ThreatSets.classRow[c][b], classRow[c]);
        for (int l = 0; l < LevelCount; ++l)
            if (ThreatSets.levelRow[l][b] != levelRow[l])
                return Describe("level %d row summary side %d = %x, columns give %x", l, b + 1,
                                ThreatSets.levelRow[l][b], levelRow[l]);
        // The cell scores have been verified by now, so a mismatch here points at the running
        // total itself.
        if (ScoreTotals[b] != total)
            return Describe("ScoreTotals[%d] = %d, cell scores give %lld", b, ScoreTotals[b],
                            static_cast<long long>(total));
    }
    return "";
}

}  // namespace tarvo

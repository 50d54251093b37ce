// The from-scratch model of the board picture (see reference_board.h).
#include "tests/support/reference_board.h"

#include <cstdio>

#include "board/board.h"

namespace tarvo::reference {

namespace {

// Direction 0 keeps x, 1 keeps y, 2 keeps x + y and 3 keeps x - y. ExpectedLineWord numbers its
// lines by these constants, so the order of the entries matters there too.
constexpr int Dx[4] = {0, 1, -1, 1};
constexpr int Dy[4] = {1, 0, 1, 1};
// Indexed by code, 0 to 13. A cell's score for one side is the sum of the weights of its four
// direction codes.
constexpr int Weight[14] = {0, 1, 2, 6, 7, 10, 23, 158, 175, 256, 256, 511, 2047, 0};

bool OnBoard(const ReferenceBoard& board, int x, int y) {
    return x >= 0 && y >= 0 && x < board.size && y < board.size;
}

// The board test comes first, so callers may walk off the edge without reading outside cells.
bool IsOwn(const ReferenceBoard& board, int x, int y, int side) {
    return OnBoard(board, x, y) && board.cells[x][y] == side;
}

// Own stones in a row from (x, y) + step onwards.
int OwnRun(const ReferenceBoard& board, int x, int y, int dx, int dy, int side) {
    // The starting cell itself is not counted and may be empty. The walk ends at the edge, an
    // empty cell or a stone of the other side.
    int count = 0;
    for (x += dx, y += dy; IsOwn(board, x, y, side); x += dx, y += dy) ++count;
    return count;
}

// The bands are tested from the top down. One code 7 alone weighs 158 and gives level 0, two give
// 316 and level 1. Four codes 11 make 2044 and stay in level 1, while a single 12 with 2047
// reaches level 2.
int LevelOf(int score) {
    if (score >= 2046) return 2;
    if (score >= 316) return 1;
    if (score >= 158) return 0;
    return -1;
}

// The code the pattern table gives for (x, y): the view alone, a run of six
// seen inside it being 13 under exact five.
int TableCode(const ReferenceBoard& board, int x, int y, int d, int side) {
    if (board.cells[x][y] != 0) return 0;
    int view[9];
    for (int i = -4; i <= 4; ++i) {
        const int u = x + i * Dx[d], v = y + i * Dy[d];
        view[i + 4] = OnBoard(board, u, v) ? board.cells[u][v] : 3;
    }
    return ViewCode(view, side, board.exactFive);
}

// Applies one stone change at (x, y) (already made on the cells) to what the
// passes leave behind: every visited cell-direction is reached, and its level
// membership follows the events of its visit in the passes' order. Any change
// of a stored code puts the cell into the band of its score; a correction of a
// 12 to 13 takes it out.
void ApplyPasses(ReferenceBoard& board, int x, int y, const int (&before)[4][11][2]) {
    // The visits follow the order of the passes, direction by direction. levelOut is kept per cell
    // and side, not per direction, so a later visit in another direction can overturn an earlier
    // one.
    for (int d = 0; d < 4; ++d)
        for (int i = -board.reach; i <= board.reach; ++i) {
            const int u = x + i * Dx[d], v = y + i * Dy[d];
            if (!OnBoard(board, u, v)) continue;
            board.reached[u][v] |= static_cast<uint8_t>(1 << d);
            for (int b = 0; b < 2; ++b) {
                const int old = before[d][i + board.reach][b];
                const int table = TableCode(board, u, v, d, b + 1);
                const int now = RuleCode(board, u, v, d, b + 1);
                // The three tests replay the stores in order, and the last one that applies wins.
                // With old 13, table 12 and now 13, this line puts the cell back into its band and
                // the correction below takes it out again.
                if (table != old) board.levelOut[u][v][b] = false;
                if (now == 10 && table == 11) board.levelOut[u][v][b] = false;
                if (now == 13 && table == 12) board.levelOut[u][v][b] = true;
            }
        }
}

// The stored codes of the cells the passes through (x, y) will visit.
void CodesBefore(const ReferenceBoard& board, int x, int y, int (&before)[4][11][2]) {
    // Must run before the stone changes, and before the reached bits are set: a cell not yet
    // visited then reports its initial code 1. The arrays have 11 places for i + reach, so reach
    // may be at most 5.
    for (int d = 0; d < 4; ++d)
        for (int i = -board.reach; i <= board.reach; ++i) {
            const int u = x + i * Dx[d], v = y + i * Dy[d];
            for (int b = 0; b < 2; ++b)
                before[d][i + board.reach][b] =
                    OnBoard(board, u, v) ? ExpectedCode(board, u, v, d, b + 1) : 0;
        }
}

// The line word the engine must hold for line `line` of direction d, built
// from the cells by walking the line.
uint64_t ExpectedLineWord(const ReferenceBoard& board, int d, int line) {
    // Lines are numbered x for direction 0, y for 1, x + y for 2 and x - y + n for 3. A number
    // that names no line on this board size must hold 0.
    const int n = board.size;
    // The first cell of the line (position 0) and its length.
    int x0, y0;
    if (d == 0) {
        if (line >= n) return 0;
        x0 = line, y0 = 0;
    } else if (d == 1) {
        if (line >= n) return 0;
        x0 = 0, y0 = line;
    } else if (d == 2) {
        if (line > 2 * n - 2) return 0;
        x0 = line < n ? line : n - 1, y0 = line - x0;
    } else {
        if (line < 1 || line > 2 * n - 1) return 0;
        const int diff = line - n;  // x - y
        x0 = diff > 0 ? diff : 0, y0 = x0 - diff;
    }
    // Each cell takes two bits. A wall, value 3, sits in bits 6 and 7, just below the first cell
    // at bits 8 and 9.
    uint64_t word = uint64_t{3} << 6;
    int p = 0;
    for (int x = x0, y = y0; OnBoard(board, x, y); x += Dx[d], y += Dy[d], ++p)
        word |= static_cast<uint64_t>(board.cells[x][y]) << (2 * p + 8);
    // A second wall closes the line after its last cell: a line of 15 cells has it at bits 38 and
    // 39.
    return word | uint64_t{3} << (2 * p + 8);
}

// Shared by the calls of Describe. Text beyond 255 characters is cut, and the return copies the
// buffer into a string before another call can overwrite it.
char Buffer[256];

template <typename... Args>
std::string Describe(const char* format, Args... args) {
    std::snprintf(Buffer, sizeof(Buffer), format, args...);
    return Buffer;
}

}  // namespace

// Codes 0 to 6 and 13 belong to no class, so an overline leaves no mark in the threat sets.
int ClassOf(int code) {
    if (code == 7 || code == 8) return ClassOpenThree;
    if (code == 9 || code == 10) return ClassFour;
    if (code == 11) return ClassOpenFour;
    if (code == 12) return ClassFive;
    return -1;
}

// Assigning a fresh model also clears reached, so the expected code is 1 in all directions until a
// pass visits the cell.
void Reset(ReferenceBoard& board, int size, int exactFive, int reach) {
    board = ReferenceBoard{};
    board.size = size;
    board.exactFive = exactFive;
    board.reach = reach;
}

// The cell must be empty and side 1 or 2, because side - 1 picks the hash key. The old codes are
// taken first, then the stone is set, and ApplyPasses compares the two states.
void Place(ReferenceBoard& board, int x, int y, int side) {
    int before[4][11][2];
    CodesBefore(board, x, y, before);
    board.cells[x][y] = side;
    board.hash ^= ZobristKeys[x * MaxBoardSize + y][side - 1];
    ApplyPasses(board, x, y, before);
}

void Remove(ReferenceBoard& board, int x, int y) {
    int before[4][11][2];
    CodesBefore(board, x, y, before);
    // The side is read from the cell, so this has to come before the cell is cleared. XOR with the
    // same key a second time cancels the one from Place.
    board.hash ^= ZobristKeys[x * MaxBoardSize + y][board.cells[x][y] - 1];
    board.cells[x][y] = 0;
    ApplyPasses(board, x, y, before);
}

// The window starts at column k of the view, whose centre is column 4, so the cell being judged is
// position 4 - k. That cell is taken as filled before the stones are counted.
int WindowRule(int occupancy, int leftBlocked, int rightBlocked, int k) {
    const int centre = 4 - k;
    if (occupancy & (1 << centre)) return 0;
    const int stones = occupancy | (1 << centre);
    int count = 0, lowest = -1, highest = -1;
    for (int j = 0; j < 5; ++j)
        if (stones & (1 << j)) {
            ++count;
            if (lowest < 0) lowest = j;
            highest = j;
        }
    const bool leftFree = !leftBlocked, rightFree = !rightBlocked;
    switch (count) {
        case 5:
            return 12;
        case 4: {
            // With four stones there is one gap, and its place decides the code. XXX.X is 0x17, so
            // empty becomes 3 and the code is 10 with the left end free, otherwise 9.
            int empty = 0;
            while (stones & (1 << empty)) ++empty;
            if (empty == 4) return leftFree ? 11 : 9;   // XXXX. : the open end is the left one
            if (empty == 0) return rightFree ? 11 : 9;  // .XXXX
            if (empty == 3) return leftFree ? 10 : 9;   // XXX.X, room before the three
            if (empty == 1) return rightFree ? 10 : 9;  // X.XXX
            return 9;                                   // XX.XX
        }
        case 3: {
            // One more stone giving XXXX. with the left end free or .XXXX with the
            // right end free makes an open four.
            const bool open =
                ((stones | 0x0F) == 0x0F && leftFree) || ((stones | 0x1E) == 0x1E && rightFree);
            // XXX.. (0x07) fits the first mask and needs the left end free. .XXX. (0x0E) fits both
            // masks, so either free end will do. X.X.X (0x15) fits neither and is 6.
            if (!open) return 6;
            // A spread of 2 means three stones side by side. XX.X. has a spread of 3 and gets 7.
            return highest - lowest == 2 ? 8 : 7;
        }
        case 2:
            // The order of these tests matters: two blocked ends or X...X give 1 before the test
            // for a stone against a blocked end is made.
            if ((leftBlocked && rightBlocked) || stones == 0x11) return 1;
            if ((leftBlocked && (stones & 1)) || (rightBlocked && (stones & 16))) return 2;
            // Adjacent stones give 5, one gap 4 and two gaps 3: .X.X. has a spread of 2 and gets
            // 4.
            return highest - lowest == 1 ? 5 : highest - lowest == 2 ? 4 : 3;
        default:
            // A single stone means that occupancy was 0. ViewCode skips such windows, so this case
            // answers direct calls.
            if ((leftBlocked && rightBlocked) || (leftBlocked && centre == 0) ||
                (rightBlocked && centre == 4))
                return 0;
            return 1;
    }
}

// Tries the five windows of five cells that contain the centre and keeps the highest code. Windows
// holding a wall or a stone of the other side are passed over, as are those without a stone of
// side.
int ViewCode(const int view[9], int side, int exactFive) {
    if (view[4] != 0) return 0;
    const int other = 3 - side;
    auto blocks = [&](int v) { return v == other || v == 3; };
    int best = 0;
    for (int k = 0; k < 5; ++k) {
        int occupancy = 0;
        bool counts = true;
        for (int j = 0; j < 5; ++j) {
            if (view[k + j] == side) occupancy |= 1 << j;
            if (blocks(view[k + j])) counts = false;
        }
        if (!counts || occupancy == 0) continue;
        // The cell outside the view is unknown for k = 0, and for k = 4 on the right, so that end
        // counts as blocked. The test of k also keeps the index within the nine cells.
        const int left = k == 0 || blocks(view[k - 1]);
        const int right = k == 4 || blocks(view[k + 5]);
        const int code = WindowRule(occupancy, left, right, k);
        if (code > best) best = code;
    }
    // This comes last because it overrides the windows. Own stones at view columns 1, 2, 3, 5 and
    // 6 give a run of 1 + 3 + 2 = 6, which is 13 although a window alone would say 12.
    if (exactFive) {
        int run = 1;
        for (int i = 3; i >= 0 && view[i] == side; --i) ++run;
        for (int i = 5; i <= 8 && view[i] == side; ++i) ++run;
        if (run >= 6) return 13;
    }
    return best;
}

int RuleCode(const ReferenceBoard& board, int x, int y, int d, int side) {
    if (board.cells[x][y] != 0) return 0;
    const int dx = Dx[d], dy = Dy[d];
    int view[9];
    for (int i = -4; i <= 4; ++i) {
        const int u = x + i * dx, v = y + i * dy;
        view[i + 4] = OnBoard(board, u, v) ? board.cells[u][v] : 3;
    }
    // Asks for the plain shape, with exact five off, because the run is measured on the board
    // below. Five own stones directly on one side make a run of six, but the view shows four of
    // them.
    const int code = ViewCode(view, side, 0);
    if (!board.exactFive) return code;
    // Only exactly five wins: a run of six or more through the cell is an
    // overline, and an open four whose completion on either end makes six is
    // only a four.
    const int back = OwnRun(board, x, y, -dx, -dy, side), ahead = OwnRun(board, x, y, dx, dy, side);
    if (back + 1 + ahead >= 6) return 13;
    if (code == 11) {
        // Steps over the empty cell next to the run and counts the own stones behind it. With a
        // run of four, even one stone there makes the completing move six in a row: 4 + 1 + 1.
        const int beyondAhead =
            OwnRun(board, x + (ahead + 1) * dx, y + (ahead + 1) * dy, dx, dy, side);
        const int beyondBack =
            OwnRun(board, x - (back + 1) * dx, y - (back + 1) * dy, -dx, -dy, side);
        if (beyondAhead > 0 || beyondBack > 0) return 10;
    }
    return code;
}

int ExpectedCode(const ReferenceBoard& board, int x, int y, int d, int side) {
    return board.reached[x][y] & (1 << d) ? RuleCode(board, x, y, d, side) : 1;
}

// Stops at the first difference, so its text names one place even if many are wrong. The board
// size is compared first because the later loops rely on it.
std::string CompareWithEngine(const ReferenceBoard& board, bool scoresAndLevels) {
    const int n = board.size;
    if (BoardSize != n) return Describe("BoardSize %d, model %d", BoardSize, n);
    // Covers the whole 20 by 20 array, so a stone stored outside a smaller board is found too.
    for (int x = 0; x < 20; ++x)
        for (int y = 0; y < 20; ++y)
            if (Board[x][y] != board.cells[x][y])
                return Describe("Board[%d][%d] = %d, model %d", x, y, Board[x][y],
                                board.cells[x][y]);
    // A board of size 20 has direction 3 lines up to number 39, hence 40 words for each direction.
    for (int d = 0; d < 4; ++d)
        for (int line = 0; line < 40; ++line)
            if (LineWords[d][line] != ExpectedLineWord(board, d, line))
                return Describe("LineWords[%d][%d] = %llx, model %llx", d, line,
                                static_cast<unsigned long long>(LineWords[d][line]),
                                static_cast<unsigned long long>(ExpectedLineWord(board, d, line)));
    if (PositionHash != board.hash) return "PositionHash differs";

    for (int b = 0; b < 2; ++b) {
        int64_t total = 0;
        for (int x = 0; x < n; ++x) {
            uint32_t classColumn[4] = {}, levelColumn[3] = {};
            for (int y = 0; y < n; ++y) {
                int score = 0;
                uint32_t classDirection[4] = {};
                for (int d = 0; d < 4; ++d) {
                    const int expected = ExpectedCode(board, x, y, d, b + 1);
                    const int stored = CellCodes[d][x][y][b];
                    if (stored != expected)
                        return Describe("CellCodes[%d][%d][%d][%d] = %d, model %d", d, x, y, b,
                                        stored, expected);
                    score += Weight[expected];
                    if (ClassOf(expected) >= 0) classDirection[ClassOf(expected)] |= 1u << d;
                }
                if (scoresAndLevels && CellScores[x][y][b] != score)
                    return Describe("CellScores[%d][%d][%d] = %d, model %d", x, y, b,
                                    CellScores[x][y][b], score);
                // A cell with code 1 in its four directions scores 4. Taking 4 away makes the
                // total of a fresh board 0.
                total += score - 4;
                for (int c = 0; c < 4; ++c) {
                    if (ThreatSets.classDirection[c][b][x][y] != classDirection[c])
                        return Describe("class %d direction word [%d][%d][%d] = %u, model %u", c, b,
                                        x, y, ThreatSets.classDirection[c][b][x][y],
                                        classDirection[c]);
                    if (classDirection[c]) classColumn[c] |= 1u << y;
                }
                // Level sets: the band of the score, or none after a correction to 13.
                const int level = board.levelOut[x][y][b] ? -1 : LevelOf(score);
                // A cell may be in one level at most. Both errors are looked for: a bit in a level
                // that is not the cell's own, and a missing bit in the one that is.
                for (int l = 0; l < 3 && scoresAndLevels; ++l) {
                    const bool member = ThreatSets.levelColumn[l][b][x] >> y & 1;
                    if (member && l != level)
                        return Describe("cell (%d, %d) side %d score %d in level %d", x, y, b + 1,
                                        score, l);
                    if (!member && l == level)
                        return Describe("cell (%d, %d) side %d score %d missing from level %d", x,
                                        y, b + 1, score, l);
                }
            }
            for (int l = 0; l < 3; ++l) {
                // This is the engine's own word, not the model's. The row summary below is
                // therefore tested for agreement with the engine's columns, whose bits were
                // compared cell by cell above.
                levelColumn[l] = ThreatSets.levelColumn[l][b][x];
                // Bits n and up stand for cells outside the board. Size 20 fills the tested range
                // and needs no such check.
                if (n < 20 && (levelColumn[l] >> n) != 0)
                    return Describe("level %d bit off the board in row %d", l, x);
            }
            for (int c = 0; c < 4; ++c)
                if (ThreatSets.classColumn[c][b][x] != classColumn[c])
                    return Describe("class %d column word [%d][%d] = %x, model %x", c, b, x,
                                    ThreatSets.classColumn[c][b][x], classColumn[c]);
            // Bit x of the summary must be set exactly when column word x is not zero.
            for (int c = 0; c < 4; ++c)
                if (((ThreatSets.classRow[c][b] >> x) & 1) != (classColumn[c] != 0))
                    return Describe("class %d row summary [%d] bit %d wrong", c, b, x);
            for (int l = 0; l < 3 && scoresAndLevels; ++l)
                if (((ThreatSets.levelRow[l][b] >> x) & 1) != (levelColumn[l] != 0))
                    return Describe("level %d row summary [%d] bit %d wrong", l, b, x);
        }
        // Nothing outside the board.
        for (int x = 0; x < 20; ++x)
            for (int y = 0; y < 20; ++y) {
                if (x < n && y < n) continue;
                for (int c = 0; c < 4; ++c)
                    if (ThreatSets.classDirection[c][b][x][y])
                        return Describe("class bit off the board at (%d, %d)", x, y);
            }
        // Rows from n on must be empty in the column words and in the summaries. The level sets
        // are tested here even without scoresAndLevels.
        for (int x = n; x < 20; ++x) {
            for (int c = 0; c < 4; ++c)
                if (ThreatSets.classColumn[c][b][x] || (ThreatSets.classRow[c][b] >> x & 1))
                    return Describe("class words off the board at row %d", x);
            for (int l = 0; l < 3; ++l)
                if (ThreatSets.levelColumn[l][b][x] || (ThreatSets.levelRow[l][b] >> x & 1))
                    return Describe("level words off the board at row %d", x);
        }
        // The total is summed from the model's scores, so it is checked even when CellScores is
        // not.
        if (ScoreTotals[b] != total)
            return Describe("ScoreTotals[%d] = %d, model %lld", b, ScoreTotals[b],
                            (long long)total);
    }
    return "";
}

}  // namespace tarvo::reference

// The incremental board picture: the reset state, the codes and totals of a first
// stone and its removal, the reach of the passes at the edges, the Zobrist keys,
// long random games checked against the from-scratch model, and (in builds
// with asserts) every stone of real searches checked against it.
#include "board/board.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "tests/search_position.h"
#include "tests/support/reference_board.h"

namespace tarvo {
namespace {

int Code(int d, int x, int y, int side) {
    return CellCodes[d][x][y][side - 1];
}
int Score(int x, int y, int side) {
    return CellScores[x][y][side - 1];
}

TEST(BoardReset, FifteenByFifteen) {
    SetUpBoard(15, 0);
    for (int x = 0; x < 20; ++x)
        for (int y = 0; y < 20; ++y) {
            const bool on = x < 15 && y < 15;
            for (int side = 1; side <= 2; ++side) {
                for (int d = 0; d < 4; ++d)
                    ASSERT_EQ(Code(d, x, y, side), on ? 1 : 0) << x << "," << y;
                ASSERT_EQ(Score(x, y, side), on ? 4 : 0);
            }
            ASSERT_EQ(Board[x][y], 0);
        }
    EXPECT_EQ(ScoreTotals[0], 0);
    EXPECT_EQ(ScoreTotals[1], 0);
    EXPECT_EQ(PositionHash, 0u);
    const ThreatSetsData empty{};
    EXPECT_EQ(std::memcmp(&ThreatSets, &empty, sizeof(empty)), 0);
    EXPECT_EQ(LineWords[0][0], (uint64_t{3} << 6) | (uint64_t{3} << 38));
    EXPECT_EQ(LineWords[2][0], (uint64_t{3} << 6) | (uint64_t{3} << 10));   // the lone cell (0, 0)
    EXPECT_EQ(LineWords[3][0], 0u);                                         // never used
    EXPECT_EQ(LineWords[3][15], (uint64_t{3} << 6) | (uint64_t{3} << 38));  // the main diagonal
    EXPECT_EQ(LineWords[0][15], 0u);
}

TEST(BoardUpdate, FirstStoneAndItsRemoval) {
    SetUpBoard(15, 0);
    PlaceStone(7, 7, 1);
    for (int d = 0; d < 4; ++d) {
        EXPECT_EQ(Code(d, 7, 7, 1), 0);
        EXPECT_EQ(Code(d, 7, 7, 2), 0);
    }
    const int side1[4] = {5, 1, 1, 1}, side2[4] = {0, 1, 1, 1};
    for (int d = 0; d < 4; ++d) {
        EXPECT_EQ(Code(d, 7, 8, 1), side1[d]) << d;
        EXPECT_EQ(Code(d, 7, 8, 2), side2[d]) << d;
    }
    EXPECT_EQ(Score(7, 8, 1), 13);
    EXPECT_EQ(Score(7, 8, 2), 3);
    for (int y : {3, 11}) {
        EXPECT_EQ(Code(0, 7, y, 1), 1);
        EXPECT_EQ(Code(0, 7, y, 2), 0);
    }
    EXPECT_EQ(Code(0, 7, 12, 2), 1);  // five cells away: never reached
    EXPECT_EQ(Score(7, 12, 2), 4);
    EXPECT_EQ(ScoreTotals[0], 156);
    EXPECT_EQ(ScoreTotals[1], -36);
    EXPECT_NE(PositionHash, 0u);

    RemoveStone(7, 7, 1);
    int zeros = 0;
    for (int x = 0; x < 15; ++x)
        for (int y = 0; y < 15; ++y)
            for (int d = 0; d < 4; ++d) {
                EXPECT_EQ(Code(d, x, y, 1), Code(d, x, y, 2));
                zeros += Code(d, x, y, 1) == 0;
            }
    EXPECT_EQ(zeros, 36);
    for (int d = 0; d < 4; ++d) EXPECT_EQ(Code(d, 7, 8, 1), side2[d]);
    EXPECT_EQ(Score(7, 8, 1), 3);
    EXPECT_EQ(ScoreTotals[0], -36);
    EXPECT_EQ(ScoreTotals[1], -36);
    EXPECT_EQ(PositionHash, 0u);
}

// Which cells of row x a pass from a stone reaches: side 2 reads 0 there (no
// stone of its own around) where the reset 1 stays elsewhere.
std::vector<int> ReachedInRow(int x) {
    std::vector<int> reached;
    for (int y = 0; y < BoardSize; ++y)
        if (Code(0, x, y, 2) != 1) reached.push_back(y);
    return reached;
}

TEST(BoardUpdate, PassRangesAtTheEdges) {
    struct Case {
        int size, exactFive, y, from, to;
    } cases[] = {{20, 0, 2, 0, 6},    {20, 0, 18, 14, 19}, {15, 0, 7, 3, 11}, {20, 1, 2, 0, 7},
                 {20, 1, 18, 13, 19}, {5, 0, 2, 0, 4},     {1, 0, 0, 0, 0}};
    for (const Case& c : cases) {
        SetUpBoard(c.size, c.exactFive);
        PlaceStone(0, c.y, 1);
        std::vector<int> expected;
        for (int y = c.from; y <= c.to; ++y) expected.push_back(y);
        EXPECT_EQ(ReachedInRow(0), expected) << "size " << c.size << " stone at y " << c.y;
    }
}

TEST(BoardTables, ZobristKeysFromTheFifteenBitGenerator) {
    ZobristGeneratorState = 1;
    BuildZobristKeys();
    EXPECT_EQ(ZobristKeys[0][0], 0x9904662FB3C24AE1ull);
    // 41, 18467, 6334, 26500, 19169 are the first draws.
    EXPECT_EQ(ZobristKeys[0][0], (uint64_t{41} << 60) ^ (uint64_t{18467} << 45) ^
                                     (uint64_t{6334} << 30) ^ (uint64_t{26500} << 15) ^
                                     uint64_t{19169});
    // The generator goes on: a second build makes other keys.
    const uint64_t first = ZobristKeys[0][0], last = ZobristKeys[399][2];
    BuildZobristKeys();
    EXPECT_NE(ZobristKeys[0][0], first);
    EXPECT_NE(ZobristKeys[399][2], last);
}

TEST(BoardTables, LinePositions) {
    SetUpBoard(15, 0);
    EXPECT_EQ(AntiDiagonalPositions[14][0], 0);
    EXPECT_EQ(AntiDiagonalPositions[0][14], 14);
    EXPECT_EQ(AntiDiagonalPositions[14][14], 0);  // the lone cell of anti-diagonal 28
    EXPECT_EQ(AntiDiagonalPositions[7][7], 7);
    EXPECT_EQ(AntiDiagonalPositions[10][12], 4);
    EXPECT_EQ(DiagonalPositions[3][9], 3);
    EXPECT_EQ(DiagonalPositions[14][14], 14);
}

TEST(BoardUpdate, SixInARowFreeStyleIsAFive) {
    SetUpBoard(15, 0);
    for (int y : {2, 3, 4, 6, 7}) PlaceStone(7, y, 1);
    EXPECT_EQ(Code(0, 7, 5, 1), 12);
    EXPECT_TRUE(ThreatSets.classDirection[ClassFive][0][7][5] & 1);
    EXPECT_TRUE(ThreatSets.levelColumn[2][0][7] >> 5 & 1);
    EXPECT_TRUE(ThreatSets.levelRow[2][0] >> 7 & 1);
}

TEST(BoardUpdate, FiveAndOpenThreeInTwoClassesAndLevelTwoOnly) {
    SetUpBoard(15, 0);
    for (int y : {3, 4, 5, 6}) PlaceStone(7, y, 1);  // (7, 7) completes five along the row
    for (int x : {8, 9}) PlaceStone(x, 7, 1);        // and makes an open three along the column
    EXPECT_EQ(Code(0, 7, 7, 1), 12);
    EXPECT_EQ(Code(1, 7, 7, 1), 8);
    EXPECT_EQ(ThreatSets.classDirection[ClassFive][0][7][7], 1u);
    EXPECT_EQ(ThreatSets.classDirection[ClassOpenThree][0][7][7], 2u);
    EXPECT_GE(Score(7, 7, 1), 2047 + 158);
    EXPECT_TRUE(ThreatSets.levelColumn[2][0][7] >> 7 & 1);
    EXPECT_FALSE(ThreatSets.levelColumn[1][0][7] >> 7 & 1);
    EXPECT_FALSE(ThreatSets.levelColumn[0][0][7] >> 7 & 1);
}

// Random games on random sizes under both rules, checked against the model after
// every stone. Stones lean towards side 1 and towards cells near other stones,
// so long rows, fours, fives and overlines turn up often.
class RandomGames {
public:
    explicit RandomGames(uint32_t seed) : random_(seed) {}

    int Uniform(int n) { return static_cast<int>(random_() % static_cast<uint32_t>(n)); }

    // An empty cell, usually next to a stone along some line.
    bool PickEmpty(const reference::ReferenceBoard& model, int& x, int& y) {
        const int n = model.size;
        for (int attempt = 0; attempt < 50; ++attempt) {
            if (!stones_.empty() && Uniform(4) != 0) {
                const auto& s = stones_[Uniform(static_cast<int>(stones_.size()))];
                const int d = Uniform(4), k = Uniform(5) + 1, sign = Uniform(2) ? 1 : -1;
                x = s.first + sign * k * DirectionDx[d];
                y = s.second + sign * k * DirectionDy[d];
            } else {
                x = Uniform(n), y = Uniform(n);
            }
            if (x >= 0 && y >= 0 && x < n && y < n && model.cells[x][y] == 0) return true;
        }
        for (x = 0; x < n; ++x)
            for (y = 0; y < n; ++y)
                if (model.cells[x][y] == 0) return true;
        return false;
    }

    // A fresh board of a random size for the engine and the model; the size.
    int NewGame(reference::ReferenceBoard& model, int exactFive) {
        const int n = 1 + Uniform(20);
        SetUpBoard(n, exactFive);
        reference::Reset(model, n, exactFive, 4 + exactFive);
        stones_.clear();
        return n;
    }

    // A stone on an empty cell for both, side 1 in `ones` cases of ten; false
    // on a full board.
    bool PlayStone(reference::ReferenceBoard& model, int ones, int& x, int& y, int& side) {
        if (!PickEmpty(model, x, y)) return false;
        side = Uniform(10) < ones ? 1 : 2;
        PlaceStone(x, y, side);
        reference::Place(model, x, y, side);
        stones_.push_back({x, y});
        return true;
    }

    std::vector<std::pair<int, int>> stones_;
    std::mt19937 random_;
};

void PlayRandomGames(int exactFive, uint32_t seed, int games) {
    RandomGames g(seed);
    reference::ReferenceBoard model;
    for (int game = 0; game < games; ++game) {
        const int n = game < 4 ? 1 + game : 1 + g.Uniform(20);
        SetUpBoard(n, exactFive);
        reference::Reset(model, n, exactFive, 4 + exactFive);
        g.stones_.clear();
        ASSERT_EQ(reference::CompareWithEngine(model), "");
        const int ops = 150 + g.Uniform(150);
        int target = g.Uniform(n * n * 2 / 3 + 1);
        for (int op = 0; op < ops; ++op) {
            if (g.Uniform(40) == 0) target = g.Uniform(n * n * 2 / 3 + 1);
            const bool place = static_cast<int>(g.stones_.size()) < target || g.stones_.empty();
            int x, y;
            if (place && g.PickEmpty(model, x, y)) {
                const int side = g.Uniform(10) < 7 ? 1 : 2;
                PlaceStone(x, y, side);
                reference::Place(model, x, y, side);
                g.stones_.push_back({x, y});
            } else if (!g.stones_.empty()) {
                const int i = g.Uniform(static_cast<int>(g.stones_.size()));
                std::tie(x, y) = g.stones_[i];
                g.stones_.erase(g.stones_.begin() + i);
                RemoveStone(x, y, model.cells[x][y]);
                reference::Remove(model, x, y);
            }
            const std::string difference = reference::CompareWithEngine(model);
            ASSERT_EQ(difference, "") << "game " << game << " size " << n << " op " << op;
        }
    }
}

// Everything a place/remove pair may leave changed, and nothing else: a reached
// UnreachedCode (1) becomes 0 (and the scores and totals drop by one for each),
// and a cell with a code 13 may leave its level set.
// The whole incremental picture, byte for byte.
struct Snapshot {
    int32_t board[MaxBoardSize][MaxBoardSize];
    uint64_t lines[DirectionCount][MaxLinesPerDirection];
    CellArrays cells;  // codes, scores and exiles
    int32_t totals[2];
    ThreatSetsData sets;
    uint64_t hash;
    void Take() {
        std::memcpy(board, Board, sizeof(board));
        std::memcpy(lines, LineWords, sizeof(lines));
        cells = Cells;
        std::memcpy(totals, ScoreTotals, sizeof(totals));
        sets = ThreatSets;
        hash = PositionHash;
    }
    void Put() const {
        std::memcpy(Board, board, sizeof(board));
        std::memcpy(LineWords, lines, sizeof(lines));
        Cells = cells;
        std::memcpy(ScoreTotals, totals, sizeof(totals));
        ThreatSets = sets;
        PositionHash = hash;
        ExileRows = (1u << MaxBoardSize) - 1;  // rows that may hold exiles
    }
    bool operator==(const Snapshot& o) const {
        return std::memcmp(this, &o, sizeof(Snapshot)) == 0;
    }
};

std::string CompareAfterPair(const Snapshot& before) {
    if (std::memcmp(before.board, Board, sizeof(Board))) return "Board";
    if (std::memcmp(before.lines, LineWords, sizeof(LineWords))) return "LineWords";
    if (before.hash != PositionHash) return "PositionHash";
    for (int c = 0; c < 4; ++c)
        for (int b = 0; b < 2; ++b) {
            if (std::memcmp(before.sets.classDirection[c][b], ThreatSets.classDirection[c][b],
                            sizeof(ThreatSets.classDirection[c][b])) ||
                std::memcmp(before.sets.classColumn[c][b], ThreatSets.classColumn[c][b],
                            sizeof(ThreatSets.classColumn[c][b])) ||
                before.sets.classRow[c][b] != ThreatSets.classRow[c][b])
                return "class sets";
        }
    for (int b = 0; b < 2; ++b) {
        int dropped = 0;
        for (int x = 0; x < 20; ++x)
            for (int y = 0; y < 20; ++y) {
                int cellDropped = 0;
                bool overline = false;
                for (int d = 0; d < 4; ++d) {
                    const int was = before.cells.codes[d][x][y][b], is = CellCodes[d][x][y][b];
                    if (was == 1 && is == 0)
                        ++cellDropped;
                    else if (was != is)
                        return "code of (" + std::to_string(x) + ", " + std::to_string(y) + ")";
                    overline |= is == 13;
                }
                if (before.cells.scores[x][y][b] - cellDropped != CellScores[x][y][b])
                    return "CellScores";
                dropped += cellDropped;
                if (!overline)
                    for (int l = 0; l < 3; ++l)
                        if ((before.sets.levelColumn[l][b][x] ^ ThreatSets.levelColumn[l][b][x]) >>
                                y &
                            1)
                            return "level set of (" + std::to_string(x) + ", " + std::to_string(y) +
                                   ")";
            }
        if (before.totals[b] - dropped != ScoreTotals[b]) return "ScoreTotals";
        for (int l = 0; l < 3; ++l)
            for (int x = 0; x < 20; ++x)
                if (((ThreatSets.levelRow[l][b] >> x) & 1) !=
                    (ThreatSets.levelColumn[l][b][x] != 0))
                    return "level row summary";
    }
    return "";
}

void PlayRandomPairs(int exactFive, uint32_t seed, int games) {
    RandomGames g(seed);
    reference::ReferenceBoard model;
    Snapshot before;
    for (int game = 0; game < games; ++game) {
        const int n = g.NewGame(model, exactFive);
        const int stones = g.Uniform(n * n * 2 / 3 + 1);
        for (int s = 0; s < stones; ++s) {
            int x, y, side;
            if (!g.PlayStone(model, 7, x, y, side)) break;
            // A pair on top of every position of the game.
            int px, py;
            if (!g.PickEmpty(model, px, py)) continue;
            const int pairSide = g.Uniform(2) + 1;
            before.Take();
            PlaceStone(px, py, pairSide);
            RemoveStone(px, py, pairSide);
            ASSERT_EQ(CompareAfterPair(before), "")
                << "game " << game << " size " << n << " stone " << s;
        }
    }
}

// UpdatePass on its own: a stone written into the board and the line words by
// hand, one direction at a time, and each direction's pass run, ends in the same
// state as PlaceStone.
TEST(BoardUpdate, UpdatePassByHandMatchesPlaceStone) {
    for (int exactFive = 0; exactFive <= 1; ++exactFive) {
        SetUpBoard(15, exactFive);
        reference::ReferenceBoard model;
        reference::Reset(model, 15, exactFive, 4 + exactFive);
        const int stones[][3] = {{7, 7, 1},  {7, 8, 1}, {8, 8, 2}, {7, 9, 1},
                                 {7, 11, 1}, {6, 6, 2}, {7, 12, 1}};
        for (const auto& s : stones) {
            const int x = s[0], y = s[1], side = s[2];
            Board[x][y] = side;
            for (int d = 0; d < 4; ++d) {
                const int line = d == 0 ? x : d == 1 ? y : d == 2 ? x + y : x - y + 15;
                LineWords[d][line] |= static_cast<uint64_t>(side)
                                      << (2 * LinePosition(d, x, y) + 8);
                UpdatePass(d, x, y);
            }
            PositionHash ^= ZobristKeys[x * 20 + y][side - 1];
            reference::Place(model, x, y, side);
            ASSERT_EQ(reference::CompareWithEngine(model), "") << x << "," << y;
        }
    }
}

// Removals that put back their placements' records, nested as a search nests
// them on top of every position of random games, against the same placements
// and removals with the records dropped, so that every removal takes the four
// passes: the two must leave the same picture, exiles included.
void RecordedRemovalsMatchThePasses(int exactFive, uint32_t seed, int games) {
    RandomGames g(seed);
    reference::ReferenceBoard model;
    static Snapshot start, recorded, passed;
    for (int game = 0; game < games; ++game) {
        const int n = g.NewGame(model, exactFive);
        std::vector<std::array<int, 3>> played;
        const int stones = g.Uniform(n * n * 3 / 4 + 1);
        for (int s = 0; s < stones; ++s) {
            int x, y, side;
            if (!g.PlayStone(model, 6, x, y, side)) break;
            played.push_back({x, y, side});
            // Up to four stones on top, taken back in reverse.
            int nested[4][3], count = 0;
            const int depth = g.Uniform(5);
            for (; count < depth; ++count) {
                if (!g.PickEmpty(model, nested[count][0], nested[count][1])) break;
                nested[count][2] = g.Uniform(2) + 1;
                reference::Place(model, nested[count][0], nested[count][1], nested[count][2]);
            }
            for (int i = count - 1; i >= 0; --i)
                reference::Remove(model, nested[i][0], nested[i][1]);
            start.Take();
            for (int i = 0; i < count; ++i) PlaceStone(nested[i][0], nested[i][1], nested[i][2]);
            for (int i = count - 1; i >= 0; --i)
                RemoveStone(nested[i][0], nested[i][1], nested[i][2]);
            recorded.Take();
            start.Put();
            for (int i = 0; i < count; ++i) PlaceStone(nested[i][0], nested[i][1], nested[i][2]);
            DropPlacementRecords();
            for (int i = count - 1; i >= 0; --i)
                RemoveStone(nested[i][0], nested[i][1], nested[i][2]);
            passed.Take();
            ASSERT_TRUE(recorded == passed) << "game " << game << " size " << n << " stone " << s;
            ASSERT_EQ(reference::CompareWithEngine(model), "")
                << "game " << game << " size " << n << " stone " << s;
        }
        // The game's own stones taken back, newest first, through their records
        // where they are still good.
        for (int i = static_cast<int>(played.size()) - 1; i >= 0; --i) {
            RemoveStone(played[i][0], played[i][1], played[i][2]);
            reference::Remove(model, played[i][0], played[i][1]);
            ASSERT_EQ(reference::CompareWithEngine(model), "")
                << "game " << game << " size " << n << " back " << i;
        }
    }
}

TEST(BoardRecords, RecordedRemovalsMatchThePassesFreeStyle) {
    RecordedRemovalsMatchThePasses(0, 4242, 60);
}
TEST(BoardRecords, RecordedRemovalsMatchThePassesExactFive) {
    RecordedRemovalsMatchThePasses(1, 2424, 60);
}

// The threat search's picture: a random walk of nested placements and
// removals, as the threat search makes them, between EnterThreatPicture and
// LeaveThreatPicture on top of every position of random games, against the
// same walk in the full picture, each from the game replayed after a reset
// (so that both reach the same cells for the first time). At
// every step the board, the line words, the hash, the class sets from fours
// up, each code's class from fours up and every empty cell's scores as the
// threat search reads them (NarrowScores) agree, which is all the threat
// search reads, and so do the exile bits, which the picture's end relies on;
// after LeaveThreatPicture the whole picture does, byte for byte.
void ThreatPictureMatchesTheFullOne(int exactFive, uint32_t seed, int games) {
    RandomGames g(seed);
    reference::ReferenceBoard model;
    static Snapshot full, narrow;
    static std::vector<Snapshot> steps;
    auto fourUp = [](int code) { return CodeClass[code] >= ClassFour ? CodeClass[code] : -1; };
    auto sameAsFull = [&](const Snapshot& f) {
        if (std::memcmp(f.board, Board, sizeof(Board))) return std::string("Board");
        if (std::memcmp(f.lines, LineWords, sizeof(LineWords))) return std::string("LineWords");
        for (int x = 0; x < BoardSize; ++x)
            for (int y = 0; y < BoardSize; ++y) {
                for (int d = 0; d < DirectionCount; ++d)
                    for (int b = 0; b < 2; ++b)
                        if (fourUp(f.cells.codes[d][x][y][b]) != fourUp(CellCodes[d][x][y][b]))
                            return "class of a code at " + std::to_string(x) + "," +
                                   std::to_string(y);
                const uint32_t scores = NarrowScores(x, y);
                if (Board[x][y] == 0 &&
                    (static_cast<int16_t>(scores & 0xFFFF) != f.cells.scores[x][y][0] ||
                     static_cast<int16_t>(scores >> 16) != f.cells.scores[x][y][1]))
                    return "scores at " + std::to_string(x) + "," + std::to_string(y);
            }
        if (f.hash != PositionHash) return std::string("PositionHash");
        if (std::memcmp(f.cells.exiles, LevelExiles, sizeof(LevelExiles)))
            return std::string("exiles");
        for (int c = ClassFour; c < ThreatClassCount; ++c)
            if (std::memcmp(f.sets.classDirection[c], ThreatSets.classDirection[c],
                            sizeof(ThreatSets.classDirection[c])) ||
                std::memcmp(f.sets.classColumn[c], ThreatSets.classColumn[c],
                            sizeof(ThreatSets.classColumn[c])) ||
                std::memcmp(f.sets.classRow[c], ThreatSets.classRow[c],
                            sizeof(ThreatSets.classRow[c])))
                return "class set " + std::to_string(c);
        return std::string();
    };
    for (int game = 0; game < games; ++game) {
        const int n = g.NewGame(model, exactFive);
        std::vector<std::array<int, 3>> played;
        const int stones = g.Uniform(n * n * 3 / 4 + 1);
        for (int s = 0; s < stones; ++s) {
            int x, y, side;
            if (!g.PlayStone(model, 6, x, y, side)) break;
            played.push_back({x, y, side});
            // The walk: each step places a stone (at most six on top) or takes
            // back the newest; all are taken back at the end.
            std::vector<std::array<int, 4>> walk;  // x, y, side, 1 to place
            std::vector<std::array<int, 3>> stack;
            const int length = g.Uniform(24);
            for (int step = 0; step < length || !stack.empty(); ++step) {
                const bool place = step < length && stack.size() < 6 && g.Uniform(3) != 0;
                int px, py;
                if (place && g.PickEmpty(model, px, py)) {
                    stack.push_back({px, py, g.Uniform(10) < 7 ? 1 : 2});
                    reference::Place(model, px, py, stack.back()[2]);
                    walk.push_back({px, py, stack.back()[2], 1});
                } else if (!stack.empty()) {
                    reference::Remove(model, stack.back()[0], stack.back()[1]);
                    walk.push_back({stack.back()[0], stack.back()[1], stack.back()[2], 0});
                    stack.pop_back();
                }
            }
            auto run = [&](int i) {
                const auto& w = walk[i];
                if (w[3])
                    PlaceStone(w[0], w[1], w[2]);
                else
                    RemoveStone(w[0], w[1], w[2]);
            };
            auto replay = [&] {
                ResetBoardState();
                for (const auto& p : played) PlaceStone(p[0], p[1], p[2]);
            };
            replay();
            steps.resize(walk.size());
            for (size_t i = 0; i < walk.size(); ++i) {
                run(static_cast<int>(i));
                steps[i].Take();
            }
            full.Take();
            replay();
            EnterThreatPicture();
            for (size_t i = 0; i < walk.size(); ++i) {
                run(static_cast<int>(i));
                ASSERT_EQ(sameAsFull(steps[i]), "")
                    << "game " << game << " size " << n << " stone " << s << " step " << i;
            }
            LeaveThreatPicture();
            narrow.Take();
            ASSERT_TRUE(narrow == full) << "game " << game << " size " << n << " stone " << s;
        }
    }
}

TEST(BoardThreatPicture, MatchesTheFullPictureFreeStyle) {
    ThreatPictureMatchesTheFullOne(0, 9090, 40);
}
TEST(BoardThreatPicture, MatchesTheFullPictureExactFive) {
    ThreatPictureMatchesTheFullOne(1, 9191, 90);
}

TEST(BoardModel, PlaceRemovePairsRestoreFreeStyle) {
    PlayRandomPairs(0, 555, 80);
}
TEST(BoardModel, PlaceRemovePairsRestoreExactFive) {
    PlayRandomPairs(1, 777, 80);
}

TEST(BoardModel, RandomGamesFreeStyle) {
    PlayRandomGames(0, 12345, 60);
}
TEST(BoardModel, RandomGamesExactFive) {
    PlayRandomGames(1, 67890, 60);
}

#ifndef NDEBUG
// The model that StoneCheck mirrors every stone into, and what it found.
reference::ReferenceBoard CheckedModel;
std::string CheckedFault;
int CheckedStones;
void CheckStone(int x, int y, int side, bool placed) {
    if (placed)
        reference::Place(CheckedModel, x, y, side);
    else
        reference::Remove(CheckedModel, x, y);
    ++CheckedStones;
    // Inside the threat search the picture is narrow (EnterThreatPicture): the
    // model follows its stones, the comparison waits until it is whole again.
    // The leaf picture (EnterLeafPicture) is compared but for what it leaves.
    if (CheckedFault.empty() && !NarrowPicture) {
        const std::string fault = reference::CompareWithEngine(CheckedModel, LeafPicture == 0);
        if (!fault.empty())
            CheckedFault = fault + " after stone " + std::to_string(CheckedStones) + " (" +
                           std::to_string(x) + "," + std::to_string(y) +
                           (placed ? " placed)" : " removed)");
    }
}
#endif

// Builds with asserts: every stone that searches place and take back, whichever
// way each removal goes, leaves the picture the model gives. Two midgames of
// the engine's own play under both rules, searched three plies deep.
TEST(BoardModel, EveryStoneOfASearchAgreesWithTheModel) {
#ifdef NDEBUG
    GTEST_SKIP() << "StoneCheck exists in builds with asserts (the sanitizer builds)";
#else
    const std::vector<std::array<int, 2>> games[] = {{{8, 4},
                                                      {4, 6},
                                                      {5, 4},
                                                      {3, 5},
                                                      {6, 5},
                                                      {4, 4},
                                                      {5, 3},
                                                      {5, 7},
                                                      {6, 8},
                                                      {6, 6},
                                                      {4, 3},
                                                      {7, 6}},
                                                     {{7, 9},
                                                      {7, 6},
                                                      {6, 5},
                                                      {5, 6},
                                                      {4, 6},
                                                      {7, 5},
                                                      {4, 5},
                                                      {8, 6},
                                                      {4, 7},
                                                      {4, 8},
                                                      {5, 7},
                                                      {6, 8},
                                                      {3, 7},
                                                      {2, 7}}};
    for (int rule = 0; rule <= 1; ++rule)
        for (const auto& game : games) {
            testing_search::NewGame(15, rule);
            reference::Reset(CheckedModel, 15, rule, 4 + rule);
            CheckedFault.clear();
            CheckedStones = 0;
            StoneCheck = CheckStone;
            for (size_t i = 0; i < game.size(); ++i)
                testing_search::Put(game[i][0], game[i][1], i % 2 == 0 ? 1 : 2);
            testing_search::RootSearch(3);
            StoneCheck = nullptr;
            EXPECT_EQ(CheckedFault, "") << "rule " << rule;
            EXPECT_GT(CheckedStones, 1000) << "rule " << rule;
        }
#endif
}

}  // namespace
}  // namespace tarvo

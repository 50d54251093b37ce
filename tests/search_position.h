// Helpers of the search tests: setting up a game and a position, a copy of the
// whole board state to compare after a search, and the search clock out of the way.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "board/board.h"
#include "platform/platform.h"
#include "protocol/game_record.h"
#include "protocol/protocol.h"
#include "search/hash_table.h"
#include "search/principal.h"
#include "search/threat.h"
#include "search/turn.h"

namespace tarvo::testing_search {

// Tables for a fresh game of the given size and rule; the board state empty.
inline void NewGame(int size, int exactFive) {
    SetUpBoard(size, exactFive);
    GameRecord.length = 0;
}

// Empties the board state of the current game again (tables kept).
inline void ClearPosition() {
    ResetBoardState();
    GameRecord.length = 0;
}

inline void Put(int x, int y, int side) {
    PlaceStone(x, y, side);
    GameRecord.entries[GameRecord.length++] = {x, y, side};
}

// A picture of the position: line x of the picture is row x, column y is cell
// (x, y); 'X' side 1, 'O' side 2, anything else empty.
inline void PutPicture(const std::vector<std::string>& rows) {
    for (int x = 0; x < static_cast<int>(rows.size()); ++x)
        for (int y = 0; y < static_cast<int>(rows[x].size()); ++y) {
            if (rows[x][y] == 'X') Put(x, y, 1);
            if (rows[x][y] == 'O') Put(x, y, 2);
        }
}

// Places and removes a stone on every empty cell once, so that no cell keeps
// UnreachedCode, which a first update replaces: afterwards a stone placed and
// removed again leaves the state exactly as it was.
inline void WarmUp() {
    for (int x = 0; x < BoardSize; ++x)
        for (int y = 0; y < BoardSize; ++y)
            if (Board[x][y] == 0) {
                PlaceStone(x, y, 1);
                RemoveStone(x, y, 1);
            }
}

// Every structure of the board state.
struct StateCopy {
    int32_t board[MaxBoardSize][MaxBoardSize];
    uint64_t lineWords[DirectionCount][MaxLinesPerDirection];
    PatternCode cellCodes[DirectionCount][MaxBoardSize][MaxBoardSize][2];
    int16_t cellScores[MaxBoardSize][MaxBoardSize][2];
    int32_t scoreTotals[2];
    ThreatSetsData threatSets;
    uint64_t positionHash;
};

inline void TakeCopy(StateCopy& c) {
    std::memcpy(c.board, Board, sizeof(Board));
    std::memcpy(c.lineWords, LineWords, sizeof(LineWords));
    std::memcpy(c.cellCodes, CellCodes, sizeof(CellCodes));
    std::memcpy(c.cellScores, CellScores, sizeof(CellScores));
    std::memcpy(c.scoreTotals, ScoreTotals, sizeof(ScoreTotals));
    std::memcpy(&c.threatSets, &ThreatSets, sizeof(ThreatSets));
    c.positionHash = PositionHash;
}

// Names the first structure that differs from the copy, or "" when none does.
inline std::string StateDifference(const StateCopy& c) {
    if (std::memcmp(c.board, Board, sizeof(Board))) return "Board";
    if (std::memcmp(c.lineWords, LineWords, sizeof(LineWords))) return "LineWords";
    if (std::memcmp(c.cellCodes, CellCodes, sizeof(CellCodes))) return "CellCodes";
    if (std::memcmp(c.cellScores, CellScores, sizeof(CellScores))) return "CellScores";
    if (std::memcmp(c.scoreTotals, ScoreTotals, sizeof(ScoreTotals))) return "ScoreTotals";
    if (std::memcmp(&c.threatSets, &ThreatSets, sizeof(ThreatSets))) return "ThreatSets";
    if (c.positionHash != PositionHash) return "PositionHash";
    return "";
}

// A search of fixed depth: the clock and the stop request out of the way, the
// counters of the turn at 0.
inline void PrepareSearch(int depth) {
    IterationDepth = depth;
    MoveBudget = 1000000000;
    SearchStartClock = ProcessClock();
    StopRequest = 0;
    SearchAborted = 0;
    ResetTurnCounters();
}

inline int32_t RootSearch(int depth, int side = 1) {
    PrepareSearch(depth);
    return PrincipalSearch(depth, -RootWindow, RootWindow, side, 0);
}

// PositionHash and GameRecord.length, which the table tests set by hand to store
// at chosen keys and stone counts, put back as they were when it goes.
struct KeyAndLengthKept {
    const uint64_t hash = PositionHash;
    const int32_t length = GameRecord.length;
    ~KeyAndLengthKept() {
        PositionHash = hash;
        GameRecord.length = length;
    }
};

// A test of a table's probe and store: the tables cleared first.
class TableTest : public ::testing::Test {
protected:
    void SetUp() override { ClearSearchTables(); }

private:
    KeyAndLengthKept kept_;
};

// Number of non-empty entries of each table, read as a cleared table shows
// them (entries of earlier generations are empty).
inline int UsedThreatEntries() {
    int n = 0;
    for (const ThreatEntry& e : ThreatTable) n += (AsRead(e).keyLow | AsRead(e).keyHigh) != 0;
    return n;
}
inline int UsedSearchEntries() {
    int n = 0;
    for (const SearchEntry& e : SearchTable) n += AsRead(e).bound != BoundNone;
    return n;
}

// A copy of the threat table, and the number of entries of the current table
// that contradict it: the copy's bucket holds the same position and role with
// a result of another kind (win, loss or nothing found). The kind is exact and
// the same wherever the position is met, so a stopped search may know less than
// the full one, never something else. (The distance of a win depends on what
// the table held when it was found, and entries are displaced, so neither is
// compared.)
inline std::vector<ThreatEntry> CopyThreatTable() {
    std::vector<ThreatEntry> copy(ThreatTable, ThreatTable + TableEntries);
    for (ThreatEntry& e : copy) e = AsRead(e);
    return copy;
}

inline int ResultKind(int32_t score) {
    return score > 0 ? 1 : score < 0 ? -1 : 0;
}

inline int ThreatEntriesContradicting(const std::vector<ThreatEntry>& full) {
    int contradicting = 0;
    for (int i = 0; i < TableEntries; ++i) {
        const ThreatEntry e = AsRead(ThreatTable[i]);
        if ((e.keyLow | e.keyHigh) == 0) continue;
        const int first = i & ~1;
        for (int j = first; j < first + 2; ++j)
            if (full[j].keyLow == e.keyLow && full[j].keyHigh == e.keyHigh &&
                ResultKind(full[j].score) != ResultKind(e.score))
                ++contradicting;
    }
    return contradicting;
}

}  // namespace tarvo::testing_search

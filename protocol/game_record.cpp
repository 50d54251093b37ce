// The game record and the stone commands. The record is the authority on the
// game: the turn driver rebuilds the board picture from it. Once the tables are
// built for the current game (BuiltRule != -1) every accepted stone changes the
// record and the picture together; before that the Board still holds whatever
// the last rebuild left, so the record is checked against itself.
#include "protocol/game_record.h"

#include "board/board.h"
#include "protocol/protocol.h"
#include "search/turn.h"

namespace tarvo {

GameRecordData GameRecord;
uint8_t WinningCells[MaxBoardSize][MaxBoardSize];
int32_t WinningCellCount;
static_assert(sizeof(WinningCells) == MaxCells);

namespace {

bool OnBoard(int x, int y) {
    return x >= 0 && x < BoardWidth && y >= 0 && y < BoardHeight;
}

// The record never outgrows the board it describes, nor its own 400 entries.
int32_t RecordCapacity() {
    int32_t cells = BoardSize * BoardSize;
    return cells < MaxRecordLength ? cells : MaxRecordLength;
}

bool RecordHolds(int x, int y) {
    for (int i = 0; i < GameRecord.length; ++i)
        if (GameRecord.entries[i].x == x && GameRecord.entries[i].y == y) return true;
    return false;
}

// Whether (x, y) is free in the current game. With the tables built the Board
// answers (it holds the winning-line cells too); before that the Board is
// whatever the last rebuild left, so the record's own cells and the game's
// winning-line cells decide.
bool FreeInGame(int x, int y) {
    if (BuiltRule != -1) return IsFreeCell(x, y);
    return OnBoard(x, y) && !RecordHolds(x, y) && !IsWinningCell(x, y);
}

// Whether a stone of the current game may go on (x, y); the replay would put
// a repeated cell on an occupied one.
bool AcceptsStone(int x, int y) {
    if (GameRecord.length >= RecordCapacity()) return false;
    return FreeInGame(x, y);
}

void RecordStone(int x, int y, int side, const char* refusal) {
    if (!AcceptsStone(x, y)) {
        SendLine(refusal, x, y);
        return;
    }
    if (BuiltRule != -1) PlaceStone(x, y, side);
    GameRecord.entries[GameRecord.length++] = RecordEntry{x, y, side};
}

}  // namespace

bool IsFreeCell(int x, int y) {
    return OnBoard(x, y) && Board[x][y] == 0;
}

void RecordOwnStone(int x, int y) {
    RecordStone(x, y, 1, "ERROR my move [%d,%d]");
}

void RecordOpponentStone(int x, int y) {
    RecordStone(x, y, 2, "ERROR opponents's move [%d,%d]");
}

bool IsWinningCell(int x, int y) {
    return OnBoard(x, y) && WinningCells[x][y] != 0;
}

void ClearWinningCells() {
    if (WinningCellCount == 0) return;
    for (auto& column : WinningCells)
        for (uint8_t& cell : column) cell = 0;
    WinningCellCount = 0;
}

void RestoreWinningCells() {
    if (WinningCellCount == 0) return;
    for (int x = 0; x < BoardSize; ++x)
        for (int y = 0; y < BoardSize; ++y)
            if (WinningCells[x][y]) Board[x][y] = 3;
}

void MarkWinningCell(int x, int y) {
    // The marker is no record entry, and the line words, codes and sets still
    // see an empty cell, so no search changes for it. To the manager the cell
    // is taken for the rest of the game: the flags bring it back after every
    // rebuild, and the Board keeps it off the answers and the stone commands.
    if (!FreeInGame(x, y)) {
        SendLine("ERROR winning move [%d,%d]", x, y);
        return;
    }
    if (BuiltRule != -1) Board[x][y] = 3;
    WinningCells[x][y] = 1;
    ++WinningCellCount;
}

int TakeBack(int x, int y) {
    // Only the last stone of the record can go, so record and board never
    // disagree; a marker cell holds no stone and is never the last entry's
    // cell on a built board.
    if (!OnBoard(x, y) || GameRecord.length == 0) return 2;
    const RecordEntry& last = GameRecord.entries[GameRecord.length - 1];
    if (last.x != x || last.y != y) return 2;
    if (BuiltRule != -1) {
        if (Board[x][y] != last.side) return 2;
        RemoveStone(x, y, last.side);
    }
    LastScore = 0;
    --GameRecord.length;
    return 0;
}

}  // namespace tarvo

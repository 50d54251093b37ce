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

namespace {

bool OnBoard(int x, int y) { return x >= 0 && x < BoardWidth && y >= 0 && y < BoardHeight; }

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

// Whether a stone of the current game may go on (x, y). With the tables built
// the Board answers; before that the replay would put a repeated cell on an
// occupied one, so the record's own cells and size decide.
bool AcceptsStone(int x, int y) {
    if (GameRecord.length >= RecordCapacity()) return false;
    if (BuiltRule != -1) return IsFreeCell(x, y);
    return OnBoard(x, y) && !RecordHolds(x, y);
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

bool IsFreeCell(int x, int y) { return OnBoard(x, y) && Board[x][y] == 0; }

void RecordOwnStone(int x, int y) { RecordStone(x, y, 1, "ERROR my move [%d,%d]"); }

void RecordOpponentStone(int x, int y) { RecordStone(x, y, 2, "ERROR opponents's move [%d,%d]"); }

void MarkWinningCell(int x, int y) {
    // The marker lives in the Board only: no record entry, and the line words,
    // codes and sets still see an empty cell. The next rebuild clears it.
    if (IsFreeCell(x, y)) Board[x][y] = 3;
    else SendLine("ERROR winning move [%d,%d]", x, y);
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

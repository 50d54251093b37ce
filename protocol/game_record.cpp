// Game record and stone commands (to be filled in).
#include "protocol/game_record.h"

namespace tarvo {

GameRecordData GameRecord;

bool IsFreeCell(int, int) { return false; }
void RecordOwnStone(int, int) {}
void RecordOpponentStone(int, int) {}
void MarkWinningCell(int, int) {}
int TakeBack(int, int) { return 2; }

}  // namespace tarvo

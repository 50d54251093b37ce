// The game record (the stones of the current game in order of arrival) and the
// stone commands that extend it, mark winning-line cells and take stones back.
#pragma once

#include <cstdint>

namespace tarvo {

constexpr int MaxRecordLength = 400;

struct RecordEntry {
    int32_t x;
    int32_t y;
    int32_t side;  // 1 the engine's stone, 2 the opponent's
};

struct GameRecordData {
    RecordEntry entries[MaxRecordLength];
    int32_t length;
};
static_assert(sizeof(RecordEntry) == 12);
static_assert(sizeof(GameRecordData) == MaxRecordLength * sizeof(RecordEntry) + 4);

extern GameRecordData GameRecord;

bool IsFreeCell(int x, int y);
void RecordOwnStone(int x, int y);
void RecordOpponentStone(int x, int y);
void MarkWinningCell(int x, int y);
// 0 when the stone was taken back, 2 when refused.
int TakeBack(int x, int y);

}  // namespace tarvo

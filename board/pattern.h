// Line pattern classifier: the nine-cell window index, the shape codes it yields
// for both sides, their weights, and the 2^18-entry table that turns a window
// into both codes with one load.
#pragma once

#include <cstdint>

namespace tarvo {

// Shape code of one empty cell, one direction and one side:
// 12 five, 11 open four, 10 and 9 fours, 8 and 7 open threes, 6 closed three,
// 5..1 lesser shapes, 0 nothing, 13 overline (exact five only).
using PatternCode = int16_t;
constexpr int PatternCodeCount = 14;

// Weight of each code.
// clang-format off
constexpr int16_t CodeScore[PatternCodeCount] = {
    0, 1, 2, 6, 7, 10, 23, 158, 175, 256, 256, 511, 2047, 0};
// clang-format on

// Threat classes of the codes: -1 none, else the class index below.
enum ThreatClass : int { ClassOpenThree = 0, ClassFour = 1, ClassOpenFour = 2, ClassFive = 3 };
constexpr int ThreatClassCount = 4;
constexpr int8_t CodeClass[PatternCodeCount] = {-1, -1, -1, -1, -1, -1, -1, 0, 0, 1, 1, 2, 3, -1};

// Window rows (five-bit occupancy + 32 left blocked + 64 right blocked) by the
// window's column k in the nine-cell view; entry = row * 5 + k.
constexpr int WindowShapeRows = 128;
constexpr int WindowShapeColumns = 5;
extern const int8_t WindowShapeTable[WindowShapeRows * WindowShapeColumns];

// Window index: cell i of the nine-cell view (centre i = 4) in bits 2i, 2i+1,
// values 0 empty, 1 side 1, 2 side 2, 3 wall.
constexpr int WindowBits = 18;
constexpr uint32_t WindowMask = (1u << WindowBits) - 1;

// Bits 0..15: side 1's code; bits 16..31: side 2's code.
extern uint32_t PatternTable[1u << WindowBits];
static_assert(sizeof(PatternTable) == 1024 * 1024);

// The same two codes as one byte, side 1's code in bits 0..3 and side 2's in
// bits 4..7, with the same index: a quarter of the size, and only the quarter
// of it with an empty centre is ever read much, so it stays in the near caches
// where the full table would not. The update passes read it.
extern uint8_t PatternKeys[1u << WindowBits];
static_assert(sizeof(PatternKeys) == 256 * 1024);

struct CodePair {
    PatternCode side1;
    PatternCode side2;
};

CodePair ClassifyWindow(uint32_t index, int exactFive);
// Fills PatternTable and PatternKeys for the rule (0 free-style, 1 exact five).
void BuildPatternTable(int exactFive);
// The rule PatternTable was last built for; the stone operations apply the
// exact-five corrections by it (why it is not the INFO setting: BuiltRule in
// search/turn.h).
extern int32_t PatternTableRule;

inline PatternCode PatternSide1(uint32_t entry) {
    return static_cast<int16_t>(entry & 0xFFFF);
}
inline PatternCode PatternSide2(uint32_t entry) {
    return static_cast<int16_t>(entry >> 16);
}

}  // namespace tarvo

// The turn driver: budget, quick answers, table rebuild and replay, iterative
// deepening over the principal search, the status line and the answer.
#pragma once

#include <cstdint>

namespace tarvo {

extern int32_t MoveBudget;        // ms the current turn may use
extern int32_t SearchStartClock;  // process clock when the turn's full search began
extern int32_t SearchTime;        // ms of the last full search
extern int32_t IterationDepth;    // remaining depth at the root of the running iteration
extern int32_t LastScore;         // score of the last completed iteration
extern int32_t BuiltRule;         // ExactFive of the last build, -1: rebuild at the next search
extern int32_t FirstBuild;        // 1 until the first table build of the process

void PlayTurn();
// The board set up for the size of the game and the rule, the game record
// replayed onto it, the winning-line cells put back, BuiltRule = rule.
void RebuildBoard(int rule);
int FallbackMove(int side);
int PlayWinningMove(int side);
int BlockFive(int side);

}  // namespace tarvo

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
extern int32_t FirstBuild;        // 1 until the first table build of the process

// The rule (0 free-style, 1 exact five) is held three times, each for its own
// readers:
// - EngineSettings.ExactFive, the INFO value. The main thread writes it at any
//   time, even while the worker thinks; a turn reads it once.
// - PatternTableRule, the rule the board's tables were built for (set by
//   SetUpBoard, with UpdateReach). The stone operations follow it, so that an
//   INFO between turns cannot change how a picture built for the other rule
//   moves. It belongs to the board, which is also set up outside any game
//   (tests, benchmarks).
// - BuiltRule, the rule of the current game's build, -1 until the game has one
//   (START, RESTART). A turn rebuilds when it differs from the setting, and the
//   stone commands change the picture only while it is not -1; whenever they
//   do, it equals PatternTableRule.
// A rebuild sets the last two from one read of the first.
extern int32_t BuiltRule;

void PlayTurn();
// The statistics of a turn's searches to 0, as every turn begins (NodeCount,
// MinThreatRemaining, ExpandedNodeCount, MovesSearchedSum); so do the
// benchmarks and the search tests before a search of their own.
void ResetTurnCounters();
// The board set up for the size of the game and the rule, the game record
// replayed onto it, the winning-line cells put back, BuiltRule = rule.
void RebuildBoard(int rule);
int FallbackMove(int side);
int PlayWinningMove(int side);
int BlockFive(int side);

}  // namespace tarvo

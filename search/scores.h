// The score scale both searches, the turn driver and the hash tables share.
// Scores are from the side to move's point of view (negamax).
#pragma once

#include <cstdint>

namespace tarvo {

// A win certain at a node of remaining depth d scores WinScore + d (in the
// threat search WinScore + 400 - k at threat ply k): nearer wins score higher.
constexpr int32_t WinScore = 10000000;
constexpr int32_t WinThreshold = 9999200;  // at or above: won; at or below minus it: lost
constexpr int32_t TableMiss = 20000000;    // a probe without a result
constexpr int32_t RootWindow = 1000000000;
constexpr int32_t ThreatDepthLimit = 400;  // ply limit and base of the threat search's win scores

}  // namespace tarvo

// Puts the front end's state back to what a fresh process starts with, for
// harnesses that run many sessions of the command loop in one process.
#pragma once

#include <cstdint>

namespace tarvo {

// No board size, an empty record, no build, every INFO value at its start-up
// value except timeout_turn, and an empty Board. The worker must be idle.
void ResetEngineToStartup(int32_t timeoutTurn);

}  // namespace tarvo

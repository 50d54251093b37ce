// The command loop: reading manager lines, the engine settings set by INFO, the
// board dimensions, the worker handshake and every reply line of the front end.
#pragma once

#include <atomic>
#include <cstdint>

namespace tarvo {

constexpr int LineBufferSize = 256;  // 255 characters and the terminating zero

// The INFO values the engine uses; the field names are the INFO keys (INFO
// rule sets ExactFive from its bit 0). Every other key, and the rule's other
// bits, change nothing. Written by the main thread, read by the worker while it
// thinks, hence atomic.
struct EngineSettingsData {
    std::atomic<int32_t> timeout_turn{30000};
    std::atomic<int32_t> time_left{1000000000};
    std::atomic<int32_t> ExactFive{0};  // only exactly five wins (see BuiltRule)
};
extern EngineSettingsData EngineSettings;

// Coordinate bounds of the game; 0 while no size has been set. Changed only by
// the main thread while the worker is idle. An accepted START also sets the
// board's BoardSize (board/board.h).
extern int32_t BoardWidth;
extern int32_t BoardHeight;

// 1 while the main thread asks the worker to stop thinking.
extern std::atomic<int32_t> StopRequest;

// Fills line (LineBufferSize bytes) with the next input line, cut to 255
// characters, CR LF and LF alike. Returns false at end of input; the caller then
// ends the process.
bool ReadCommandLine(char* line);

// The rest of line after keyword (case ignored) and any white space that
// follows it, or nullptr when line does not begin with keyword.
const char* MatchKeyword(const char* keyword, const char* line);

// Handles one command line. Returns false when the process should end: after
// END (the worker has been stopped already), or at end of input inside a BOARD
// list.
bool DispatchCommand(const char* line);

// Reads a decimal integer as "%d" does (white space, optional sign, digits) and
// returns the text after its last digit, or nullptr when there is no digit.
// Every digit is consumed; a value beyond 32 bits saturates at INT32_MIN or
// INT32_MAX, so an oversized coordinate or size is refused like any other.
const char* ParseInteger(const char* text, int32_t& value);

// "%d,%d" (no blank before the comma) within the coordinate bounds.
bool ParseMove(const char* text, int& x, int& y);
// "%d,%d,%d"; who = 0 when the line is no entry or the cell lies off the board.
void ParseBoardEntry(const char* text, int& x, int& y, int& who);

// One whole reply line, printf-style, newline appended and flushed.
void SendLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

void AnswerMove(int x, int y);
void SendWelcome();
void SendAbout();
void StartGame();
void RestartGame();

void StartThinking();
void StopThinking();
void StopForCommand();
void WorkerLoop();

// What the worker runs for one turn. The engine's turn is PlayTurn; tests put a
// turn of their own here to drive the handshake.
using TurnFunction = void (*)();
extern std::atomic<TurnFunction> TurnHook;

// Creates the events and the worker thread, once per process.
void StartWorker();

// Reads and dispatches commands until END or end of input; returns the exit
// status (0 in both cases). After END the worker is stopped; after end of input
// it may still be thinking.
int RunCommandLoop();

}  // namespace tarvo

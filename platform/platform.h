// Portable layer under the engine: the two kinds of event the worker handshake
// needs (auto-reset and manual-reset), the worker thread, the process clock and
// the console (one input character at a time, whole flushed output lines).
// Everything is built on the standard library so the same code serves Linux and
// Windows builds.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace tarvo {

// An event in the Windows sense: a flag that threads can wait on. An auto-reset
// event wakes one waiter and clears itself; a manual-reset event stays signalled
// until ResetEvent. An event that a thread may still wait on when the process
// returns from main must live in storage that is never destroyed: destroying
// its condition variable while a thread waits on it blocks.
struct Event {
    std::mutex mutex;
    std::condition_variable changed;
    bool signalled = false;
    bool manualReset = false;
};

void InitEvent(Event& event, bool manualReset, bool initiallySignalled);
void SetEvent(Event& event);
void ResetEvent(Event& event);
// Untimed wait until the event is signalled; an auto-reset event is cleared on return.
void WaitEvent(Event& event);

// Starts a detached thread running fn for the life of the process.
void StartThread(void (*fn)());

// Memory brought in ahead of use: the page faults of a block's first writes,
// and the system's zeroing of new pages, taken before whatever writes it first.
//
// Asks the system to back the block with 2 MiB pages (Linux) where whole ones
// fit, or with small pages only. A hint: nothing is written.
void AdviseHugePages(void* begin, size_t bytes, bool huge);
// Whether BringInPages faults pages in without writing (Linux 5.14 and later).
bool CanPrefaultPages();
// Gives every page of the block its memory now, keeping the contents: without
// writing where CanPrefaultPages (other threads may use the block meanwhile),
// else as WriteEveryPage.
void BringInPages(void* begin, size_t bytes);
// One write to each page of the block, its bytes kept. No other thread may use
// the block meanwhile.
void WriteEveryPage(void* begin, size_t bytes);

// Milliseconds of wall-clock time since the process started (steady clock).
int32_t ProcessClock();
// Pins the clock's zero; main calls it first thing. Later calls do nothing.
void InitProcessClock();

// Console. Input comes one character at a time (-1 at end of input); output goes
// out one whole line at a time, newline appended and flushed, never interleaved
// with another thread's line. Tests and the fuzzer replace the two hooks to run
// the command loop in-process.
int ReadInputChar();
void WriteOutputLine(const char* text, size_t length);
// Lines written by this thread between the two calls go out together: no other
// thread's line falls between them. Batches do not nest across threads; keep
// them short, the other thread waits.
void BeginOutputBatch();
void EndOutputBatch();
// Whether the calling thread has a batch open (for the tests' output hooks).
bool InOutputBatch();

using InputCharSource = int (*)();
using OutputLineSink = void (*)(const char* text, size_t length);
void SetConsoleHooks(InputCharSource source, OutputLineSink sink);  // nullptr restores stdio

// Ends the process at once with the given status, after flushing standard output.
// Static destructors are not run: the worker thread may still be alive.
[[noreturn]] void ExitProcess(int status);

}  // namespace tarvo

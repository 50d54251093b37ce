// Portable events, thread start, process clock and console for the engine.
#include "platform/platform.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace tarvo {

void InitEvent(Event& event, bool manualReset, bool initiallySignalled) {
    std::lock_guard<std::mutex> lock(event.mutex);
    event.manualReset = manualReset;
    event.signalled = initiallySignalled;
}

void SetEvent(Event& event) {
    {
        std::lock_guard<std::mutex> lock(event.mutex);
        event.signalled = true;
    }
    event.changed.notify_all();
}

void ResetEvent(Event& event) {
    std::lock_guard<std::mutex> lock(event.mutex);
    event.signalled = false;
}

void WaitEvent(Event& event) {
    std::unique_lock<std::mutex> lock(event.mutex);
    event.changed.wait(lock, [&] { return event.signalled; });
    if (!event.manualReset) event.signalled = false;
}

void StartThread(void (*fn)()) {
    std::thread(fn).detach();
}

namespace {
std::atomic<int64_t> ClockZero{0};
std::once_flag ClockOnce;

int64_t SteadyMilliseconds() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Recursive, so that a thread holding it for a batch of lines can still write
// them one by one.
std::recursive_mutex OutputMutex;
std::atomic<InputCharSource> InputHook{nullptr};
std::atomic<OutputLineSink> OutputHook{nullptr};
}  // namespace

void InitProcessClock() {
    std::call_once(ClockOnce, [] { ClockZero.store(SteadyMilliseconds()); });
}

int32_t ProcessClock() {
    InitProcessClock();
    return static_cast<int32_t>(SteadyMilliseconds() - ClockZero.load(std::memory_order_relaxed));
}

int ReadInputChar() {
    InputCharSource source = InputHook.load();
    if (source) return source();
#ifdef _WIN32
    // A text-mode stdin on Windows ends the input at a Ctrl-Z byte; read the
    // bytes as they come (the command loop strips the CR of CR LF itself).
    static const bool binaryInput = _setmode(_fileno(stdin), _O_BINARY) != -1;
    (void)binaryInput;
#endif
    int c = std::getchar();
    return c == EOF ? -1 : c;
}

void WriteOutputLine(const char* text, size_t length) {
    std::lock_guard<std::recursive_mutex> lock(OutputMutex);
    OutputLineSink sink = OutputHook.load();
    if (sink) {
        sink(text, length);
        return;
    }
    std::fwrite(text, 1, length, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

namespace {
thread_local int BatchDepth = 0;  // open batches of the calling thread
}  // namespace

void BeginOutputBatch() {
    OutputMutex.lock();
    ++BatchDepth;
}

void EndOutputBatch() {
    --BatchDepth;
    OutputMutex.unlock();
}

bool InOutputBatch() {
    return BatchDepth > 0;
}

void SetConsoleHooks(InputCharSource source, OutputLineSink sink) {
    std::lock_guard<std::recursive_mutex> lock(OutputMutex);
    InputHook.store(source);
    OutputHook.store(sink);
}

void ExitProcess(int status) {
    {
        std::lock_guard<std::recursive_mutex> lock(OutputMutex);
        std::fflush(stdout);
    }
    std::_Exit(status);
}

}  // namespace tarvo

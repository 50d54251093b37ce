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
#if defined(__linux__)
#include <sys/mman.h>
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // Linux 5.14; older C library headers lack the name
#endif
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
constexpr uintptr_t PageBytes = 4096;
}  // namespace

void WriteEveryPage(void* begin, size_t bytes) {
    if (bytes == 0) return;
    // A locked or with 0 is a write, so one fault a page, and keeps the byte.
    // The last byte too: its page may start after the last stride's. (The
    // compiler's builtin: not every standard library has std::atomic_ref.)
    char* const first = static_cast<char*>(begin);
    for (size_t offset = 0; offset < bytes; offset += PageBytes)
        __atomic_fetch_or(first + offset, char{0}, __ATOMIC_RELAXED);
    __atomic_fetch_or(first + bytes - 1, char{0}, __ATOMIC_RELAXED);
}

void AdviseHugePages(void* begin, size_t bytes, bool huge) {
#if defined(__linux__)
    // The advice takes whole pages: the block's first page from its start.
    const uintptr_t first = reinterpret_cast<uintptr_t>(begin) & ~(PageBytes - 1);
    madvise(reinterpret_cast<void*>(first), reinterpret_cast<uintptr_t>(begin) + bytes - first,
            huge ? MADV_HUGEPAGE : MADV_NOHUGEPAGE);
#else
    (void)begin;
    (void)bytes;
    (void)huge;
#endif
}

bool CanPrefaultPages() {
#if defined(__linux__)
    // An empty range: kernels that know the advice accept it, older ones refuse it.
    return madvise(reinterpret_cast<void*>(PageBytes), 0, MADV_POPULATE_WRITE) == 0;
#else
    return false;
#endif
}

void BringInPages(void* begin, size_t bytes) {
    if (bytes == 0) return;
#if defined(__linux__)
    // The kernel faults the pages in as writes would, without the writes; the
    // advice takes whole pages, from the block's first page. When it fails
    // (out of memory), the rest comes in on use.
    if (CanPrefaultPages()) {
        const uintptr_t first = reinterpret_cast<uintptr_t>(begin) & ~(PageBytes - 1);
        madvise(reinterpret_cast<void*>(first), reinterpret_cast<uintptr_t>(begin) + bytes - first,
                MADV_POPULATE_WRITE);
        return;
    }
#endif
    WriteEveryPage(begin, bytes);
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

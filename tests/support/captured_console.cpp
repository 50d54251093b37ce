// The captured console of the in-process tests (see captured_console.h).
#include "tests/support/captured_console.h"

#include <cstddef>
#include <mutex>

#include "platform/platform.h"

namespace tarvo {

// Keeps the lines written to the console in a shared list while a CapturedConsole lives, with a
// mutex around each append.
std::vector<std::string> CapturedLines;

namespace {

std::mutex CapturedMutex;

void CaptureLine(const char* text, size_t length) {
    std::lock_guard<std::mutex> lock(CapturedMutex);
    CapturedLines.emplace_back(text, length);
}

int NoInput() {
    return -1;
}

}  // namespace

CapturedConsole::CapturedConsole() {
    // Emptied before the hooks go in, so no line of the new capture is lost.
    CapturedLines.clear();
    SetConsoleHooks(NoInput, CaptureLine);
}

CapturedConsole::~CapturedConsole() {
    SetConsoleHooks(nullptr, nullptr);
}

}  // namespace tarvo

// The engine's console taken over for an in-process test: no input, and every
// line the engine writes, from any thread, kept in CapturedLines.
#pragma once

#include <string>
#include <vector>

namespace tarvo {

// The lines written since the last CapturedConsole was made, in order. Read
// them once the engine has stopped writing (the turn over).
extern std::vector<std::string> CapturedLines;

// While it lives the console is the capture; CapturedLines is emptied when it
// is made, and standard input and output are back when it goes.
struct CapturedConsole {
    CapturedConsole();
    ~CapturedConsole();
    CapturedConsole(const CapturedConsole&) = delete;
    CapturedConsole& operator=(const CapturedConsole&) = delete;
};

}  // namespace tarvo

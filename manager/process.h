// A child process with pipes on its standard input and output, as a manager
// runs a brain: start it (fork, exec), write lines, read lines against a
// deadline, end it. POSIX only. The child runs in a process group of its own,
// and ending it ends the whole group, so that a brain started through a
// wrapper (a shell, wine) or one that left a child behind goes entirely.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace manager {

using Clock = std::chrono::steady_clock;

// The longest line read whole; the rest of a longer line is dropped unread.
constexpr size_t MaxLine = 65536;

class Process {
public:
    enum class LineEnd { CrLf, Lf };

    Process() = default;
    ~Process();  // kills the group and reaps a child still running
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // Starts argv (argv[0] searched on PATH). An error message when it cannot
    // run ("cannot run /x/y: not found", "...: permission denied") or the
    // pipes or the fork fail; "" when it runs. SIGPIPE is ignored from then
    // on: a write to a brain that died fails instead of ending the manager.
    std::string Start(const std::vector<std::string>& argv);
    bool Started() const { return pid_ > 0; }

    void SetLineEnd(LineEnd lineEnd) { lineEnd_ = lineEnd; }
    // Writes the line and the line end (CR LF unless set otherwise); false once
    // the child's input is gone.
    bool Send(const std::string& line);
    // Writes the bytes as they are.
    bool SendRaw(const std::string& bytes);
    // Closes the child's standard input: end of input for it.
    void CloseInput();

    // Line: the next whole line (its LF and a CR before it stripped). Long: a
    // line longer than MaxLine, of which line holds the first MaxLine bytes;
    // the rest of it is dropped as it arrives, never held.
    enum class Read { Line, Long, Timeout, Closed, Cancelled };
    // Waits until the deadline, or until *cancel turns true.
    Read ReadLine(std::string& line, Clock::time_point deadline,
                  const std::atomic<bool>* cancel = nullptr);
    // The bytes of an unfinished last line, taken away.
    std::string TakePartial();
    // True when bytes came (or were waiting) before the deadline.
    bool WaitForBytes(Clock::time_point deadline);

    // Waits up to timeoutMs for the child to exit; its status (128 + signal
    // when a signal ended it), or nothing while it still runs. Whatever else
    // still runs in its group is killed as the child is reaped.
    std::optional<int> WaitExit(int timeoutMs);
    // SIGKILL to the child's group, then reaps the child; closes the pipes.
    void Kill();
    pid_t Pid() const { return pid_; }

private:
    bool Fill(int waitMs);  // false at the end of the output
    void Keep(const char* bytes, size_t n);
    void Reap();  // kills the group, reaps the child

    pid_t pid_ = -1;
    int toChild_ = -1;
    int fromChild_ = -1;
    LineEnd lineEnd_ = LineEnd::CrLf;
    bool closed_ = false;
    bool dropping_ = false;  // inside a line longer than MaxLine
    std::optional<int> status_;
    std::string pending_;
};

// Whether Start may close the manager's other descriptors for the child with
// one close_range call (Linux 5.11 and later); where that fails, or this is
// false (tests clear it), they are closed one by one.
extern std::atomic<bool> UseCloseRange;

// Splits a command line into words as a shell does for a simple command:
// blanks separate words, 'single' and "double" quotes keep blanks, and a
// backslash takes the next character as it is (inside double quotes only
// before " \ $ `). Nothing when a quote is left open.
std::optional<std::vector<std::string>> SplitCommand(const std::string& command);

}  // namespace manager

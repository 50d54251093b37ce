// A child process with pipes on its standard input and output, as a manager
// runs a brain: start it, write lines, read lines against a deadline, end it.
// One interface, two systems: on POSIX (process_posix.cpp) fork and exec, the
// child in a process group of its own; on Windows (process_windows.cpp)
// CreateProcess, the child in a job object that is killed with it. Ending the
// child ends the whole group or job, so that a brain started through a
// wrapper (a shell, wine) or one that left a child behind goes entirely.
// The child runs with its program's folder as its working directory, as
// tournament brains read the files beside them by relative path.
#pragma once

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

    // Starts argv (argv[0] searched on PATH when it names no folder). An
    // error message when it cannot run ("cannot run /x/y: not found",
    // "...: permission denied") or the pipes or the start fail; "" when it
    // runs. On POSIX SIGPIPE is ignored from then on: a write to a brain that
    // died fails instead of ending the manager.
    // With withErrors its standard error joins its output (a program's
    // messages read by a test); else it is the manager's.
    std::string Start(const std::vector<std::string>& argv, bool withErrors = false);
    bool Started() const { return started_; }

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

    // Waits up to timeoutMs for the child to exit; its status (on POSIX 128 +
    // signal when a signal ended it; on Windows the exit code), or nothing
    // while it still runs. Whatever else still runs in its group is killed as
    // the child is reaped.
    std::optional<int> WaitExit(int timeoutMs);
    // Kills the child's group (job), then reaps the child; closes the pipes.
    void Kill();
    // The child's process id (0 before Start).
    long Pid() const { return pid_; }

private:
    bool Fill(int waitMs);  // false at the end of the output
    void Keep(const char* bytes, size_t n);
    void Reap();  // kills the group, reaps the child
    void ClosePipes();

    bool started_ = false;
    long pid_ = 0;
#ifdef _WIN32
    void* process_ = nullptr;  // HANDLEs
    void* job_ = nullptr;
    void* toChild_ = nullptr;
    void* fromChild_ = nullptr;
    void* readEvent_ = nullptr;
    struct PendingRead;
    PendingRead* read_ = nullptr;  // the overlapped read on fromChild_
#else
    int toChild_ = -1;
    int fromChild_ = -1;
#endif
    LineEnd lineEnd_ = LineEnd::CrLf;
    bool closed_ = false;
    bool dropping_ = false;  // inside a line longer than MaxLine
    std::optional<int> status_;
    std::string pending_;
};

// Why a child that exited with this WaitExit status stopped: "exited with
// status 3", "crashed (signal 6)" (POSIX), "crashed (exception 0xC0000005)"
// (Windows).
std::string ExitReason(int status);

// Whether Start may close the manager's other descriptors for the child with
// one close_range call (Linux 5.11 and later); where that fails, or this is
// false (tests clear it), they are closed one by one. Windows hands a child
// only the handles it names, and reads nothing here.
extern std::atomic<bool> UseCloseRange;

// Splits a command line into words as the system's own programs read one
// (SplitPosixCommand or SplitWindowsCommand). Nothing when a quote is left
// open.
std::optional<std::vector<std::string>> SplitCommand(const std::string& command);
// As a POSIX shell does for a simple command: blanks separate words, 'single'
// and "double" quotes keep blanks, and a backslash takes the next character
// as it is (inside double quotes only before " \ $ `).
std::optional<std::vector<std::string>> SplitPosixCommand(const std::string& command);
// As a Windows program's C runtime does: "double" quotes keep blanks, "" inside
// quotes is a quote, backslashes are plain except before a quote (2n of them
// then make n and the quote counts; 2n+1 make n and a plain quote).
std::optional<std::vector<std::string>> SplitWindowsCommand(const std::string& command);

// A word quoted so that a Windows program's C runtime reads it back whole
// (the inverse of the Windows SplitCommand); as it is when it needs no quotes.
std::string QuoteWindowsArgument(const std::string& word);

// How many processors this process may run on (at least 1), and how much
// memory the system has free for more processes, in bytes (0 when unknown):
// what bounds how many brains a manager starts at once.
int UsableProcessors();
long long AvailableMemory();

// The folder a command's program runs in: the folder of argv[0] when it names
// one (made absolute), else of the first match on PATH; "" when not found.
std::string ProgramFolder(const std::string& program);

}  // namespace manager

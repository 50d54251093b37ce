// A child process with pipes on its standard input and output, as a manager
// runs a brain: start it (fork, exec), write lines, read lines against a
// deadline, end it. POSIX only. The child runs in its own process group so
// that a brain started through a wrapper (a shell, wine) is killed whole.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace board {

using Clock = std::chrono::steady_clock;

class Process {
public:
    Process() = default;
    ~Process();  // kills and reaps a child still running
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // Starts argv (argv[0] searched on PATH). False with a message when the
    // pipes or the fork fail; a command that cannot be executed starts and
    // exits at once with status 127.
    bool Start(const std::vector<std::string>& argv, std::string& error);
    bool Started() const { return pid_ > 0; }

    // Writes the line and CR LF; false once the child's input is gone.
    bool Send(const std::string& line);

    enum class Read { Line, Timeout, Closed, Cancelled };
    // The next whole line (its LF and a CR before it stripped) before the
    // deadline. Cancelled as soon as *cancel turns true.
    Read ReadLine(std::string& line, Clock::time_point deadline,
                  const std::atomic<bool>* cancel = nullptr);

    // Waits up to timeoutMs for the child to exit; its status (128 + signal
    // when a signal ended it), or nothing while it still runs.
    std::optional<int> WaitExit(int timeoutMs);
    // SIGKILL to the child's group, then reaps it.
    void Kill();
    pid_t Pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int toChild_ = -1;
    int fromChild_ = -1;
    bool closed_ = false;
    std::optional<int> status_;
    std::string pending_;
};

// Splits a command line on blanks ("wine /x/pbrain-tarvo.exe").
std::vector<std::string> SplitCommand(const std::string& command);

}  // namespace board

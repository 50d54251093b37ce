// A manager-like client for tests and tools: the real brain as a child process
// of the manager library (manager/process.h), with the tests' timeouts scaled
// for slow hosts: writes command lines, reads reply lines with a timeout,
// closes its input and collects its exit status. POSIX only.
//
//     tarvo::BrainClient brain;                  // CR LF line ends
//     ASSERT_TRUE(brain.Start(tarvo::BrainCommand()));
//     brain.Send("START 15");
//     std::optional<std::string> reply = brain.ReadLine();   // "MESSAGE ...", then "OK"
//     brain.Send("END");
//     EXPECT_EQ(brain.WaitExit(), 0);
//
// The brain's stderr is inherited. Destroying a client kills a brain that is
// still running.
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "manager/process.h"

namespace tarvo {

// Timeouts (milliseconds) for reads and exits. Both are multiplied by the env
// value TARVO_TIMEOUT_SCALE (a positive number, default 1) for slow hosts such
// as wine.
constexpr int DefaultReadTimeoutMs = 10000;
constexpr int DefaultExitTimeoutMs = 10000;
double TimeoutScale();
int ScaledTimeout(int milliseconds);

// The command that starts the brain: the env value TARVO_BRAIN split into
// words as a shell would (quotes keep blanks: "wine '/my games/pbrain.exe'")
// when it is set and not empty, otherwise builtPath alone.
std::vector<std::string> BrainCommandFrom(const char* builtPath);
#ifdef TARVO_BRAIN_PATH
// The brain this build made (TARVO_BRAIN_PATH), unless TARVO_BRAIN says otherwise.
inline std::vector<std::string> BrainCommand() {
    return BrainCommandFrom(TARVO_BRAIN_PATH);
}
#endif

enum class LineEnd { CrLf, Lf };

class BrainClient {
public:
    explicit BrainClient(LineEnd lineEnd = LineEnd::CrLf) : lineEnd_(lineEnd) {}
    ~BrainClient();  // kills and reaps a brain still running
    BrainClient(const BrainClient&) = delete;
    BrainClient& operator=(const BrainClient&) = delete;

    // Starts the command (argv[0] searched on PATH). False when it cannot start.
    bool Start(const std::vector<std::string>& command);

    void SetLineEnd(LineEnd lineEnd) { lineEnd_ = lineEnd; }
    // Writes line and the line end; false once the brain's input is closed or gone.
    bool Send(const std::string& line);
    // Writes bytes exactly as given (no line end added).
    bool SendRaw(const std::string& bytes);

    // The next reply line without its line end (LF, and a CR before it, are
    // stripped), or nothing when no whole line arrives within the timeout or
    // the brain closed its output. The timeout is scaled.
    std::optional<std::string> ReadLine(int timeoutMs = DefaultReadTimeoutMs);
    // Every line until the brain closes its output (it exits), for at most the
    // scaled timeout; a partial last line is returned as well.
    std::vector<std::string> ReadUntilClosed(int timeoutMs = DefaultExitTimeoutMs);
    // The whole lines that have arrived by now, without waiting. Call it between
    // writes of a long session so that the brain never blocks on a full pipe.
    std::vector<std::string> ReadAvailable();
    // True when no byte arrives within the (scaled) time: the brain is silent.
    bool Silent(int milliseconds);

    // Closes the brain's standard input: end of input for the brain.
    void CloseInput();
    // Waits for the brain to exit: its exit status, 128 + the signal when a
    // signal ended it, nothing when it still runs after the scaled timeout.
    std::optional<int> WaitExit(int timeoutMs = DefaultExitTimeoutMs);
    // Kills (SIGKILL) and reaps the brain if it still runs.
    void Kill();

    pid_t Pid() const { return process_ ? process_->Pid() : -1; }

private:
    LineEnd lineEnd_;
    std::unique_ptr<manager::Process> process_;
};

}  // namespace tarvo

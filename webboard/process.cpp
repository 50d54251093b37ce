// Child processes on pipes: fork and exec, poll-based line reading, kill.
#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <thread>

namespace board {
namespace {
constexpr size_t MaxLine = 65536;
}

Process::~Process() {
    Kill();
}

bool Process::Start(const std::vector<std::string>& argv, std::string& error) {
    if (argv.empty()) {
        error = "empty brain command";
        return false;
    }
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    if (pipe2(out, O_CLOEXEC) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        close(in[0]);
        close(in[1]);
        return false;
    }
    // Everything the child needs is built before fork: only async-signal-safe
    // calls run between fork and exec.
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = fork();
    if (pid < 0) {
        error = std::string("fork: ") + std::strerror(errno);
        for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
        return false;
    }
    if (pid == 0) {
        setpgid(0, 0);
        // The board ignores SIGPIPE and blocks its stop signals for a waiting
        // thread; a brain starts with neither.
        signal(SIGPIPE, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        dup2(in[0], 0);
        dup2(out[1], 1);
        // Nothing else of the board's goes along: not its listening socket,
        // not a browser's connection, not another brain's pipes.
        close_range(3, ~0U, 0);
        execvp(args[0], args.data());
        _exit(127);
    }
    setpgid(pid, pid);  // also here, so a kill right after fork finds the group
    close(in[0]);
    close(out[1]);
    fcntl(out[0], F_SETFL, fcntl(out[0], F_GETFL) | O_NONBLOCK);
    pid_ = pid;
    toChild_ = in[1];
    fromChild_ = out[0];
    return true;
}

bool Process::Send(const std::string& line) {
    if (toChild_ < 0) return false;
    std::string bytes = line + "\r\n";
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(toChild_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

Process::Read Process::ReadLine(std::string& line, Clock::time_point deadline,
                                const std::atomic<bool>* cancel) {
    while (true) {
        size_t end = pending_.find('\n');
        if (end != std::string::npos) {
            line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return Read::Line;
        }
        if (pending_.size() > MaxLine) {
            // A brain that writes without line ends: what it wrote so far is its line.
            line = pending_.substr(0, MaxLine);
            pending_.erase(0, MaxLine);
            return Read::Line;
        }
        if (closed_ || fromChild_ < 0) return Read::Closed;
        if (cancel && cancel->load()) return Read::Cancelled;
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return Read::Timeout;
        // Short slices so that a cancel is seen within a few milliseconds.
        pollfd p{fromChild_, POLLIN, 0};
        int ready = poll(&p, 1, static_cast<int>(std::min<long long>(left, 20)));
        if (ready < 0 && errno != EINTR) return Read::Closed;
        if (ready <= 0) continue;
        char buffer[4096];
        ssize_t n = read(fromChild_, buffer, sizeof buffer);
        if (n > 0) {
            pending_.append(buffer, static_cast<size_t>(n));
        } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            closed_ = true;
        }
    }
}

std::optional<int> Process::WaitExit(int timeoutMs) {
    if (status_) return status_;
    if (pid_ <= 0) return std::nullopt;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        int status = 0;
        pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_ || (r < 0 && errno == ECHILD)) {
            status_ = r == pid_ && WIFSIGNALED(status) ? 128 + WTERMSIG(status)
                      : r == pid_                      ? WEXITSTATUS(status)
                                                       : -1;
            return status_;
        }
        if (Clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void Process::Kill() {
    if (pid_ > 0 && !status_) {
        kill(-pid_, SIGKILL);
        kill(pid_, SIGKILL);
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        status_ = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
    }
    if (toChild_ >= 0) close(toChild_);
    if (fromChild_ >= 0) close(fromChild_);
    toChild_ = fromChild_ = -1;
}

std::vector<std::string> SplitCommand(const std::string& command) {
    std::vector<std::string> words;
    std::istringstream in(command);
    std::string word;
    while (in >> word) words.push_back(word);
    return words;
}

}  // namespace board

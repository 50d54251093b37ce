// The manager-like test client: the brain as a child process behind two pipes.
#include "tests/support/brain_client.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace tarvo {

namespace {

int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

double TimeoutScale() {
    const char* text = std::getenv("TARVO_TIMEOUT_SCALE");
    if (!text || !*text) return 1.0;
    char* end = nullptr;
    double scale = std::strtod(text, &end);
    return (end != text && scale > 0) ? scale : 1.0;
}

int ScaledTimeout(int milliseconds) {
    double scaled = milliseconds * TimeoutScale();
    return scaled > 2e9 ? 2000000000 : static_cast<int>(scaled);
}

std::vector<std::string> BrainCommandFrom(const char* builtPath) {
    std::vector<std::string> command;
    const char* text = std::getenv("TARVO_BRAIN");
    if (text && *text) {
        std::string word;
        for (const char* p = text;; ++p) {
            if (*p == ' ' || *p == '\t' || *p == '\0') {
                if (!word.empty()) command.push_back(word);
                word.clear();
                if (*p == '\0') break;
            } else {
                word += *p;
            }
        }
    }
    if (command.empty()) command.push_back(builtPath);
    return command;
}

BrainClient::~BrainClient() {
    Kill();
    if (toBrain_ >= 0) close(toBrain_);
    if (fromBrain_ >= 0) close(fromBrain_);
}

bool BrainClient::Start(const std::vector<std::string>& command) {
    if (pid_ > 0 || command.empty()) return false;
    // A brain that dies while we write must not take the test down with SIGPIPE.
    signal(SIGPIPE, SIG_IGN);
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0) return false;
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        return false;
    }
    // Everything the child needs is prepared before fork: after it, in a
    // threaded test process, the child only calls async-signal-safe functions.
    std::vector<char*> argv;
    for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid < 0) {
        close(in[0]);
        close(in[1]);
        close(out[0]);
        close(out[1]);
        return false;
    }
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    pid_ = pid;
    toBrain_ = in[1];
    fromBrain_ = out[0];
    outputClosed_ = false;
    exitStatus_.reset();
    pending_.clear();
    return true;
}

bool BrainClient::SendRaw(const std::string& bytes) {
    if (toBrain_ < 0) return false;
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(toBrain_, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

bool BrainClient::Send(const std::string& line) {
    return SendRaw(line + (lineEnd_ == LineEnd::CrLf ? "\r\n" : "\n"));
}

int BrainClient::Fill(int timeoutMs) {
    if (outputClosed_ || fromBrain_ < 0) return -1;
    pollfd pfd{fromBrain_, POLLIN, 0};
    int ready;
    do {
        ready = poll(&pfd, 1, timeoutMs < 0 ? 0 : timeoutMs);
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) return 0;
    char buffer[4096];
    ssize_t n;
    do {
        n = read(fromBrain_, buffer, sizeof buffer);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
        outputClosed_ = true;
        return -1;
    }
    pending_.append(buffer, static_cast<size_t>(n));
    return 1;
}

bool BrainClient::TakeLine(std::string& line) {
    size_t end = pending_.find('\n');
    if (end == std::string::npos) return false;
    line = pending_.substr(0, end);
    pending_.erase(0, end + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

std::optional<std::string> BrainClient::ReadLine(int timeoutMs) {
    int64_t deadline = NowMs() + ScaledTimeout(timeoutMs);
    std::string line;
    for (;;) {
        if (TakeLine(line)) return line;
        int64_t left = deadline - NowMs();
        if (left <= 0) return std::nullopt;
        if (Fill(static_cast<int>(left)) < 0) return std::nullopt;
    }
}

std::vector<std::string> BrainClient::ReadUntilClosed(int timeoutMs) {
    int64_t deadline = NowMs() + ScaledTimeout(timeoutMs);
    std::vector<std::string> lines;
    std::string line;
    for (;;) {
        while (TakeLine(line)) lines.push_back(line);
        int64_t left = deadline - NowMs();
        if (left <= 0 || Fill(static_cast<int>(left)) < 0) break;
    }
    while (TakeLine(line)) lines.push_back(line);
    if (outputClosed_ && !pending_.empty()) {
        lines.push_back(pending_);
        pending_.clear();
    }
    return lines;
}

std::vector<std::string> BrainClient::ReadAvailable() {
    while (Fill(0) == 1) {
    }
    std::vector<std::string> lines;
    std::string line;
    while (TakeLine(line)) lines.push_back(line);
    return lines;
}

bool BrainClient::Silent(int milliseconds) {
    if (!pending_.empty()) return false;
    return Fill(ScaledTimeout(milliseconds)) != 1;
}

void BrainClient::CloseInput() {
    if (toBrain_ >= 0) close(toBrain_);
    toBrain_ = -1;
}

std::optional<int> BrainClient::WaitExit(int timeoutMs) {
    if (exitStatus_) return exitStatus_;
    if (pid_ <= 0) return std::nullopt;
    int64_t deadline = NowMs() + ScaledTimeout(timeoutMs);
    for (;;) {
        int status = 0;
        pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            pid_ = -1;
            exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return exitStatus_;
        }
        if (done < 0 && errno != EINTR) return std::nullopt;
        if (NowMs() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void BrainClient::Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
}

}  // namespace tarvo

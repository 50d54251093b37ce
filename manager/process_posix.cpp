// The process layer on POSIX: fork and exec, a process group per child, poll.
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "manager/process.h"

namespace manager {
namespace {

std::string WhyNot(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
            return "not found";
        case EACCES:
        case EPERM:
            return "permission denied";
        case ENOEXEC:
            return "not an executable";
        default:
            return std::strerror(error);
    }
}

void CloseAll(std::initializer_list<int> fds) {
    for (int fd : fds)
        if (fd >= 0) close(fd);
}

}  // namespace

std::atomic<bool> UseCloseRange{true};

Process::~Process() {
    Kill();
}

std::string Process::Start(const std::vector<std::string>& argv, bool withErrors) {
    if (argv.empty()) return "empty brain command";
    if (started_) return "already started";
    signal(SIGPIPE, SIG_IGN);
    // in and out are the child's standard input and output; failed carries
    // exec's errno back, and closes unwritten when exec succeeds.
    int in[2] = {-1, -1}, out[2] = {-1, -1}, failed[2] = {-1, -1};
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(failed, O_CLOEXEC) != 0) {
        const std::string error = std::string("pipe: ") + std::strerror(errno);
        CloseAll({in[0], in[1], out[0], out[1], failed[0], failed[1]});
        return error;
    }
    // Everything the child needs is built before fork: only async-signal-safe
    // calls run between fork and exec.
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    rlimit files{};
    const int maxFd = getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY
                          ? static_cast<int>(std::min<rlim_t>(files.rlim_cur, 1 << 20))
                          : 1 << 16;
    const bool closeRange = UseCloseRange;
    // The program by an absolute path when it names a folder: the child
    // changes to its folder before exec.
    const std::string folder = ProgramFolder(argv[0]);
    const std::string program = argv[0].find('/') != std::string::npos && !folder.empty()
                                    ? folder + "/" + argv[0].substr(argv[0].rfind('/') + 1)
                                    : argv[0];
    pid_t pid = fork();
    if (pid < 0) {
        const std::string error = std::string("fork: ") + std::strerror(errno);
        CloseAll({in[0], in[1], out[0], out[1], failed[0], failed[1]});
        return error;
    }
    if (pid == 0) {
        setpgid(0, 0);
        // A manager ignores SIGPIPE and may block its stop signals for a
        // waiting thread; a brain starts with neither.
        signal(SIGPIPE, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        dup2(in[0], 0);
        dup2(out[1], 1);
        if (withErrors) dup2(out[1], 2);
        // A folder left unknown (argv[0] not on PATH) fails below as not found.
        if (!folder.empty()) (void)!chdir(folder.c_str());
        // Nothing else of the manager's goes along: not a listening socket,
        // not another brain's pipes. close_range with this flag needs Linux
        // 5.11; before it, each descriptor is marked on its own.
        if (!closeRange || close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0)
            for (int fd = 3; fd < maxFd; ++fd) fcntl(fd, F_SETFD, FD_CLOEXEC);
        execvp(program.c_str(), args.data());
        const int error = errno;
        (void)!write(failed[1], &error, sizeof error);
        _exit(127);
    }
    setpgid(pid, pid);  // also here, so a kill right after fork finds the group
    CloseAll({in[0], out[1], failed[1]});
    int error = 0;
    ssize_t n;
    do {
        n = read(failed[0], &error, sizeof error);
    } while (n < 0 && errno == EINTR);
    close(failed[0]);
    if (n == static_cast<ssize_t>(sizeof error)) {
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        CloseAll({in[1], out[0]});
        return "cannot run " + argv[0] + ": " + WhyNot(error);
    }
    fcntl(out[0], F_SETFL, fcntl(out[0], F_GETFL) | O_NONBLOCK);
    pid_ = pid;
    started_ = true;
    toChild_ = in[1];
    fromChild_ = out[0];
    return "";
}

bool Process::SendRaw(const std::string& bytes) {
    if (toChild_ < 0) return false;
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(toChild_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

void Process::CloseInput() {
    if (toChild_ >= 0) close(toChild_);
    toChild_ = -1;
}

bool Process::Fill(int waitMs) {
    if (closed_ || fromChild_ < 0) return false;
    pollfd p{fromChild_, POLLIN, 0};
    const int ready = poll(&p, 1, std::max(waitMs, 0));
    if (ready < 0 && errno != EINTR) closed_ = true;
    if (ready <= 0) return !closed_;
    char buffer[4096];
    const ssize_t n = read(fromChild_, buffer, sizeof buffer);
    if (n > 0)
        Keep(buffer, static_cast<size_t>(n));
    else if (n == 0 || (errno != EAGAIN && errno != EINTR))
        closed_ = true;
    return !closed_;
}

void Process::Reap() {
    // The child is a zombie (or about to be one) and keeps its group's id taken
    // until reaped: the group can be killed without hitting anyone else.
    const pid_t pid = static_cast<pid_t>(pid_);
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
    int status = 0;
    pid_t r;
    do {
        r = waitpid(pid, &status, 0);
    } while (r < 0 && errno == EINTR);
    status_ = r != pid ? -1 : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

std::optional<int> Process::WaitExit(int timeoutMs) {
    if (status_) return status_;
    if (!started_) return std::nullopt;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        siginfo_t info{};
        const int r = waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT);
        if ((r == 0 && info.si_pid == static_cast<pid_t>(pid_)) || (r < 0 && errno != EINTR)) {
            Reap();
            return status_;
        }
        if (Clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void Process::Kill() {
    if (started_ && !status_) Reap();
    ClosePipes();
}

void Process::ClosePipes() {
    CloseAll({toChild_, fromChild_});
    toChild_ = fromChild_ = -1;
    closed_ = true;
}

std::string ExitReason(int status) {
    return status >= 128 ? "crashed (signal " + std::to_string(status - 128) + ")"
                         : "exited with status " + std::to_string(status);
}

int UsableProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    const int n = sched_getaffinity(0, sizeof set, &set) == 0
                      ? CPU_COUNT(&set)
                      : static_cast<int>(std::thread::hardware_concurrency());
    return std::max(n, 1);
}

long long AvailableMemory() {
    std::ifstream meminfo("/proc/meminfo");
    for (std::string key; meminfo >> key;) {
        long long kb = 0;
        meminfo >> kb;
        if (key == "MemAvailable:") return kb * 1024;
        meminfo.ignore(64, '\n');
    }
    const long pages = sysconf(_SC_AVPHYS_PAGES), page = sysconf(_SC_PAGESIZE);
    return pages > 0 && page > 0 ? static_cast<long long>(pages) * page : 0;
}

}  // namespace manager

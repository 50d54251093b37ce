// What the tests that run the scripted fake brain (fake_brain.cpp) share: its
// command, a scratch file for its log or a pid, and whether a process is gone.
#pragma once

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/types.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace manager::fake {

using Clock = std::chrono::steady_clock;

inline std::vector<std::string> Fake(std::vector<std::string> args) {
    args.insert(args.begin(), TARVO_FAKE_BRAIN_PATH);
    return args;
}

// A fresh name in the temporary folder.
inline std::filesystem::path TempName(const std::string& prefix) {
    static std::atomic<int> serial{0};
    return std::filesystem::temp_directory_path() /
           (prefix + std::to_string(Clock::now().time_since_epoch().count() % 1000000007) + "-" +
            std::to_string(serial++));
}

// A scratch file (the fake brain's log), removed at the end of the test.
struct Log {
    std::string path;
    Log() {
#ifdef _WIN32
        path = TempName("tarvo-fake-").string();
        std::ofstream{path};
#else
        char name[] = "/tmp/tarvo-fake-XXXXXX";
        int fd = mkstemp(name);
        if (fd >= 0) close(fd);
        path = name;
#endif
    }
    ~Log() {
        std::remove(path.c_str());
    }
    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;
    std::vector<std::string> Lines() const {
        std::ifstream in(path);
        std::vector<std::string> lines;
        std::string line;
        while (std::getline(in, line)) lines.push_back(line);
        return lines;
    }
    size_t Count(const std::string& prefix) const {
        size_t n = 0;
        for (const std::string& l : Lines()) n += l.rfind(prefix, 0) == 0;
        return n;
    }
};

// Dead or a zombie: nothing of it runs any more.
#ifdef _WIN32
using pid_t = long;
inline bool Gone(pid_t pid) {
    HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (!h) return true;
    const bool gone = WaitForSingleObject(h, 0) == WAIT_OBJECT_0;
    CloseHandle(h);
    return gone;
}
#else
using pid_t = ::pid_t;
inline bool Gone(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t paren = text.rfind(')');
    return text.empty() || (paren != std::string::npos && text.substr(paren + 2, 1) == "Z");
}
#endif

// Gone within three seconds.
inline bool GoneSoon(pid_t pid) {
    for (int i = 0; i < 300 && !Gone(pid); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return Gone(pid);
}

// The pid a fake brain's child wrote to path, once it is not other; 0 when
// none came within three seconds.
inline pid_t ReadPid(const std::string& path, pid_t other = 0) {
    for (int i = 0; i < 300; ++i) {
        pid_t pid = 0;
        std::ifstream(path) >> pid;
        if (pid > 0 && pid != other) return pid;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
}

}  // namespace manager::fake

// A scripted brain for the board's tests. It speaks the protocol well enough
// for a manager (START, RESTART, INFO, BEGIN, TURN, BOARD ... DONE, TAKEBACK,
// END) and plays the first free cell in row order, unless told to misbehave on
// its Nth move request (1-based):
//   --slow N MS       wait MS before the Nth move
//   --crash N         exit with status 3 instead of the Nth move
//   --abort N         die on SIGABRT instead of the Nth move
//   --garbage N       write "bogus reply" instead of the Nth move
//   --illegal N       play an occupied cell (off the board when none is taken)
//   --refuse-takeback answer TAKEBACK with ERROR
//   --refuse-start    answer START with ERROR
//   --mute-start      answer START with nothing
//   --refuse-restart  answer RESTART with ERROR
//   --noise           MESSAGE, DEBUG, ERROR and UNKNOWN lines before each move
//   --long N BYTES    a MESSAGE line of BYTES bytes before the Nth move
//   --no-about        no answer to ABOUT
//   --child FILE      leave a child in its process group that sleeps 30 s
//                     (its pid written to FILE) and exits on nothing else
//   --latin1          status lines and the garbage reply in Latin-1, not UTF-8
//   --log FILE        append every line received to FILE
//   --fds FILE        write the descriptors it started with to FILE (POSIX)
//   --handle N FILE   write to FILE the path of the file its handle N names,
//                     or nothing when N is no handle of a file (Windows)
//   --cwd FILE        write its working directory to FILE
//   --args FILE       write its arguments, one a line, to FILE
// Every move is preceded by a status line "MESSAGE 5 | 3 | 12ms | 2.0 | 100 | 4 | S"
// with S the number of stones on the board.
#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace {

int size = 15;
std::vector<int> cells(20 * 20, 0);  // 0 free, 1 own, 2 opponent
int requests = 0;
int slowAt = 0, slowMs = 0, crashAt = 0, abortAt = 0, garbageAt = 0, illegalAt = 0;
int longAt = 0;
long longBytes = 0;
bool refuseTakeback = false, refuseStart = false, muteStart = false, refuseRestart = false,
     noise = false, noAbout = false, latin1 = false;
std::ofstream logFile;

void Say(const std::string& line) {
    std::cout << line << "\n" << std::flush;
}

bool Pair(const std::string& text, int& x, int& y) {
    return std::sscanf(text.c_str(), "%d,%d", &x, &y) == 2 && x >= 0 && y >= 0 && x < size &&
           y < size;
}

void Clear() {
    std::fill(cells.begin(), cells.end(), 0);
}

void Move() {
    ++requests;
    if (noise) {
        Say("MESSAGE thinking hard");
        Say("DEBUG some detail");
        Say("ERROR nothing serious");
        Say("UNKNOWN something");
    }
    if (requests == longAt) {
        // Written in pieces, as a brain's long line reaches the pipe anyway.
        const std::string piece(65536, 'x');
        std::cout << "MESSAGE ";
        for (long left = longBytes - 8; left > 0; left -= static_cast<long>(piece.size()))
            std::cout.write(piece.data(), std::min<long>(left, static_cast<long>(piece.size())));
        std::cout << "\n" << std::flush;
    }
    if (requests == slowAt) std::this_thread::sleep_for(std::chrono::milliseconds(slowMs));
    if (requests == crashAt) std::exit(3);
    if (requests == abortAt) std::abort();
    if (requests == garbageAt) {
        Say(latin1 ? "bogus r\xe9ply" : "bogus reply");
        return;
    }
    int stones = 0, taken = -1, free = -1;
    for (int i = 0; i < size * size; ++i) {
        if (cells[i] != 0) {
            ++stones;
            if (taken < 0) taken = i;
        } else if (free < 0) {
            free = i;
        }
    }
    Say(std::string("MESSAGE 5 | 3 | 12ms | ") + (latin1 ? "2.0 \xe9t\xe9" : "2.0") +
        " | 100 | 4 | " + std::to_string(stones));
    if (requests == illegalAt) {
        Say(taken >= 0 ? std::to_string(taken % size) + "," + std::to_string(taken / size)
                       : std::to_string(size) + "," + std::to_string(size));
        return;
    }
    if (free < 0) {
        Say("ERROR no free cell");
        return;
    }
    cells[free] = 1;
    Say(std::to_string(free % size) + "," + std::to_string(free / size));
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&] { return i + 1 < argc ? std::atoi(argv[++i]) : 0; };
        if (a == "--slow") {
            slowAt = next();
            slowMs = next();
        } else if (a == "--crash") {
            crashAt = next();
        } else if (a == "--abort") {
            abortAt = next();
        } else if (a == "--garbage") {
            garbageAt = next();
        } else if (a == "--illegal") {
            illegalAt = next();
        } else if (a == "--long") {
            longAt = next();
            longBytes = next();
        } else if (a == "--no-about") {
            noAbout = true;
        } else if (a == "--child" && i + 1 < argc) {
            const char* file = argv[++i];
#ifdef _WIN32
            // Itself again, as --sleeper, with none of its handles.
            char self[MAX_PATH];
            GetModuleFileNameA(nullptr, self, MAX_PATH);
            std::string line = std::string("\"") + self + "\" --sleeper \"" + file + "\"";
            STARTUPINFOA startup{};
            startup.cb = sizeof startup;
            PROCESS_INFORMATION info{};
            if (CreateProcessA(self, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &info)) {
                CloseHandle(info.hThread);
                CloseHandle(info.hProcess);
            }
        } else if (a == "--sleeper" && i + 1 < argc) {
            std::ofstream(argv[++i]) << GetCurrentProcessId() << "\n";
            Sleep(30000);
            return 0;
#else
            if (fork() == 0) {
                close(0);
                close(1);
                std::ofstream(file) << getpid() << "\n";
                sleep(30);
                _exit(0);
            }
#endif
        } else if (a == "--refuse-takeback") {
            refuseTakeback = true;
        } else if (a == "--refuse-restart") {
            refuseRestart = true;
        } else if (a == "--refuse-start") {
            refuseStart = true;
        } else if (a == "--mute-start") {
            muteStart = true;
        } else if (a == "--noise") {
            noise = true;
        } else if (a == "--latin1") {
            latin1 = true;
        } else if (a == "--fds" && i + 1 < argc) {
            std::string open;
#ifndef _WIN32
            if (DIR* dir = opendir("/proc/self/fd")) {
                while (dirent* e = readdir(dir))
                    if (e->d_name[0] != '.' && std::atoi(e->d_name) != dirfd(dir))
                        open += std::string(e->d_name) + " ";
                closedir(dir);
            }
#endif
            std::ofstream(argv[++i]) << open;
        } else if (a == "--handle" && i + 2 < argc) {
            const long long value = std::atoll(argv[++i]);
            std::string name;
#ifdef _WIN32
            char path[MAX_PATH] = {};
            const HANDLE h = reinterpret_cast<HANDLE>(static_cast<intptr_t>(value));
            if (GetFinalPathNameByHandleA(h, path, MAX_PATH, 0) > 0) name = path;
#else
            (void)value;
#endif
            std::ofstream(argv[++i]) << name;
        } else if (a == "--cwd" && i + 1 < argc) {
            std::ofstream(argv[++i]) << std::filesystem::current_path().string();
        } else if (a == "--args" && i + 1 < argc) {
            std::ofstream out(argv[++i]);
            for (int k = 1; k < argc; ++k) out << argv[k] << "\n";
        } else if (a == "--log" && i + 1 < argc) {
            logFile.open(argv[++i], std::ios::app);
        }
    }
    std::string line;
    bool inBoard = false;
    while (std::getline(std::cin, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (logFile) logFile << line << "\n" << std::flush;
        int x, y, who;
        if (inBoard) {
            if (line == "DONE") {
                inBoard = false;
                Move();
            } else if (std::sscanf(line.c_str(), "%d,%d,%d", &x, &y, &who) == 3 &&
                       Pair(line, x, y)) {
                cells[y * size + x] = who == 1 ? 1 : 2;
            }
            continue;
        }
        if (line.rfind("START ", 0) == 0) {
            if (refuseStart) Say("ERROR not today");
            if (refuseStart || muteStart) continue;
            size = std::atoi(line.c_str() + 6);
            if (size < 1 || size > 20) size = 20;
            Clear();
            Say("OK");
        } else if (line == "RESTART") {
            Clear();
            Say(refuseRestart ? "ERROR no restart" : "OK");
        } else if (line.rfind("INFO", 0) == 0) {
        } else if (line == "BEGIN") {
            Move();
        } else if (line.rfind("TURN ", 0) == 0 && Pair(line.substr(5), x, y)) {
            cells[y * size + x] = 2;
            Move();
        } else if (line == "BOARD") {
            Clear();
            inBoard = true;
        } else if (line.rfind("TAKEBACK ", 0) == 0 && Pair(line.substr(9), x, y)) {
            if (refuseTakeback) {
                Say("ERROR takeback is not supported");
            } else {
                cells[y * size + x] = 0;
                Say("OK");
            }
        } else if (line == "END") {
            return 0;
        } else if (line == "ABOUT") {
            if (!noAbout) Say("name=\"fake\", version=\"1\"");
        } else {
            Say("UNKNOWN " + line);
        }
    }
    return 0;
}

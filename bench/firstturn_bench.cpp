// First-turn benchmark: fresh brain processes driven through pipes as a
// manager drives them (START 15, INFO timeout_turn, TURN 7,7 right after the
// OK), for what no in-process benchmark sees: the time a new process takes to
// answer START, its resident memory, and how its first searched turn compares
// with its second. With --at-once N the N processes start together and only
// their first turns are timed, against the budget.
//
//   tarvo_bench firstturn [--runs N] [--timeout MS] [--brain PATH]   (20, 1000)
//   tarvo_bench firstturn --at-once N [--timeout MS] [--brain PATH]  (200)
//
// The first turn's status line counts the 200 ms credit of the first table
// build in its time; "search n/ms" takes it out again.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench.h"

#if defined(__linux__)
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

// Each session spawns a brain, talks to it line by line over two pipes, samples its memory from
// /proc while it still lives, and stops it. Sequential runs sessions one after another, so each
// brain has ended before the next starts, and summarises two turns. AtOnce gives each session a
// thread of its own and counts late first turns. BenchFirstTurn parses the options, ignores
// SIGPIPE before any session starts, and picks the mode. The sessions share no mutable state,
// which lets AtOnce run them without locks.
extern char** environ;
#endif

namespace tarvo::bench {

#if defined(__linux__)

namespace {

// A steady clock, so wall-clock adjustments can't bend a measurement. Only differences and
// deadlines on this same scale mean anything.
double NowMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// One brain process behind two pipes.
struct Brain {
    // -1 means no process, and Stop then returns at once.
    pid_t pid = -1;
    // Both descriptors are set only when Spawn succeeds; Stop closes them.
    int toBrain = -1;
    int fromBrain = -1;
    // Bytes read past the last returned line. One read can bring a status line and the move
    // together, so the rest must survive until the next ReadLine.
    std::string pending;
};

// Starts path with its standard input and output on the pipes; standard error and the environment
// are inherited. On failure every pipe end opened here is closed again, so the caller has nothing
// to stop.
bool Spawn(Brain& brain, const char* path) {
    int in[2], out[2];
    // Close-on-exec keeps these ends out of brains that other AtOnce threads spawn at the same
    // moment. A stray copy of a write end would keep a pipe open after its owner closed it, hiding
    // the end of input or output.
    if (pipe2(in, O_CLOEXEC) != 0) return false;
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicates at 0 and 1 don't carry the close-on-exec flag, so they are what the brain
    // keeps.
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    char* argv[] = {const_cast<char*>(path), nullptr};
    const int failed = posix_spawn(&brain.pid, path, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops the brain's ends. If it held on to out[1], ReadLine would not see end of
    // output when the brain exits, but wait out its whole deadline.
    close(in[0]);
    close(out[1]);
    if (failed) {
        close(in[1]);
        close(out[0]);
        return false;
    }
    brain.toBrain = in[1];
    brain.fromBrain = out[0];
    return true;
}

// Loops because write may take only part of the bytes. A failed write is not reported here; the
// caller notices when the following ReadLine returns false.
void Send(Brain& brain, const char* line) {
    std::string bytes = std::string(line) + "\n";
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(brain.toBrain, bytes.data() + done, bytes.size() - done);
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

// The next line, waiting until deadline (NowMs scale); false on time-out or end of output.
bool ReadLine(Brain& brain, std::string& line, double deadline) {
    for (;;) {
        // Buffered lines are served before the deadline is looked at, so a line that has already
        // been read is returned even when time is up.
        const size_t end = brain.pending.find('\n');
        if (end != std::string::npos) {
            line = brain.pending.substr(0, end);
            brain.pending.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return true;
        }
        const double left = deadline - NowMs();
        if (left <= 0) return false;
        pollfd pfd{brain.fromBrain, POLLIN, 0};
        // The cast cuts off the fraction and the + 1 rounds up: with 0.4 ms left, poll waits 1 ms
        // instead of spinning on a zero timeout. A timeout or an interrupted poll goes round
        // again, and the deadline check above decides.
        if (poll(&pfd, 1, static_cast<int>(left) + 1) <= 0) continue;
        char buffer[4096];
        const ssize_t n = read(brain.fromBrain, buffer, sizeof buffer);
        // End of output or an error; an unfinished last line stays in pending and is not returned.
        if (n <= 0) return false;
        brain.pending.append(buffer, static_cast<size_t>(n));
    }
}

// Ends the process: END, then a kill after two seconds.
void Stop(Brain& brain) {
    if (brain.pid <= 0) return;
    Send(brain, "END");
    close(brain.toBrain);
    int status = 0;
    // Up to 200 polls 10 ms apart make the two seconds. The loop also ends as soon as waitpid
    // reaps the process.
    for (int i = 0; i < 200 && waitpid(brain.pid, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // 0 means still running. If the loop has already reaped the process, waitpid returns -1 here
    // and no kill is sent.
    if (waitpid(brain.pid, &status, WNOHANG) == 0) {
        kill(brain.pid, SIGKILL);
        // Blocks until the killed process is reaped, so no zombie is left behind.
        waitpid(brain.pid, &status, 0);
    }
    close(brain.fromBrain);
    brain.pid = -1;
}

// A "Name: N kB" field of a /proc file of the process, -1 when missing.
long ProcKb(pid_t pid, const char* file, const char* field) {
    char path[64], format[64];
    std::snprintf(path, sizeof path, "/proc/%d/%s", static_cast<int>(pid), file);
    // The doubled percent sign leaves "VmRSS: %ld" for the sscanf below, where the blank matches
    // any run of spaces or tabs. A line that doesn't match leaves kb at -1.
    std::snprintf(format, sizeof format, "%s: %%ld", field);
    FILE* f = std::fopen(path, "r");
    if (!f) return -1;
    char line[256];
    long kb = -1;
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, format, &kb) == 1) break;
    std::fclose(f);
    return kb;
}

// One searched turn as the manager saw it.
struct TurnResult {
    bool ok = false;
    // Taken from the status line; they stay 0 when the brain sends none before its move.
    int deepest = 0, depth = 0, ms = 0;
    long nodesPerMs = 0;
    double answerMs = 0;  // from sending TURN to reading the move
    int x = -1, y = -1;
};

// Reads until a line parses as a move, skipping lines of other kinds. limitMs covers the whole
// turn, not each line; when it runs out or the output ends, ok stays false.
TurnResult PlayTurn(Brain& brain, const char* turn, double limitMs) {
    TurnResult r;
    const double sent = NowMs();
    Send(brain, turn);
    std::string line;
    while (ReadLine(brain, line, sent + limitMs)) {
        double moves = 0;
        // All five fields must parse, as in "MESSAGE 9 | 7 | 812ms | 45000 | 55". A later status
        // line overwrites an earlier one, so the last before the move counts. The fourth field is
        // read only to reach the fifth.
        if (std::sscanf(line.c_str(), "MESSAGE %d | %d | %dms | %lf | %ld", &r.deepest, &r.depth,
                        &r.ms, &moves, &r.nodesPerMs) == 5)
            continue;
        if (std::sscanf(line.c_str(), "%d,%d", &r.x, &r.y) == 2) {
            r.answerMs = NowMs() - sent;
            r.ok = true;
            break;
        }
    }
    return r;
}

// Nodes per ms of the search itself: the first turn's time holds the 200 ms credit.
long SearchSpeed(const TurnResult& t, int creditMs) {
    // Turns the reported speed back into nodes, then divides by the time without the credit. With
    // 400 n/ms, 999 ms and a credit of 200: 400 * 1000 = 400000 nodes over 799 + 1 ms gives 500.
    // The + 1 also keeps the divisor above zero when the turn took no longer than the credit.
    const double nodes = static_cast<double>(t.nodesPerMs) * (t.ms + 1);
    const int searchMs = std::max(0, t.ms - creditMs);
    return static_cast<long>(nodes / (searchMs + 1));
}

// ok is set only when every requested turn was answered; the callers leave the other sessions out
// of their figures.
struct Session {
    bool ok = false;
    double startMs = 0;                                       // from spawning to reading START's OK
    long residentAtOk = 0, residentAtEnd = 0, hugeAtEnd = 0;  // kB
    TurnResult first, second;
};

// Plays one whole game start against a fresh process. Once Spawn has succeeded, every path reaches
// Stop, including the one where OK never came.
Session RunSession(const char* path, int timeoutTurn, bool secondTurn) {
    Session s;
    Brain brain;
    // Taken before Spawn, so startMs includes creating the process.
    const double t0 = NowMs();
    if (!Spawn(brain, path)) return s;
    Send(brain, "START 15");
    std::string line;
    bool ok = false;
    while (!ok && ReadLine(brain, line, t0 + 5000)) ok = line == "OK";
    if (ok) {
        s.startMs = NowMs() - t0;
        s.residentAtOk = ProcKb(brain.pid, "status", "VmRSS");
        char info[64];
        std::snprintf(info, sizeof info, "INFO timeout_turn %d", timeoutTurn);
        Send(brain, info);
        // Five seconds beyond the budget, so that an overrun is still measured, and AtOnce can
        // count it as late instead of failed.
        const double limit = timeoutTurn + 5000;
        s.first = PlayTurn(brain, "TURN 7,7", limit);
        if (s.first.ok && secondTurn) {
            // The opponent's next stone: the first free cell of a few near the centre.
            const int cells[][2] = {{8, 8}, {6, 6}, {8, 6}, {6, 8}};
            for (const auto& c : cells) {
                // 7,7 is already taken by the first stone, so only the brain's reply can collide:
                // if it played 8,8, the next turn is 6,6.
                if (c[0] == s.first.x && c[1] == s.first.y) continue;
                char turn[32];
                std::snprintf(turn, sizeof turn, "TURN %d,%d", c[0], c[1]);
                s.second = PlayTurn(brain, turn, limit);
                break;
            }
        }
        // Must come before Stop: the memory fields can't be read once the process has ended.
        s.residentAtEnd = ProcKb(brain.pid, "status", "VmRSS");
        s.hugeAtEnd = ProcKb(brain.pid, "smaps_rollup", "AnonHugePages");
        s.ok = s.first.ok && (!secondTurn || s.second.ok);
    }
    Stop(brain);
    return s;
}

// Takes the values by copy, so sorting leaves the caller's order alone. format must fit T: "%.1f"
// for double, "%ld" for long, "%d" for int. An even count gives the upper median, so 20 values
// yield the eleventh smallest. With no values nothing is printed.
template <typename T>
void PrintRange(const char* what, std::vector<T> values, const char* format) {
    if (values.empty()) return;
    std::sort(values.begin(), values.end());
    const T median = values[values.size() / 2];
    std::printf("  %-28s median ", what);
    std::printf(format, median);
    std::printf("  range ");
    std::printf(format, values.front());
    std::printf(" .. ");
    std::printf(format, values.back());
    std::printf("\n");
}

// Puts the machine's load beside the timings, since other work on the processors slows them;
// prints nothing if the file can't be read.
void PrintLoad() {
    FILE* f = std::fopen("/proc/loadavg", "r");
    if (!f) return;
    double one = 0, five = 0;
    if (std::fscanf(f, "%lf %lf", &one, &five) == 2)
        std::printf("load average %.1f (1 min) %.1f (5 min) on %u processors\n", one, five,
                    std::thread::hardware_concurrency());
    std::fclose(f);
}

// Failed runs get a row of their own but enter no summary, and a single one makes the result 1.
int Sequential(const char* path, int runs, int timeoutTurn) {
    std::printf("%d fresh processes in turn, timeout_turn %d: TURN 7,7, then a second turn\n", runs,
                timeoutTurn);
    PrintLoad();
    std::printf(
        "run  START ms  RSS kB | first: depth   ms  n/ms  search n/ms  answer ms |"
        " second: depth   ms  n/ms  answer ms | RSS kB  huge kB\n");
    std::vector<double> start, firstAnswer, secondAnswer;
    std::vector<long> residentAtOk, residentAtEnd, hugeAtEnd, firstSpeed, firstSearchSpeed,
        secondSpeed;
    std::vector<int> firstDepth, secondDepth;
    int failed = 0;
    for (int i = 0; i < runs; ++i) {
        const Session s = RunSession(path, timeoutTurn, true);
        if (!s.ok) {
            std::printf("%3d  no answer\n", i + 1);
            ++failed;
            continue;
        }
        // Only the first turn carries the table-build credit, so the second turn's speed is shown
        // as reported.
        const long searchSpeed = SearchSpeed(s.first, 200);
        std::printf(
            "%3d  %8.1f  %6ld |      %2d/%-2d %4d %5ld  %11ld  %9.1f |       %2d/%-2d %4d "
            "%5ld  %9.1f | %6ld  %7ld\n",
            i + 1, s.startMs, s.residentAtOk, s.first.deepest, s.first.depth, s.first.ms,
            s.first.nodesPerMs, searchSpeed, s.first.answerMs, s.second.deepest, s.second.depth,
            s.second.ms, s.second.nodesPerMs, s.second.answerMs, s.residentAtEnd, s.hugeAtEnd);
        start.push_back(s.startMs);
        residentAtOk.push_back(s.residentAtOk);
        residentAtEnd.push_back(s.residentAtEnd);
        hugeAtEnd.push_back(s.hugeAtEnd);
        firstDepth.push_back(s.first.depth);
        firstSpeed.push_back(s.first.nodesPerMs);
        firstSearchSpeed.push_back(searchSpeed);
        firstAnswer.push_back(s.first.answerMs);
        secondDepth.push_back(s.second.depth);
        secondSpeed.push_back(s.second.nodesPerMs);
        secondAnswer.push_back(s.second.answerMs);
    }
    PrintRange("START answered, ms", start, "%.1f");
    PrintRange("resident at OK, kB", residentAtOk, "%ld");
    PrintRange("resident at the end, kB", residentAtEnd, "%ld");
    PrintRange("of it in huge pages, kB", hugeAtEnd, "%ld");
    PrintRange("first turn depth", firstDepth, "%d");
    PrintRange("first turn nodes/ms", firstSpeed, "%ld");
    PrintRange("first turn search nodes/ms", firstSearchSpeed, "%ld");
    PrintRange("first turn answer, ms", firstAnswer, "%.1f");
    PrintRange("second turn depth", secondDepth, "%d");
    PrintRange("second turn nodes/ms", secondSpeed, "%ld");
    PrintRange("second turn answer, ms", secondAnswer, "%.1f");
    if (failed) std::printf("%d processes gave no answer\n", failed);
    return failed ? 1 : 0;
}

int AtOnce(const char* path, int count, int timeoutTurn) {
    std::printf("%d processes started at once, timeout_turn %d: the first turn, TURN 7,7\n", count,
                timeoutTurn);
    PrintLoad();
    // Sized before any thread starts: each thread writes only its own element, and the vector must
    // not reallocate under them.
    std::vector<Session> sessions(count);
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i)
        threads.emplace_back(
            [&, i] { sessions[i] = RunSession(path, timeoutTurn, /*secondTurn=*/false); });
    // The threads hold references to sessions, path and timeoutTurn, so they must all finish
    // before the results are read or this function returns.
    for (std::thread& t : threads) t.join();
    std::vector<double> start, answer;
    std::vector<int> depth;
    std::vector<long> huge;
    int late = 0, failed = 0;
    for (const Session& s : sessions) {
        if (!s.ok) {
            ++failed;
            continue;
        }
        start.push_back(s.startMs);
        huge.push_back(s.hugeAtEnd);
        answer.push_back(s.first.answerMs);
        depth.push_back(s.first.depth);
        // Judged by the time seen from outside, pipes and scheduling included, not by the brain's
        // own ms figure. Late answers are only reported; they don't change the return value.
        if (s.first.answerMs > timeoutTurn) ++late;
    }
    PrintRange("START answered, ms", start, "%.1f");
    PrintRange("first turn depth", depth, "%d");
    PrintRange("first turn answer, ms", answer, "%.1f");
    PrintRange("in huge pages after it, kB", huge, "%ld");
    std::printf("late (over %d ms): %d of %zu\n", timeoutTurn, late, answer.size());
    if (failed) std::printf("%d processes gave no answer\n", failed);
    return failed ? 1 : 0;
}

}  // namespace

// Returns 2 for a usage error, otherwise the chosen mode's result: 0 when every process answered,
// 1 when one did not.
int BenchFirstTurn(int argc, char** argv) {
    const char* path = TARVO_BRAIN_PATH;
    // -1 marks a timeout that was not given, because the default depends on the mode, which is
    // known only after parsing.
    int runs = 20, atOnce = 0, timeoutTurn = -1;
    for (int i = 0; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--brain"))
            path = argv[i + 1];
        else if (!std::strcmp(argv[i], "--runs"))
            runs = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--at-once"))
            atOnce = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--timeout"))
            timeoutTurn = std::atoi(argv[i + 1]);
        else
            break;
    }
    if (argc % 2 != 0 || runs < 1 || runs > 1000 || atOnce < 0 || atOnce > 100) {
        std::fprintf(stderr,
                     "usage: tarvo_bench firstturn [--runs N] [--at-once N] [--timeout MS] "
                     "[--brain PATH]\n");
        return 2;
    }
    // Writing to a brain that has already exited would otherwise kill the benchmark with SIGPIPE.
    // Ignored, the write fails and Send returns.
    signal(SIGPIPE, SIG_IGN);
    // A nonzero --at-once selects this mode, and --runs then has no effect.
    if (atOnce > 0) return AtOnce(path, atOnce, timeoutTurn < 0 ? 200 : timeoutTurn);
    return Sequential(path, runs, timeoutTurn < 0 ? 1000 : timeoutTurn);
}

#else

// Keeps the command linkable on other systems, where it fails with the same code as a usage error.
int BenchFirstTurn(int, char**) {
    std::fprintf(stderr, "tarvo_bench firstturn: Linux only (it drives brain processes)\n");
    return 2;
}

#endif

}  // namespace tarvo::bench

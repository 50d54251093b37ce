// First-turn benchmark: fresh brain processes driven through pipes by the
// manager library, as the board and tournament managers drive them (START 15
// and the INFO burst, TURN 7,7 right after the OK), for what no in-process
// benchmark sees: the time a new process takes to answer START, its resident
// memory, and how its first searched turn compares with its second. With
// --at-once N the N processes start together and only their first turns are
// timed, against the budget.
//
//   tarvo_bench firstturn [--runs N] [--timeout MS] [--brain PATH]   (20, 1000)
//   tarvo_bench firstturn --at-once N [--timeout MS] [--brain PATH]  (200)
//
// The first turn's status line counts the 200 ms credit of the first table
// build in its time; "search n/ms" takes it out again.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench.h"

#if defined(__linux__)
#include <sys/types.h>

#include <chrono>

#include "manager/brain.h"
#endif

namespace tarvo::bench {

#if defined(__linux__)

namespace {

double MsSince(manager::Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(manager::Clock::now() - start).count();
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

// The brain plays White: game ends with Black's stone, which goes out as TURN.
TurnResult PlayTurn(manager::Brain& brain, std::vector<manager::Move>& game) {
    TurnResult r;
    // No match clock: a time_left that leaves the turn limit alone.
    const manager::Reply reply = brain.Play(game, manager::White, INT_MAX);
    if (reply.kind != manager::Reply::Kind::Move) return r;
    double moves = 0;
    std::sscanf(reply.status.c_str(), "%d | %d | %dms | %lf | %ld", &r.deepest, &r.depth, &r.ms,
                &moves, &r.nodesPerMs);
    r.x = reply.x;
    r.y = reply.y;
    r.answerMs = reply.ms;
    r.ok = true;
    game.push_back({reply.x, reply.y, manager::White, static_cast<int>(reply.ms)});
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

Session RunSession(const char* path, int timeoutTurn, bool secondTurn) {
    Session s;
    manager::Brain brain({path});
    manager::Settings settings;
    settings.turnMs = timeoutTurn;
    // Many processes at once may answer late: timed here, not forfeited.
    settings.toleranceMs = 5000;
    const auto started = manager::Clock::now();
    if (!brain.Launch().empty() || !brain.SendNewGame(settings) || !brain.AwaitOk().empty())
        return s;
    s.startMs = MsSince(started);
    s.residentAtOk = ProcKb(brain.Pid(), "status", "VmRSS");
    std::vector<manager::Move> game{{7, 7, manager::Black, 0}};
    s.first = PlayTurn(brain, game);
    if (s.first.ok && secondTurn) {
        // The opponent's next stone: the first free cell of a few near the centre.
        const int cells[][2] = {{8, 8}, {6, 6}, {8, 6}, {6, 8}};
        for (const auto& c : cells) {
            if (c[0] == s.first.x && c[1] == s.first.y) continue;
            game.push_back({c[0], c[1], manager::Black, 0});
            s.second = PlayTurn(brain, game);
            break;
        }
    }
    s.residentAtEnd = ProcKb(brain.Pid(), "status", "VmRSS");
    s.hugeAtEnd = ProcKb(brain.Pid(), "smaps_rollup", "AnonHugePages");
    s.ok = s.first.ok && (!secondTurn || s.second.ok);
    brain.End(2000);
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

int BenchFirstTurn(int argc, char** argv) {
    const char* path = TARVO_BRAIN_PATH;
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

// selfplay: plays the brain against itself, two processes driven as a manager
// would, and prints each game's result and the answer times.
//
//   selfplay [--size N] [--rule R] [--turn MS] [--match MS] [--games G]
//            [--openings FILE | --no-openings] [--resume K] [--max-stones S]
//            [--start-each-game] [--margin MS] [--moves]
//
// --rule is the INFO rule value (1 exact five). Game g uses opening g of the
// openings file (offsets from the centre) when it fits the board. --resume K
// restarts both brains at K stones and resumes the game with BOARD lists. The
// brain is the one this build made, or the command in TARVO_BRAIN.
// Exit status 0 when every game ended without a fault.
#include "tests/support/selfplay.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void Usage() {
    std::fprintf(stderr,
                 "usage: selfplay [--size N] [--rule R] [--turn MS] [--match MS] [--games G]\n"
                 "                [--openings FILE | --no-openings] [--resume K] [--max-stones S]\n"
                 "                [--start-each-game] [--margin MS] [--moves]\n");
}

const char* EndName(tarvo::GameEnd end) {
    switch (end) {
        case tarvo::GameEnd::Win:
            return "win";
        case tarvo::GameEnd::Draw:
            return "draw";
        case tarvo::GameEnd::Unfinished:
            return "unfinished";
        default:
            return "FAULT";
    }
}

}  // namespace

int main(int argc, char** argv) {
    tarvo::SelfPlayOptions options;
    int games = 1;
    std::string openingsPath = tarvo::DefaultOpeningsPath();
    bool useOpenings = true;
    bool printMoves = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> int {
            if (i + 1 >= argc) {
                Usage();
                std::exit(2);
            }
            return std::atoi(argv[++i]);
        };
        if (arg == "--size")
            options.size = value();
        else if (arg == "--rule")
            options.exactFive = value() & 1;
        else if (arg == "--turn")
            options.timeoutTurnMs = value();
        else if (arg == "--match")
            options.timeoutMatchMs = value();
        else if (arg == "--games")
            games = value();
        else if (arg == "--resume")
            options.resumeAfter = value();
        else if (arg == "--max-stones")
            options.maxStones = value();
        else if (arg == "--margin")
            options.lateMarginMs = value();
        else if (arg == "--start-each-game")
            options.restartBetweenGames = false;
        else if (arg == "--no-openings")
            useOpenings = false;
        else if (arg == "--moves")
            printMoves = true;
        else if (arg == "--openings" && i + 1 < argc)
            openingsPath = argv[++i];
        else {
            Usage();
            return 2;
        }
    }

    std::vector<manager::Opening> openings;
    if (useOpenings) {
        const std::string error = manager::LoadOpenings(openingsPath, openings);
        if (!error.empty() || openings.empty())
            std::fprintf(stderr, "no openings in %s (%s); games start on an empty board\n",
                         openingsPath.c_str(), error.c_str());
    }

    tarvo::SelfPlayer players[2];
    std::string fault = tarvo::StartPlayers(players, tarvo::BrainCommand());
    if (!fault.empty()) {
        std::fprintf(stderr, "%s\n", fault.c_str());
        return 1;
    }

    int faults = 0;
    int wins[2] = {0, 0};
    int draws = 0;
    std::vector<tarvo::PlayedMove> allMoves;
    std::vector<double> firstTurns;  // the first searched turn of each brain in a game
    for (int g = 0; g < games; ++g) {
        options.opening.clear();
        if (!openings.empty())
            manager::PlaceOpening(openings[g % openings.size()], options.size, options.opening);
        tarvo::SelfPlayResult result = tarvo::PlaySelfGame(players, options);
        const tarvo::AnswerTimes t = tarvo::SummariseAnswerTimes(result.moves);
        std::printf("game %d: %s", g + 1, EndName(result.end));
        if (result.end == tarvo::GameEnd::Win)
            std::printf(" by %s", result.winner == 0 ? "black" : "white");
        std::printf(", %zu stones, answers %d, median %.1f ms, worst %.1f ms", result.moves.size(),
                    t.count, t.median, t.worst);
        if (result.end == tarvo::GameEnd::Fault) std::printf(": %s", result.fault.c_str());
        std::printf("\n");
        if (printMoves) {
            for (const tarvo::PlayedMove& m : result.moves)
                std::printf("  %s %d,%d %7.1f ms  %s\n", m.player == 0 ? "B" : "W", m.cell.x,
                            m.cell.y, m.ms, m.status.c_str());
        }
        if (result.end == tarvo::GameEnd::Fault)
            ++faults;
        else if (result.end == tarvo::GameEnd::Win)
            ++wins[result.winner];
        else if (result.end == tarvo::GameEnd::Draw)
            ++draws;
        bool seen[2] = {false, false};
        for (const tarvo::PlayedMove& m : result.moves) {
            if (m.ms < 0 || m.request == 1 || seen[m.player])
                continue;  // BEGIN answers without search
            seen[m.player] = true;
            firstTurns.push_back(m.ms);
        }
        allMoves.insert(allMoves.end(), result.moves.begin(), result.moves.end());
        if (result.end == tarvo::GameEnd::Fault) break;  // the processes may be out of step
    }
    fault = tarvo::EndPlayers(players);
    if (!fault.empty()) {
        std::printf("end: %s\n", fault.c_str());
        ++faults;
    }

    const tarvo::AnswerTimes t = tarvo::SummariseAnswerTimes(allMoves);
    double firstWorst = 0, firstSum = 0;
    for (double ms : firstTurns) {
        firstSum += ms;
        if (ms > firstWorst) firstWorst = ms;
    }
    std::printf("size %d, rule %d, timeout_turn %d ms: black %d, white %d, draws %d, faults %d\n",
                options.size, options.exactFive, options.timeoutTurnMs, wins[0], wins[1], draws,
                faults);
    std::printf(
        "answers %d: median %.1f ms, worst %.1f ms; first searched turn of a game: mean %.1f ms, "
        "worst %.1f ms\n",
        t.count, t.median, t.worst, firstTurns.empty() ? 0.0 : firstSum / firstTurns.size(),
        firstWorst);
    return faults == 0 ? 0 : 1;
}

// selfplay: plays the brain against itself, two processes driven as a manager
// would, and prints each game's result and the answer times; or, given two
// brain commands, plays a match between them (tests/support/match.h).
//
//   selfplay [--size N] [--rule R] [--turn MS] [--match MS] [--games G]
//            [--openings FILE | --no-openings] [--resume K] [--max-stones S]
//            [--start-each-game] [--margin MS] [--moves]
//            [--brain CMD [--brain CMD] [--jobs N]
//             [--sprt] [--elo0 E] [--elo1 E] [--alpha A] [--beta B]]
//
// --rule is the INFO rule value (1 exact five). Game g uses opening g of the
// openings file (offsets from the centre) when it fits the board; in a match
// games 2k and 2k+1 use opening k, the first brain Black in the first of them,
// and the openings are the balanced ones unless --openings names others.
// --resume K restarts both brains at K stones and resumes the game with BOARD
// lists. The brain is the one this build made, or the command in TARVO_BRAIN,
// or the one --brain names. Exit status 0 when every game ended without a
// fault.
#include "tests/support/selfplay.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/match.h"
#include "tests/support/reply_forms.h"

namespace {

// Only prints; each caller ends the program itself with status 2, so a bad command line differs
// from a run with faults, which gives 1.
void Usage() {
    std::fprintf(stderr,
                 "usage: selfplay [--size N] [--rule R] [--turn MS] [--match MS] [--games G]\n"
                 "                [--openings FILE | --no-openings] [--resume K] [--max-stones S]\n"
                 "                [--start-each-game] [--margin MS] [--moves]\n"
                 "                [--brain CMD [--brain CMD] [--jobs N]\n"
                 "                 [--sprt] [--elo0 E] [--elo1 E] [--alpha A] [--beta B]]\n");
}

// Names the end of a self-play game; a match words its outcomes itself, since there the brain
// matters and not the colour. A fault takes the default branch, in capitals so that it stands out
// in a long log.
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

// Text with its sign even when positive: 12.34 with one decimal gives "+12.3". Infinities are
// spelled here because the C library may print them as "inf" or "infinity".
std::string Signed(double value, int decimals) {
    if (std::isinf(value)) return value > 0 ? "+inf" : "-inf";
    char text[32];
    std::snprintf(text, sizeof text, "%+.*f", decimals, value + 0.0);  // no "-0.0"
    return text;
}

// For display only: the words are separated by single spaces and not quoted.
std::string Joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& w : words) text += (text.empty() ? "" : " ") + w;
    return text;
}

// The match of two brains: each game as it ends, then the figures.
// A game's moves, one a line with its time and status line (--moves).
void PrintMoves(const std::vector<tarvo::PlayedMove>& moves) {
    // Player 0 is Black, whichever brain holds that colour; in a match the game line printed just
    // before says which one it is.
    for (const tarvo::PlayedMove& m : moves)
        std::printf("  %s %d,%d %7.1f ms  %s\n", m.player == 0 ? "B" : "W", m.cell.x, m.cell.y,
                    m.ms, m.status.c_str());
}

// Sets the callback in the caller's options, which is why they are not const. The callback refers
// to this function's printMoves, so it must not be called once this function has returned.
int PlayTwoBrains(tarvo::MatchOptions& match, bool printMoves) {
    const int turn = match.game.timeoutTurnMs;
    std::printf("match: first %s, second %s; %dx%d %s, timeout_turn %d ms, %d games, %d at once\n",
                Joined(match.first).c_str(), Joined(match.second).c_str(), match.game.size,
                match.game.size, match.game.exactFive ? "exact five" : "free-style", turn,
                match.games, match.jobs);
    // Shows the heading before the first game ends, even when stdout is a pipe or a file and
    // therefore buffered.
    std::fflush(stdout);
    match.onGame = [&](const tarvo::MatchGame& m) {
        const tarvo::SelfPlayResult& r = m.result;
        // Points count halves for the first brain: 2 is a win, 0 a loss, anything else a draw. The
        // two tests below must come after this, as they replace the wording for games whose points
        // say nothing. A fault with a known culprit keeps it, because such a game is forfeited.
        const char* outcome = m.points == 2 ? "first wins" : m.points == 0 ? "second wins" : "draw";
        if (r.end == tarvo::GameEnd::Unfinished) outcome = "unfinished";
        if (r.end == tarvo::GameEnd::Fault && r.faulty < 0) outcome = "no result";
        std::printf("game %d (opening %d, first %s): %s, %zu stones", m.index + 1, m.opening + 1,
                    m.firstIsBlack ? "black" : "white", outcome, r.moves.size());
        if (r.end == tarvo::GameEnd::Fault) std::printf(": FAULT %s", r.fault.c_str());
        std::printf("\n");
        if (printMoves) PrintMoves(r.moves);
        std::fflush(stdout);
    };
    // Returns when the match is over; the callback has printed the games by then. With an error
    // set there are no figures to report.
    const tarvo::MatchResult r = tarvo::PlayMatch(match);
    if (!r.error.empty()) {
        std::fprintf(stderr, "%s\n", r.error.c_str());
        return 1;
    }
    const tarvo::GameTally& t = r.tally;
    const tarvo::GameTally& b = r.asBlack;
    const int n = t.Games();
    // A draw is worth half: +10 =4 -6 scores 12 of 20, 0.600, and with no games the score is 0
    // instead of a division by zero. The figures as White are the totals less those as Black, so
    // 10 wins with 6 as Black leave 4 as White.
    std::printf(
        "games %d: first +%d =%d -%d, score %.3f; as black +%d =%d -%d, as white +%d =%d "
        "-%d\n",
        n, t.wins, t.draws, t.losses, n ? (t.wins + 0.5 * t.draws) / n : 0.0, b.wins, b.draws,
        b.losses, t.wins - b.wins, t.draws - b.draws, t.losses - b.losses);
    // Counts every game that ended in a fault, also those blamed on neither brain, so it can
    // exceed the sum of the two forfeit figures.
    int faults = 0;
    for (const tarvo::MatchGame& m : r.games) faults += m.result.end == tarvo::GameEnd::Fault;
    if (faults + r.unscored > 0)
        std::printf("faults %d (forfeits of the first %d, of the second %d); not scored %d\n",
                    faults, r.faults[0], r.faults[1], r.unscored);
    // Each entry counts pairs of games by the points the first brain took from both. A win and a
    // draw make 1.5 points and fall in entry 3, the fourth figure printed.
    int pairs = 0;
    for (int k : r.pairs) pairs += k;
    // Two estimates of the same match. The two games of a pair share an opening with colours
    // swapped, so their results are not independent; the estimate from the pairs takes that into
    // account and is printed first.
    const tarvo::EloEstimate games = tarvo::EloOfGames(t);
    const tarvo::EloEstimate paired = tarvo::EloOfPairs(r.pairs);
    std::printf("pairs %d (first's points 0, 0.5, 1, 1.5, 2): %d %d %d %d %d\n", pairs, r.pairs[0],
                r.pairs[1], r.pairs[2], r.pairs[3], r.pairs[4]);
    std::printf("Elo %s +- %.1f (95%%, from the pairs; from the games %s +- %.1f), LOS %.1f%%\n",
                Signed(paired.elo, 1).c_str(), paired.error, Signed(games.elo, 1).c_str(),
                games.error, 100 * tarvo::LikelihoodOfSuperiority(t));
    // The test's settings are optional and may be read only inside this branch. The two figures in
    // brackets are the bounds that the log-likelihood ratio is measured against.
    if (match.sprt) {
        const tarvo::SprtSettings& s = *match.sprt;
        const char* verdict = r.verdict == tarvo::SprtVerdict::H1   ? "H1 accepted"
                              : r.verdict == tarvo::SprtVerdict::H0 ? "H0 accepted"
                                                                    : "no decision";
        std::printf("SPRT elo0 %g, elo1 %g, alpha %g, beta %g: LLR %.2f (%.2f, %.2f), %s", s.elo0,
                    s.elo1, s.alpha, s.beta, r.llr, s.Lower(), s.Upper(), verdict);
        if (r.verdict != tarvo::SprtVerdict::Continue)
            std::printf(" after %d games", r.decidedAfter);
        std::printf("\n");
    }
    // Each brain's answers: their times, and the depth its status lines give.
    for (int brain = 0; brain < 2; ++brain) {
        // Gathered over all games for one brain, because a median cannot be worked out from the
        // medians of single games.
        std::vector<tarvo::PlayedMove> answers;
        double depths = 0;
        int statuses = 0;
        for (const tarvo::MatchGame& m : r.games) {
            for (const tarvo::PlayedMove& mv : m.result.moves) {
                // Keeps this brain's moves only. The right side is true when this brain was Black,
                // the left when the move is Black's. With the first brain White, the second (brain
                // 1) gives false == false, so Black's moves are kept for it.
                if ((mv.player == 0) != (m.firstIsBlack == (brain == 0))) continue;
                answers.push_back(mv);
                tarvo::StatusFields f;
                // Only timed moves whose status line parses and gives a depth above 0 enter the
                // mean; the others would pull it down or have no depth to add. Hence the separate
                // divisor, which may be smaller than the number of answers.
                if (mv.ms >= 0 && tarvo::ParseStatusLine(mv.status, f) && f.depth > 0) {
                    depths += f.depth;
                    ++statuses;
                }
            }
        }
        const tarvo::AnswerTimes times = tarvo::SummariseAnswerTimes(answers);
        std::printf("%s: answers %d, median %.1f ms, worst %.1f ms",
                    brain == 0 ? "first" : "second", times.count, times.median, times.worst);
        if (statuses > 0) std::printf(", mean depth %.2f", depths / statuses);
        std::printf("\n");
    }
    if (!r.endFault.empty()) std::printf("end: %s\n", r.endFault.c_str());
    // The status speaks of faults, not of strength: a lost match or an undecided SPRT still gives
    // 0.
    return faults == 0 && r.endFault.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    tarvo::SelfPlayOptions options;
    int games = 0;             // 0: one game, or in a match each opening with each colour
    std::string openingsPath;  // by default DefaultOpeningsPath, or MatchOpeningsPath
    bool useOpenings = true;
    bool printMoves = false;
    std::vector<std::vector<std::string>> brains;
    int jobs = 1;
    std::optional<tarvo::SprtSettings> sprt;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the next argument as the option's value and moves i past it, so it must be called
        // exactly once per option. It ends the program when nothing follows.
        auto text = [&]() -> const char* {
            if (i + 1 >= argc) {
                Usage();
                std::exit(2);
            }
            return argv[++i];
        };
        auto value = [&]() -> int { return std::atoi(text()); };
        // Giving any one of the four figures turns the SPRT on; the fields not named keep the
        // defaults of SprtSettings.
        auto real = [&](double tarvo::SprtSettings::*field) {
            if (!sprt) sprt.emplace();
            (*sprt).*field = std::atof(text());
        };
        if (arg == "--brain") {
            std::optional<std::vector<std::string>> command = manager::SplitCommand(text());
            // Refuses a command that cannot be split or is empty, and a third --brain.
            if (!command || command->empty() || brains.size() == 2) {
                Usage();
                return 2;
            }
            brains.push_back(*command);
        } else if (arg == "--jobs" || arg == "--concurrency")
            jobs = value();
        else if (arg == "--sprt")
            sprt.emplace();
        else if (arg == "--elo0")
            real(&tarvo::SprtSettings::elo0);
        else if (arg == "--elo1")
            real(&tarvo::SprtSettings::elo1);
        else if (arg == "--alpha")
            real(&tarvo::SprtSettings::alpha);
        else if (arg == "--beta")
            real(&tarvo::SprtSettings::beta);
        else if (arg == "--size")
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
            // An --openings at the very end also lands here, since its branch requires a following
            // argument.
            Usage();
            return 2;
        }
    }

    // Can be settled only after all arguments are read, because the default depends on how many
    // brains were named.
    if (openingsPath.empty())
        openingsPath =
            brains.size() == 2 ? tarvo::MatchOpeningsPath() : tarvo::DefaultOpeningsPath();
    std::vector<manager::Opening> openings;
    if (useOpenings) {
        // A file that cannot be loaded is not fatal: the warning goes to stderr and play goes on.
        // An explicit --no-openings skips both the loading and the warning.
        const std::string error = manager::LoadOpenings(openingsPath, openings);
        if (!error.empty() || openings.empty())
            std::fprintf(stderr, "no openings in %s (%s); games start on an empty board\n",
                         openingsPath.c_str(), error.c_str());
    }

    if (brains.size() == 2) {
        tarvo::MatchOptions match;
        match.first = brains[0];
        match.second = brains[1];
        match.game = options;
        match.openings = openings;
        // By default each opening is played twice, once with each colour: 300 openings make 600
        // games. With none loaded the maximum of 1 still gives one pair.
        match.games = games > 0 ? games : 2 * std::max<int>(1, static_cast<int>(openings.size()));
        match.jobs = jobs;
        match.sprt = sprt;
        return PlayTwoBrains(match, printMoves);
    }
    // Refused rather than ignored, so that nobody takes a plain self-play run for a parallel one
    // or for a test. One --brain is not enough.
    if (sprt || jobs != 1) {
        std::fprintf(stderr, "--jobs and the SPRT options need two --brain commands\n");
        return 2;
    }
    if (games == 0) games = 1;

    // Both sides run the same command. The two players are started once and serve all the games,
    // so state carries over from game to game.
    tarvo::SelfPlayer players[2];
    std::string fault =
        tarvo::StartPlayers(players, brains.empty() ? tarvo::BrainCommand() : brains[0]);
    if (!fault.empty()) {
        std::fprintf(stderr, "%s\n", fault.c_str());
        return 1;
    }

    // Games that ended in a fault, plus one if the shutdown goes wrong. Unfinished games enter
    // none of these counters.
    int faults = 0;
    int wins[2] = {0, 0};
    int draws = 0;
    std::vector<tarvo::PlayedMove> allMoves;
    std::vector<double> firstTurns;  // the first searched turn of each brain in a game
    for (int g = 0; g < games; ++g) {
        // The options are reused for each game, so the last opening must go first. Openings repeat
        // when there are more games than openings: with 10 of them, g = 10 takes opening 0 again.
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
        if (printMoves) PrintMoves(result.moves);
        if (result.end == tarvo::GameEnd::Fault)
            ++faults;
        else if (result.end == tarvo::GameEnd::Win)
            ++wins[result.winner];
        else if (result.end == tarvo::GameEnd::Draw)
            ++draws;
        // One flag for each colour, set only by a move that passes the tests below. A BEGIN answer
        // is therefore skipped without using up Black's place, and Black's next timed answer
        // counts as its first turn.
        bool seen[2] = {false, false};
        for (const tarvo::PlayedMove& m : result.moves) {
            if (m.ms < 0 || m.request == 1 || seen[m.player])
                continue;  // BEGIN answers without search
            seen[m.player] = true;
            firstTurns.push_back(m.ms);
        }
        // Kept for the final median, which needs every single time. A game cut short by a fault
        // adds its moves too, as this stands before the break.
        allMoves.insert(allMoves.end(), result.moves.begin(), result.moves.end());
        if (result.end == tarvo::GameEnd::Fault) break;  // the processes may be out of step
    }
    // Reached after a fault as well, so the players are ended on every path out of the loop. A bad
    // ending alone makes the exit status 1.
    fault = tarvo::EndPlayers(players);
    if (!fault.empty()) {
        std::printf("end: %s\n", fault.c_str());
        ++faults;
    }

    const tarvo::AnswerTimes t = tarvo::SummariseAnswerTimes(allMoves);
    // Both stay 0 when no searched turn was seen, and the mean is then printed as 0.0 without
    // dividing by the empty count.
    double firstWorst = 0, firstSum = 0;
    for (double ms : firstTurns) {
        firstSum += ms;
        if (ms > firstWorst) firstWorst = ms;
    }
    // The rule is printed from a flag, so it shows as 0 or 1 even if --rule was given a larger
    // number: 3 has its lowest bit set and shows as 1.
    std::printf("size %d, rule %d, timeout_turn %d ms: black %d, white %d, draws %d, faults %d\n",
                options.size, options.exactFive, options.timeoutTurnMs, wins[0], wins[1], draws,
                faults);
    std::printf(
        "answers %d: median %.1f ms, worst %.1f ms; first searched turn of a game: mean %.1f ms, "
        "worst %.1f ms\n",
        t.count, t.median, t.worst, firstTurns.empty() ? 0.0 : firstSum / firstTurns.size(),
        firstWorst);
    // Wins, draws and unfinished games do not affect the status.
    return faults == 0 ? 0 : 1;
}

// Self-play between two brain processes, driven like a tournament manager, with
// a strict referee for every reply. See selfplay.h.
#include "tests/support/selfplay.h"

#include <algorithm>

namespace tarvo {

namespace {

// The largest value a signed 32-bit int holds, so PlaySelfGame can cast the capped time to int
// without loss.
constexpr long UnlimitedTimeLeft = 2147483647;
// How long the manager waits for START's OK and for RESTART's: managers allow 3 s.
constexpr int StartReplyMs = 3000;

// Builds the one fault format used here: Describe(1, "exit status", "3") gives "white: exit status
// [3]". An empty detail leaves the brackets out.
std::string Describe(int player, const std::string& what, const std::string& detail = "") {
    std::string text = player == 0 ? "black: " : "white: ";
    text += what;
    if (!detail.empty()) text += " [" + detail + "]";
    return text;
}

// "" or what failed, with the player at fault in faulty.
std::string BeginGame(SelfPlayer players[2], const SelfPlayOptions& options,
                      const manager::Settings& settings, int& faulty) {
    // Both brains get their command and the INFO burst before either answer is
    // read, as several managers do. Both line ends occur: LF on even sizes.
    for (int i = 0; i < 2; ++i) {
        SelfPlayer& p = players[i];
        // RESTART carries no board size, so it is an option only when this process last started a
        // game of the same size; a fresh process or a new size gets START.
        const bool sameSize = p.started && p.startedSize == options.size;
        p.brain->SetLineEnd(options.size % 2 ? manager::Process::LineEnd::CrLf
                                             : manager::Process::LineEnd::Lf);
        p.brain->SendNewGame(settings, sameSize && options.restartBetweenGames);
        p.brain->Send("INFO evaluate 0,0");  // unknown keys are ignored
        p.started = true;
        p.startedSize = options.size;
        // The match clock is refilled for each game. Without a match limit it stays at this
        // constant, because PlaySelfGame then deducts nothing.
        p.timeLeft = options.timeoutMatchMs > 0 ? options.timeoutMatchMs : UnlimitedTimeLeft;
    }
    // Returns at the first bad answer, so when both brains fail only black is named.
    for (int i = 0; i < 2; ++i) {
        const std::string fault = players[i].brain->AwaitOk(ScaledTimeout(StartReplyMs));
        if (!fault.empty()) {
            faulty = i;
            return Describe(i, fault);
        }
    }
    return "";
}

}  // namespace

std::string StartPlayers(SelfPlayer players[2], const std::vector<std::string>& command) {
    return StartPlayers(players, command, command);
}

std::string StartPlayers(SelfPlayer players[2], const std::vector<std::string>& first,
                         const std::vector<std::string>& second) {
    for (int i = 0; i < 2; ++i) {
        // The fresh value drops any earlier brain and clears started, so the next game opens with
        // START. If the first launch fails, players[1] is not reset.
        players[i] = SelfPlayer();
        players[i].brain = std::make_unique<manager::Brain>(i == 0 ? first : second);
        if (std::string error = players[i].brain->Launch(); !error.empty())
            return Describe(i, "could not start the brain", error);
    }
    return "";
}

SelfPlayResult PlaySelfGame(SelfPlayer players[2], const SelfPlayOptions& options) {
    SelfPlayResult result;
    // Fills the shared result and returns it, so the moves played up to the fault are kept. A
    // faulty of -1 means that the options were bad, not a brain.
    auto fail = [&](std::string fault, int faulty = -1) {
        result.end = GameEnd::Fault;
        result.fault = std::move(fault);
        result.faulty = faulty;
        return result;
    };
    const int size = options.size;
    if (size < 1 || size > manager::MaxSize) return fail("bad board size");
    manager::Settings settings;
    settings.size = size;
    settings.rule = options.exactFive;
    settings.turnMs = options.timeoutTurnMs;
    settings.matchMs = options.timeoutMatchMs;
    settings.gameType = 1;
    // Only the margin is scaled for slow runs; the turn limit goes to the brains as given.
    settings.toleranceMs = ScaledTimeout(options.lateMarginMs);
    settings.folder = "/tmp";
    settings.strict = true;

    int faulty = -1;
    std::string fault = BeginGame(players, options, settings, faulty);
    if (!fault.empty()) return fail(fault, faulty);

    // The referee holds the board for judging and game holds the list handed to the brains, so
    // every stone must go into both.
    manager::Referee referee(size, options.exactFive);
    std::vector<manager::Move> game;
    for (const manager::Move& m : options.opening) {
        const int player = static_cast<int>(game.size() % 2);
        // Stones must alternate from black, since the mover is later worked out from the stone
        // count alone.
        if (referee.Illegal(m.x, m.y) || m.side != (player == 0 ? manager::Black : manager::White))
            return fail("bad opening");
        referee.Place(m.x, m.y, m.side);
        game.push_back(m);
        // The time of -1 keeps opening stones out of SummariseAnswerTimes.
        result.moves.push_back(PlayedMove{{m.x, m.y}, player, -1, 0, ""});
    }

    bool resumed = false;
    for (;;) {
        const int stones = static_cast<int>(game.size());
        // Tested before the stone limit, so a full board counts as a draw even when maxStones is
        // reached at the same stone.
        if (referee.Full()) {
            result.end = GameEnd::Draw;
            return result;
        }
        // Opening stones count too: with 6 of them and maxStones 10, four moves are requested.
        if (options.maxStones > 0 && stones >= options.maxStones) {
            result.end = GameEnd::Unfinished;
            return result;
        }
        // The flag limits this to one restart, as the count stays past resumeAfter for the rest of
        // the game. An opening that is already long enough triggers it before the first request.
        if (!resumed && options.resumeAfter > 0 && stones >= options.resumeAfter) {
            // The game goes on after a break: both brains start over and learn
            // the position from a BOARD list at their next move.
            resumed = true;
            for (int i = 0; i < 2; ++i)
                if (!players[i].brain->Restart())
                    return fail(Describe(i, "no OK after RESTART"), i);
        }

        // With 7 stones down, 7 % 2 is 1 and white moves.
        const int mover = stones % 2;
        const int side = mover == 0 ? manager::Black : manager::White;
        SelfPlayer& p = players[mover];
        const manager::Reply reply =
            p.brain->Play(game, side, static_cast<int>(std::min(p.timeLeft, UnlimitedTimeLeft)));
        if (reply.kind != manager::Reply::Kind::Move) {
            if (reply.fault == manager::Reply::Fault::Timeout)
                return fail(Describe(mover, "no move within the limit"), mover);
            if (reply.fault == manager::Reply::Fault::Malformed)
                return fail(Describe(mover, "malformed move line", reply.line), mover);
            return fail(Describe(mover, reply.reason), mover);
        }
        const std::string where = std::to_string(reply.x) + "," + std::to_string(reply.y);
        // Tested before the referee is asked, so a negative coordinate is reported as malformed
        // and not as off the board.
        if (reply.x < 0 || reply.y < 0)
            return fail(Describe(mover, "malformed move line", where), mover);
        if (auto why = referee.Illegal(reply.x, reply.y))
            return fail(
                Describe(mover,
                         *why == "occupied" ? "move on an occupied cell" : "move off the board",
                         where),
                mover);
        if (options.timeoutMatchMs > 0) p.timeLeft -= static_cast<long>(reply.ms);

        const std::optional<manager::Outcome> outcome = referee.Place(reply.x, reply.y, side);
        game.push_back({reply.x, reply.y, side, static_cast<int>(reply.ms)});
        // The request kind is shifted by one because 0 marks opening stones. The "MESSAGE " prefix
        // is put back only when there was a status, so an empty one stays empty.
        result.moves.push_back(PlayedMove{{reply.x, reply.y},
                                          mover,
                                          reply.ms,
                                          1 + static_cast<int>(reply.request),
                                          reply.status.empty() ? "" : "MESSAGE " + reply.status});
        if (outcome) {
            result.end = outcome->winner == 0 ? GameEnd::Draw : GameEnd::Win;
            // The win goes to whoever placed the last stone; a winner of 0 in the outcome is a
            // draw and gives -1.
            result.winner = outcome->winner == 0 ? -1 : mover;
            return result;
        }
    }
}

// Goes on after a failure so that both processes are ended and both faults reported, as in "black:
// exit status [1]; ". A player without a brain is skipped.
std::string EndPlayers(SelfPlayer players[2]) {
    std::string fault;
    for (int i = 0; i < 2; ++i) {
        if (!players[i].brain) continue;
        const std::optional<int> status =
            players[i].brain->End(ScaledTimeout(DefaultExitTimeoutMs));
        if (!status)
            fault += Describe(i, "still running after END") + "; ";
        else if (*status != 0)
            fault += Describe(i, "exit status", std::to_string(*status)) + "; ";
    }
    return fault;
}

namespace {

std::string DataPath(const std::string& name) {
    // The data lives beside this file's folder: tests/data.
    std::string here = __FILE__;
    // Cuts the file name off: "tests/support/selfplay.cpp" leads to "tests/support/../data/" plus
    // the name. A relative __FILE__ gives a path that resolves only from the directory it is
    // relative to.
    size_t slash = here.find_last_of('/');
    here = slash == std::string::npos ? "." : here.substr(0, slash);
    return here + "/../data/" + name;
}

}  // namespace

std::string DefaultOpeningsPath() {
    return DataPath("openings-freestyle15.txt");
}

std::string MatchOpeningsPath() {
    return DataPath("openings-freestyle15-300.txt");
}

AnswerTimes SummariseAnswerTimes(const std::vector<PlayedMove>& moves) {
    std::vector<double> times;
    for (const PlayedMove& m : moves)
        if (m.ms >= 0) times.push_back(m.ms);
    AnswerTimes t;
    t.count = static_cast<int>(times.size());
    // Leaves count, median and worst at 0, and guards the indexing and back() below, which need at
    // least one time.
    if (times.empty()) return t;
    std::sort(times.begin(), times.end());
    // For an even count this is the upper of the two middle values: 10, 20, 30, 40 gives 30.
    t.median = times[times.size() / 2];
    t.worst = times.back();
    return t;
}

}  // namespace tarvo

// Hints and reviews: the jobs, the threads that run them, their state.
#include "analysis.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sched.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <bit>
#include <fstream>
#include <sstream>

namespace webboard {
namespace {

using manager::Brain;
using manager::Settings;

// Black moves first and the sides alternate, so an even number of moves, the empty board included,
// leaves Black to move.
int SideAfter(size_t moves) {
    return moves % 2 == 0 ? Black : White;
}

// Scores at or beyond ProvenScore stand for a forced result, so their size is dropped and only the
// word is written. A missing score gives an empty string, which keeps its CSV field empty.
std::string ScoreText(const std::optional<int>& score) {
    if (!score) return "";
    if (*score >= ProvenScore) return "win";
    if (*score <= -ProvenScore) return "loss";
    return std::to_string(*score);
}

// A brain kept for asking about positions. Every position is a game of its
// own (RESTART and the INFO burst first), so the answer depends on the
// position alone, not on what the brain was asked before.
//
// A fresh brain counts the first build of its tables (some 200 ms) against
// its first search, which at half a second then stops after one level. Each
// fresh process is warmed by a throwaway search at 100 ms of a one-stone
// position first, so that its first real position is searched as its later
// ones are, whatever the number of processes.
struct Asker {
    std::vector<std::string> command;
    std::unique_ptr<Brain> brain;

    // Runs inside manager::Ask on a brain it hands over as fresh. The throwaway game must be
    // replaced by a new one, and its OK read, before the real position is sent. Otherwise that
    // late OK could be taken for part of the next answer.
    static void Warm(Brain& fresh, const Settings& settings, const std::atomic<bool>* cancel) {
        const int centre = settings.size / 2;
        fresh.Send("INFO timeout_turn 100");
        const manager::Reply reply =
            fresh.Play({{centre, centre, Black, 0}}, White, settings.matchMs, cancel);
        // The tests run in order and stop at the first failure: a move came back, the new game was
        // sent, and the wait for OK returned an empty string, which here means success.
        if (reply.kind != manager::Reply::Kind::Move || !fresh.SendNewGame(settings, true) ||
            !fresh.AwaitOk(manager::StartTimeoutMs, cancel).empty())
            fresh.Kill();  // cancelled or faulty: the request then finds it not running
    }

    // Blocks until the brain answers, fails or is cancelled, so the loops call it with mu_
    // released. A failure is returned as an Opinion too: done is set and error filled, but no
    // cell, score or depth is.
    Opinion Ask(const Settings& settings, const std::vector<Move>& position,
                const std::atomic<bool>* cancel) {
        Opinion o;
        o.done = true;
        const manager::Reply reply = manager::Ask(
            brain, command, settings, position, SideAfter(position.size()), settings.matchMs, true,
            cancel, [&](Brain& fresh) { Warm(fresh, settings, cancel); });
        if (reply.kind != manager::Reply::Kind::Move) {
            o.error = reply.kind == manager::Reply::Kind::Cancelled ? "cancelled" : reply.reason;
            return o;
        }
        o.x = reply.x;
        o.y = reply.y;
        o.ms = reply.ms;
        o.status = reply.status;
        // Score and depth come from the brain's status text. If that does not parse they stay
        // unset, while the cell is still valid, so a move without a score is a normal answer.
        if (auto status = manager::ParseStatus(reply.status)) {
            o.score = status->score;
            o.depth = status->searchDepth;
        }
        return o;
    }
};

Settings AskSettings(int size, int rule, int turnMs) {
    return {size, rule, turnMs, MatchMs(size, turnMs), 1};
}

// Compares the first n cells only, not the sides. A list shorter than n never matches, which is
// how a taken-back move is noticed.
bool SameCells(const std::vector<Move>& a, const std::vector<Move>& b, size_t n) {
    if (a.size() < n || b.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (a[i].x != b[i].x || a[i].y != b[i].y) return false;
    return true;
}

}  // namespace

// Shared by hint_ and the hint thread, so a job replaced in the middle of a search lives until
// that search returns. Its fields are used under mu_; cancel is atomic because the search reads it
// with mu_ released.
struct Analyst::HintJob {
    GameCopy game;  // the whole game when asked
    int at = 0, turnMs = 1000;
    // Set under mu_ when the thread picks the job up, so that the wait does not hand it out a
    // second time.
    bool taken = false;
    std::atomic<bool> cancel{false};
    Opinion result;
};

// Unlike a hint, one live job gets several results: each longer step overwrites result and stepMs
// together under mu_, so a reader sees a matching pair.
struct Analyst::LiveJob {
    GameCopy game;
    int at = 0, limitMs = DefaultLimitMs;
    std::vector<Move> variation;
    std::string over;  // why the position asks for no move
    bool taken = false, running = true;
    std::atomic<bool> cancel{false};
    int stepMs = 0;  // the step of result
    Opinion result;
};

// Each process reviews a run of consecutive positions in order, as a single
// process reviews them all: a position's search then finds the tables of the
// one before it, as it does there.
struct Analyst::ReviewJob {
    GameCopy game;
    int from = 0, turnMs = 500, processes = 1;
    bool won = false, full = false;
    std::vector<Opinion> opinions;  // one per position, from `from` moves on
    // Per process: the positions it has still to search, and when its
    // current one began.
    std::vector<int> left;
    std::vector<Clock::time_point> since;
    long long searchedMs = 0;  // the time the positions done took (their requests)
    // active counts the workers that have not ended, closing their brain included. The review is
    // running while it is above zero, even if every position is done.
    int done = 0, active = 0;
    // cancelled is the state shown to the user and is set by CancelReview alone. The atomic cancel
    // below is the signal to the searches, which the destructor raises as well.
    bool cancelled = false;
    std::atomic<bool> cancel{false};
    Clock::time_point start = Clock::now(), end;
};

// The time one side needs if it fills its half of the board, rounded up, at full turn time. Size
// 15 at 1000 ms: (225 + 1) / 2 = 113 moves, so 113000 ms. The product is taken in 64 bits and
// capped at the largest 32-bit int, as a long turn time would overflow an int.
int MatchMs(int size, int turnMs) {
    const long long ms = static_cast<long long>(turnMs) * ((size * size + 1) / 2);
    return static_cast<int>(std::min<long long>(ms, 2147483647LL));
}

// With letters, columns run from a on the left and rows are counted from the bottom, while y
// counts from the top. On size 15, x 7 and y 7 give "h8", and y 0 is row 15.
std::string CellName(const Cell& c, int size, bool letters) {
    // A cell off the board has no letter of its own: it keeps its numbers.
    if (!letters || c.x < 0 || c.x >= size || c.y < 0 || c.y >= size)
        return std::to_string(c.x) + "," + std::to_string(c.y);
    return std::string(1, static_cast<char>('a' + c.x)) + std::to_string(size - c.y);
}

const char* SideName(int side) {
    return side == Black ? "Black" : "White";
}

// The score is from the point of view of side. Anything short of proven gives an empty verdict.
std::string Verdict(int side, int score) {
    if (score >= ProvenScore) return std::string(SideName(side)) + " wins by force";
    if (score <= -ProvenScore) return std::string(SideName(side)) + " is lost";
    return "";
}

// Judges move k by two opinions: the one on the position before it (k - 1 moves) gives the
// preferred cell and the score before, the one after it (k moves) gives the score after. It works
// on a half-finished review too: what has no opinion yet stays unset and gets no mark.
std::vector<ReviewedMove> ReviewMoves(const std::vector<Move>& moves, int from,
                                      const std::vector<Opinion>& opinions, bool won, bool full) {
    std::vector<ReviewedMove> out;
    const int n = static_cast<int>(moves.size());
    // Finds the opinion on the position with k moves. Index 0 belongs to `from` moves, so with
    // from = 10 the position after 12 moves is opinions[2]. Null means out of range or not
    // searched yet.
    auto opinion = [&](int k) -> const Opinion* {
        const int i = k - from;
        return i >= 0 && i < static_cast<int>(opinions.size()) && opinions[i].done ? &opinions[i]
                                                                                   : nullptr;
    };
    for (int k = from + 1; k <= n; ++k) {
        ReviewedMove r;
        r.move = k;
        r.side = moves[k - 1].side;
        r.played = {moves[k - 1].x, moves[k - 1].y};
        // An opinion that holds an error has no cell to prefer, so it is passed over here and its
        // score is not used either.
        if (const Opinion* o = opinion(k - 1); o && o->x >= 0) {
            r.preferred = Cell{o->x, o->y};
            r.before = o->score;
            r.depth = o->depth;
        }
        // The position after the last move of a finished game is not searched, as Review leaves it
        // out of its count. Its score is known: a win for the side that just moved, or 0 on a full
        // board.
        if (k == n && (won || full)) {
            r.after = won ? ProvenScore : 0;
        } else if (const Opinion* o = opinion(k); o && o->score) {
            // The brain scored this position for the opponent, who is to move, so the sign is
            // turned: 120 for the opponent is -120 for the player of move k.
            r.after = -*o->score;
        }
        // A move that agrees with the brain is not marked, even if the later search thinks worse
        // of it: that drop comes from the searches, not from the player's choice.
        if (r.before && r.after && r.preferred && !(*r.preferred == r.played)) {
            const int before = *r.before, after = *r.after;
            // A blunder crosses a proven border: into a proven loss from anything better, or out
            // of a proven win. A position already lost can earn no mark. Below that, a mistake is
            // a drop of at least MistakeDrop between scores that are not proven.
            if ((before > -ProvenScore && after <= -ProvenScore) ||
                (before >= ProvenScore && after < ProvenScore))
                r.mark = "blunder";
            else if (before > -ProvenScore && after < ProvenScore && before - after >= MistakeDrop)
                r.mark = "mistake";
        }
        out.push_back(r);
    }
    return out;
}

Analyst::Limits Analyst::ReviewLimits() {
    // The cores this process may run on, and the memory free for brains.
    int cores = static_cast<int>(std::thread::hardware_concurrency());
    // Stays 0 if the system gives no figure; the clamp below then still allows one process.
    long long available = 0;
#ifdef _WIN32
    DWORD_PTR mine = 0, all = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &mine, &all))
        cores = std::popcount(static_cast<unsigned long long>(mine));
    MEMORYSTATUSEX memory{};
    // Windows requires the structure's size to be filled in before the call, which fails without
    // it.
    memory.dwLength = sizeof memory;
    if (GlobalMemoryStatusEx(&memory)) available = static_cast<long long>(memory.ullAvailPhys);
#else
    cpu_set_t set;
    CPU_ZERO(&set);
    // Counts the cores this process is allowed to use, which may be fewer than the machine has. If
    // the call fails, the count from hardware_concurrency stays.
    if (sched_getaffinity(0, sizeof set, &set) == 0) cores = CPU_COUNT(&set);
    std::ifstream meminfo("/proc/meminfo");
    // Each round reads a key and its number, then drops the rest of the line, such as the unit.
    // The figures are in kB.
    for (std::string key; meminfo >> key;) {
        long long kb = 0;
        meminfo >> kb;
        if (key == "MemAvailable:") available = kb * 1024;
        meminfo.ignore(64, '\n');
    }
    // Used when the MemAvailable line is absent or unreadable. It counts only the pages free right
    // now.
    if (available <= 0) available = sysconf(_SC_AVPHYS_PAGES) * sysconf(_SC_PAGESIZE);
#endif
    // hardware_concurrency may return 0, and std::clamp needs its upper bound to be no less than
    // its lower bound of 1.
    cores = std::max(cores, 1);
    // One brain takes 45 to 50 MB resident: 64 MB each.
    constexpr long long BrainBytes = 64LL << 20;
    Limits limits;
    // Brains may take half of the available memory and at most one core each. With 1 GiB
    // available, 512 MiB / 64 MiB = 8 processes, cut to 4 on four cores.
    limits.maxProcesses =
        static_cast<int>(std::clamp<long long>(available / 2 / BrainBytes, 1, cores));
    limits.defaultProcesses = std::clamp(cores / 2, 1, limits.maxProcesses);
    return limits;
}

// The threads start in the body, when every member they use has been built. The loops call
// changed_ with mu_ held, so it must not lock mu_ itself.
Analyst::Analyst(std::mutex& mu, std::vector<std::string> command, Changed changed)
    : mu_(mu), command_(std::move(command)), changed_(std::move(changed)), limits_(ReviewLimits()) {
    hintThread_ = std::thread([this] { HintLoop(); });
    liveThread_ = std::thread([this] { LiveLoop(); });
}

// The flags are set under mu_ so that no loop can miss them between testing its condition and
// going to sleep. The joins come after the lock is released, because every thread needs mu_ to
// finish. changed_ may still be called until they return, so whatever it uses must outlive this
// object.
Analyst::~Analyst() {
    {
        std::lock_guard<std::mutex> lock(mu_);
        stopping_ = true;
        if (hint_) hint_->cancel = true;
        if (review_) review_->cancel = true;
        if (live_) live_->cancel = true;
    }
    hintWork_.notify_all();
    liveWork_.notify_all();
    hintThread_.join();
    liveThread_.join();
    for (Worker& w : workers_) w.thread.join();
}

// Takes no lock: the caller holds mu_, as for the other methods that change or read the jobs. A
// new hint replaces the one before it, whether waiting, searching or answered.
void Analyst::Hint(const GameCopy& game, int at, int turnMs) {
    CancelHint();
    hint_ = std::make_shared<HintJob>();
    hint_->game = game;
    hint_->at = at;
    hint_->turnMs = turnMs;
    hintWork_.notify_all();
    changed_();
}

// Does not wait for the search to stop. The thread keeps its own pointer to the job, and its late
// result goes to a job nobody shows.
void Analyst::CancelHint() {
    if (!hint_) return;
    hint_->cancel = true;
    hint_.reset();
    changed_();
}

void Analyst::HintLoop() {
    Asker asker{command_, nullptr};
    std::unique_lock<std::mutex> lock(mu_);
    while (true) {
        // A hint asked for during a search is not lost though nobody waits at the notify: the
        // condition is tested before sleeping and finds the untaken job.
        hintWork_.wait(lock, [this] { return stopping_ || (hint_ && !hint_->taken); });
        if (stopping_) break;
        std::shared_ptr<HintJob> job = hint_;
        job->taken = true;
        // The position is the first `at` moves of the copied game, so `at` must not exceed their
        // number.
        const std::vector<Move> position(job->game.moves.begin(),
                                         job->game.moves.begin() + job->at);
        const Settings settings = AskSettings(job->game.size, job->game.rule, job->turnMs);
        // The search can take the whole turn time. Holding mu_ through it would block State and
        // every request, including the one to cancel.
        lock.unlock();
        Opinion o = asker.Ask(settings, position, &job->cancel);
        lock.lock();
        job->result = o;
        if (hint_ == job) changed_();
    }
    // Closing the brain can take a while, so it happens with mu_ released.
    lock.unlock();
    asker.brain.reset();
}

// Replaces the running analysis. A position with a reason in `over` is stored as already taken and
// not running, so the thread never searches it and State shows the reason as its error.
void Analyst::Analyse(const GameCopy& game, int at, const std::vector<Move>& variation, int limitMs,
                      const std::string& over) {
    if (live_) live_->cancel = true;
    live_ = std::make_shared<LiveJob>();
    live_->game = game;
    live_->at = at;
    live_->variation = variation;
    live_->limitMs = limitMs;
    live_->over = over;
    live_->running = over.empty();
    live_->taken = !over.empty();
    liveWork_.notify_all();
    changed_();
}

// Keeps the job, so the result of the last finished step stays on show. If the thread has not
// taken it yet, it will, but finds cancel set and searches nothing.
void Analyst::StopAnalysis() {
    if (!live_ || !live_->running) return;
    live_->cancel = true;
    live_->running = false;
    changed_();
}

void Analyst::LiveLoop() {
    Asker asker{command_, nullptr};
    std::unique_lock<std::mutex> lock(mu_);
    while (true) {
        liveWork_.wait(lock, [this] { return stopping_ || (live_ && !live_->taken); });
        if (stopping_) break;
        std::shared_ptr<LiveJob> job = live_;
        job->taken = true;
        std::vector<Move> position(job->game.moves.begin(), job->game.moves.begin() + job->at);
        // The tried moves follow directly on the game's first `at` moves, so the side to move
        // depends on both counts.
        position.insert(position.end(), job->variation.begin(), job->variation.end());
        // Each step searches the position again with twice the time, cut to the limit. If the
        // first step were 500 ms and the limit 3000, the steps would be 500, 1000, 2000 and 3000.
        for (int step = std::min(FirstStepMs, job->limitMs); !job->cancel;
             step = std::min(step * 2, job->limitMs)) {
            const Settings settings = AskSettings(job->game.size, job->game.rule, step);
            lock.unlock();
            Opinion o = asker.Ask(settings, position, &job->cancel);
            lock.lock();
            // A cancelled answer is dropped, so that it does not overwrite the result of the step
            // before. running needs no change here, as whoever cancelled has already stopped or
            // replaced the job.
            if (job->cancel) break;
            job->result = o;
            job->stepMs = step;
            // A proven win or loss is the last word: deeper steps find the same.
            const bool proven = o.score && (*o.score >= ProvenScore || *o.score <= -ProvenScore);
            // The step at the limit is the last one, and the cut to limitMs makes sure it is met
            // exactly. An error ends the analysis too, instead of being repeated at every step.
            if (step == job->limitMs || !o.error.empty() || proven) job->running = false;
            changed_();
            if (!job->running) break;
        }
    }
    lock.unlock();
    asker.brain.reset();
}

void Analyst::Review(const GameCopy& game, int from, bool won, bool full, int turnMs,
                     int processes) {
    // The order matters. Cancelling a running review may bring the last finished one back into
    // review_, and the test below then saves it again as lastReview_. A cancelled review is never
    // saved that way.
    CancelReview();
    JoinFinished();
    if (review_ && !review_->cancelled) lastReview_ = review_;
    auto job = std::make_shared<ReviewJob>();
    job->game = game;
    job->from = from;
    job->won = won;
    job->full = full;
    job->turnMs = turnMs;
    // n moves have n + 1 positions, the one before the first move included. From 0, a game of 30
    // moves has 31, or 30 if it ended in a win or a full board, as nothing is left to search at
    // its end.
    const int positions = static_cast<int>(game.moves.size()) - from + 1 - (won || full ? 1 : 0);
    job->opinions.resize(std::max(positions, 0));
    // No more processes than positions, so none is idle, and at least one, as the split divides by
    // this number.
    job->processes = std::max(1, std::min(processes, positions));
    job->active = positions > 0 ? job->processes : 0;
    // Splits the positions into runs that differ by at most one. Ten over three processes: 0 to 3,
    // 3 to 6, 6 to 10, the ends excluded. ReviewWorker computes the same borders again, so the two
    // formulas must stay equal.
    for (int w = 0; w < job->processes; ++w) {
        const int begin = positions * w / job->processes;
        const int end = positions * (w + 1) / job->processes;
        job->left.push_back(end - begin);
        job->since.push_back(job->start);
    }
    if (positions <= 0) job->end = Clock::now();
    // Set before the workers start. They capture the job by shared pointer, so it lives until the
    // last of them ends, even when review_ moves on.
    review_ = job;
    for (int w = 0; w < job->active; ++w) {
        // Raised after ReviewWorker has returned and let go of mu_. JoinFinished relies on that to
        // join while the caller holds mu_.
        auto finished = std::make_shared<std::atomic<bool>>(false);
        workers_.push_back({std::thread([this, job, w, finished] {
                                ReviewWorker(job, w);
                                *finished = true;
                            }),
                            finished});
    }
    // Free memory changes over time, so the limits that State reports are measured again with each
    // review.
    limits_ = ReviewLimits();
    changed_();
}

// A review with no active worker is left alone, so a finished one is never turned into a cancelled
// one. Without a last review to go back to, the cancelled one stays on show with the opinions it
// has.
void Analyst::CancelReview() {
    if (!review_ || review_->active == 0) return;
    review_->cancel = true;
    review_->cancelled = true;
    // The last finished review is shown again.
    if (lastReview_) {
        review_ = lastReview_;
        lastReview_.reset();
    }
    changed_();
}

// Joins only threads whose flag is up. Waiting for any other with mu_ held would deadlock, as that
// worker still needs mu_ to end.
void Analyst::JoinFinished() {
    for (auto it = workers_.begin(); it != workers_.end();) {
        if (*it->finished) {
            it->thread.join();
            it = workers_.erase(it);
        } else {
            ++it;
        }
    }
}

void Analyst::ReviewWorker(std::shared_ptr<ReviewJob> job, int worker) {
    Asker asker{command_, nullptr};
    const Settings settings = AskSettings(job->game.size, job->game.rule, job->turnMs);
    const int positions = static_cast<int>(job->opinions.size());
    const int begin = positions * worker / job->processes;
    const int end = positions * (worker + 1) / job->processes;
    std::unique_lock<std::mutex> lock(mu_);
    for (int i = begin; i < end && !job->cancel; ++i) {
        const std::vector<Move> position(job->game.moves.begin(),
                                         job->game.moves.begin() + job->from + i);
        // Lets ReviewState subtract the time already spent on the current position from the
        // estimate.
        job->since[worker] = Clock::now();
        lock.unlock();
        Opinion o = asker.Ask(settings, position, &job->cancel);
        lock.lock();
        // An answer cut short by a cancel is not counted or stored. A failed one is: its error is
        // kept, and the worker goes on to the next position.
        if (job->cancel) break;
        --job->left[worker];
        job->searchedMs += static_cast<long long>(o.ms);
        job->opinions[i] = o;
        ++job->done;
        if (review_ == job) changed_();
    }
    lock.unlock();
    // Nobody waits for a cancelled brain's goodbye, so it is killed at once to free its core and
    // memory.
    if (job->cancel && asker.brain) asker.brain->Kill();
    asker.brain.reset();  // END, and a kill a second later
    lock.lock();
    // The last worker out ends the review, whichever run it had. Until then lastReview_ is kept,
    // so that a cancel can bring it back.
    if (--job->active == 0) {
        job->end = Clock::now();
        if (review_ == job) {
            if (!job->cancelled) lastReview_.reset();  // this one replaces it now
            changed_();
        }
    }
}

// A hint or an analysis depends only on its first `at` moves: a hint after 10 moves outlives the
// 11th, but not taking back the 10th. A review needs all the moves it was started with, though
// moves played after them do no harm.
void Analyst::GameChanged(long gameId, const std::vector<Move>& moves) {
    const auto same = [&](const GameCopy& game, size_t n) {
        return game.gameId == gameId && SameCells(game.moves, moves, n);
    };
    if (hint_ && !same(hint_->game, hint_->at)) CancelHint();
    if (live_ && !same(live_->game, live_->at)) {
        live_->cancel = true;
        live_.reset();
        changed_();
    }
    if (lastReview_ && !same(lastReview_->game, lastReview_->game.moves.size())) {
        lastReview_.reset();
        changed_();
    }
    if (review_ && !same(review_->game, review_->game.moves.size())) {
        CancelReview();
        review_.reset();
        lastReview_.reset();
        changed_();
    }
}

namespace {

// What a brain answered, as the hint and the live analysis show it: its cell,
// its status line, the verdict of its score and its error.
void ShowOpinion(nlohmann::json& j, const Opinion& o, int side) {
    using nlohmann::json;
    j["cell"] = o.x >= 0 ? json{o.x, o.y} : json(nullptr);
    j["status"] = nullptr;
    j["verdict"] = "";
    if (auto status = manager::ParseStatus(o.status)) {
        j["status"] = *status;
        j["verdict"] = Verdict(side, status->score);
    } else if (!o.status.empty()) {
        // A status text that does not parse is shown as the brain sent it.
        j["text"] = "MESSAGE " + o.status;
    }
    j["error"] = o.error;
}

}  // namespace

nlohmann::json Analyst::State() const {
    using nlohmann::json;
    json s;
    if (live_) {
        const LiveJob& l = *live_;
        json variation = json::array();
        for (const Move& m : l.variation) variation.push_back({m.x, m.y});
        json live = {{"move", l.at},
                     {"variation", variation},
                     {"side", SideAfter(l.at + l.variation.size())},
                     {"limitMs", l.limitMs},
                     {"running", l.running},
                     {"stepMs", l.stepMs}};
        ShowOpinion(live, l.result, live["side"]);
        // An analysis that never ran has no error of its own, so the reason it was not started
        // takes that place.
        if (!l.over.empty()) live["error"] = l.over;
        s["analysis"] = live;
    } else {
        s["analysis"] = nullptr;
    }
    if (hint_) {
        const HintJob& h = *hint_;
        json hint = {{"move", h.at},
                     {"turnMs", h.turnMs},
                     {"side", SideAfter(h.at)},
                     {"running", !h.result.done}};
        // Before the answer comes, the hint carries no cell, status or error at all; running tells
        // the reader to wait.
        if (h.result.done) {
            ShowOpinion(hint, h.result, SideAfter(h.at));
        }
        s["hint"] = hint;
    } else {
        s["hint"] = nullptr;
    }
    s["review"] = review_ ? ReviewState(*review_) : json(nullptr);
    s["lastReview"] = lastReview_ ? ReviewState(*lastReview_) : json(nullptr);
    s["reviewLimits"] = {{"defaultProcesses", limits_.defaultProcesses},
                         {"maxProcesses", limits_.maxProcesses}};
    return s;
}

// While a new review runs, the export and the comments go on using the last finished one instead
// of a table that is still filling. The pointer is borrowed and holds only as long as mu_ keeps
// the jobs in place.
const Analyst::ReviewJob* Analyst::ShownReview() const {
    if (review_ && review_->active > 0 && lastReview_) return lastReview_.get();
    return review_.get();
}

nlohmann::json Analyst::ReviewState(const ReviewJob& r) {
    using nlohmann::json;
    const int total = static_cast<int>(r.opinions.size());
    const bool running = r.active > 0;
    const Clock::time_point now = Clock::now();
    const auto ms = [](Clock::duration d) {
        return static_cast<long long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
    };
    const long long elapsed = ms((running ? now : r.end) - r.start);
    // The time left: what each process has still to search at the time per
    // position so far (the turn time before any came back), less the time
    // its current position has taken; the slowest process's.
    const long long perPosition = r.done > 0 ? r.searchedMs / r.done : r.turnMs;
    long long eta = 0;
    if (running && !r.cancel)
        for (size_t w = 0; w < r.left.size(); ++w)
            if (r.left[w] > 0) eta = std::max(eta, r.left[w] * perPosition - ms(now - r.since[w]));
    // Counted apart because a brain may answer with a move but no score, and such a review can
    // mark nothing.
    int answered = 0, scored = 0;
    for (const Opinion& o : r.opinions) {
        if (o.done && o.x >= 0) ++answered;
        if (o.done && o.score) ++scored;
    }
    json moves = json::array();
    // Indexed by the side's own value, so Black and White must both stay below 3.
    int marks[3][2] = {};  // [side][blunder, mistake]
    for (const ReviewedMove& m : ReviewMoves(r.game.moves, r.from, r.opinions, r.won, r.full)) {
        json j = {{"move", m.move}, {"side", m.side}, {"played", {m.played.x, m.played.y}}};
        j["preferred"] = m.preferred ? json{m.preferred->x, m.preferred->y} : json(nullptr);
        j["before"] = m.before ? json(*m.before) : json(nullptr);
        j["after"] = m.after ? json(*m.after) : json(nullptr);
        j["depth"] = m.depth ? json(*m.depth) : json(nullptr);
        j["mark"] = m.mark;
        if (!m.mark.empty()) ++marks[m.side][m.mark == "blunder" ? 0 : 1];
        moves.push_back(j);
    }
    json summary;
    for (int side : {Black, White})
        summary[side == Black ? "black" : "white"] = {{"blunders", marks[side][0]},
                                                      {"mistakes", marks[side][1]}};
    std::string error;
    // If several positions failed, the error of the latest one in the game is shown.
    for (const Opinion& o : r.opinions)
        if (o.done && !o.error.empty()) error = o.error;
    return {{"running", running},
            {"cancelled", r.cancelled},
            {"done", r.done},
            {"total", total},
            {"turnMs", r.turnMs},
            {"processes", r.processes},
            {"from", r.from},
            {"elapsedMs", elapsed},
            {"etaMs", std::max(eta, 0LL)},
            // Unknown until a brain answered; false when no answer had a score.
            {"scored", answered == 0 ? json(nullptr) : json(scored > 0)},
            {"error", error},
            {"summary", summary},
            {"moves", moves}};
}

// Without a review only the header line is returned. Values still unknown become empty fields, so
// each row keeps its columns.
std::string Analyst::ReviewCsv() const {
    std::ostringstream out;
    out << "move,side,played,preferred,score before,score after,mark,depth\n";
    const ReviewJob* shown = ShownReview();
    if (!shown) return out.str();
    const ReviewJob& r = *shown;
    for (const ReviewedMove& m : ReviewMoves(r.game.moves, r.from, r.opinions, r.won, r.full))
        out << m.move << "," << SideName(m.side) << "," << CellName(m.played, r.game.size) << ","
            << (m.preferred ? CellName(*m.preferred, r.game.size) : "") << ","
            << ScoreText(m.before) << "," << ScoreText(m.after) << "," << m.mark << ","
            << (m.depth ? std::to_string(*m.depth) : "") << "\n";
    return out.str();
}

// Returns one entry per move, the comment on move k at index k - 1. Entries stay empty for moves
// before the review's start and for those without a preferred cell.
std::vector<std::string> Analyst::Comments(size_t moves) const {
    std::vector<std::string> comments(moves);
    const ReviewJob* shown = ShownReview();
    if (!shown) return comments;
    const ReviewJob& r = *shown;
    for (const ReviewedMove& m : ReviewMoves(r.game.moves, r.from, r.opinions, r.won, r.full)) {
        // The review may cover more moves than were asked for; writing those would run past the
        // end of the vector.
        if (m.move > static_cast<int>(moves) || !m.preferred) continue;
        // A blunder from 50 into a proven loss begins with "blunder, brain: ", then names the cell
        // and ends in ", score 50 -> loss". A score that is missing leaves its side of the arrow
        // blank.
        std::string c = m.mark.empty() ? "" : m.mark + ", ";
        c += "brain: " + CellName(*m.preferred, r.game.size);
        if (m.before || m.after)
            c += ", score " + ScoreText(m.before) + " -> " + ScoreText(m.after);
        comments[m.move - 1] = c;
    }
    return comments;
}

}  // namespace webboard

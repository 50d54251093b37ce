// Stress driver: thousands of short games and command sequences against the
// brain, as managers and bad luck produce them. Board sizes 1 to 20, both rules,
// budgets of a few milliseconds to a few hundred, INFO rule changes mid-game,
// TAKEBACK, RESTART, START in mid-game, BOARD resumes with winning-line
// markers, PLAY, ABOUT and INFO while the brain thinks, END and end of input
// while it thinks. Every line must be one of the brain's reply forms, every
// answer a free cell that arrives within timeout_turn plus a tolerance, every
// START and RESTART answered OK, every END obeyed at once; nothing may crash or
// hang.
//
// Each job drives its own brain: process jobs start the built brain (or
// TARVO_BRAIN) through pipes; the in-process job runs the command loop and the
// real worker inside this program, and runs the state check before every
// command the worker is not thinking through and at the end of every turn.
//
//   stress [--games N] [--seconds S] [--seed S] [--jobs N] [--inprocess 0|1]
//          [--tolerance MS] [--verbose]
// Stops after N games or S seconds, whichever comes first. Exit status 1 on
// any fault.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "board/board.h"
#include "platform/platform.h"
#include "protocol/game_record.h"
#include "protocol/protocol.h"
#include "search/turn.h"
#include "tests/support/brain_client.h"
#include "tests/support/engine_reset.h"
#include "tests/support/reply_forms.h"
#include "tests/support/selfplay.h"
#include "tests/support/state_check.h"

namespace tarvo {
namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// ---- the brain as a session: a process or the command loop in this program ----

class Session {
public:
    virtual ~Session() = default;
    virtual bool Start() = 0;
    virtual void Send(const std::string& line) = 0;
    virtual std::optional<std::string> ReadLine(int timeoutMs) = 0;
    virtual std::vector<std::string> ReadAvailable() = 0;
    virtual void CloseInput() = 0;
    virtual std::optional<int> WaitExit(int timeoutMs) = 0;
    virtual void Kill() = 0;
    // A fault seen inside the brain (the in-process state check), or "".
    virtual std::string TakeInternalFault() { return ""; }
    virtual const char* Name() const = 0;
};

class ProcessSession : public Session {
public:
    bool Start() override {
        client_ = std::make_unique<BrainClient>(LineEnd::CrLf);
        return client_->Start(BrainCommand());
    }
    void Send(const std::string& line) override { client_->Send(line); }
    std::optional<std::string> ReadLine(int timeoutMs) override {
        return client_->ReadLine(timeoutMs);
    }
    std::vector<std::string> ReadAvailable() override { return client_->ReadAvailable(); }
    void CloseInput() override { client_->CloseInput(); }
    std::optional<int> WaitExit(int timeoutMs) override { return client_->WaitExit(timeoutMs); }
    void Kill() override { client_.reset(); }
    const char* Name() const override { return "process"; }

private:
    std::unique_ptr<BrainClient> client_;
};

// The command loop of this program, fed through the console hooks. Only one
// can exist: the engine's state is global.
class InProcessSession : public Session {
public:
    InProcessSession() {
        Self = this;
        InitProcessClock();
        TurnHook = CheckedTurn;
        StartWorker();
        SetConsoleHooks(ReadChar, WriteLine);
    }
    ~InProcessSession() override {
        Kill();
        SetConsoleHooks(nullptr, nullptr);
        TurnHook = PlayTurn;
        Self = nullptr;
    }

    bool Start() override {
        Kill();
        ResetEngine();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            input_.clear();
            inputClosed_ = false;
            atLineStart_ = true;
            output_.clear();
            exited_ = false;
        }
        loop_ = std::thread([this] {
            const int status = RunCommandLoop();
            // End of input may leave a turn running; wait for it as the
            // process exit would end it.
            StopThinking();
            Check("after the loop ended");
            std::lock_guard<std::mutex> lock(mutex_);
            exited_ = true;
            exitStatus_ = status;
            changed_.notify_all();
        });
        return true;
    }
    void Send(const std::string& line) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (inputClosed_) return;
        input_.insert(input_.end(), line.begin(), line.end());
        input_.push_back('\r');
        input_.push_back('\n');
        changed_.notify_all();
    }
    std::optional<std::string> ReadLine(int timeoutMs) override {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                               [this] { return !output_.empty(); }))
            return std::nullopt;
        std::string line = output_.front();
        output_.pop_front();
        return line;
    }
    std::vector<std::string> ReadAvailable() override {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::string> lines(output_.begin(), output_.end());
        output_.clear();
        return lines;
    }
    void CloseInput() override {
        std::lock_guard<std::mutex> lock(mutex_);
        inputClosed_ = true;
        changed_.notify_all();
    }
    std::optional<int> WaitExit(int timeoutMs) override {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (!changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                   [this] { return exited_; }))
                return std::nullopt;
        }
        if (loop_.joinable()) loop_.join();
        return exitStatus_;
    }
    void Kill() override {
        if (!loop_.joinable()) return;
        CloseInput();
        if (!WaitExit(60000)) {
            std::fprintf(stderr, "stress: the in-process command loop does not end\n");
            std::abort();
        }
    }
    std::string TakeInternalFault() override {
        std::lock_guard<std::mutex> lock(faultMutex_);
        std::string fault = fault_;
        fault_.clear();
        return fault;
    }
    const char* Name() const override { return "in-process"; }

private:
    static inline InProcessSession* Self = nullptr;
    static inline thread_local bool OnWorker = false;

    static void ResetEngine() {
        ResetEngineToStartup(30000);
        StopRequest = 1;  // the worker is idle
    }

    void Fault(const std::string& what) {
        std::lock_guard<std::mutex> lock(faultMutex_);
        if (fault_.empty()) fault_ = what;
    }
    static void Check(const char* where) {
        const std::string fault = CheckEngineState();
        if (!fault.empty()) Self->Fault(std::string("state check ") + where + ": " + fault);
    }

    static int ReadChar() {
        InProcessSession& s = *Self;
        // A line boundary: unless the last command started a turn (only
        // StartThinking clears StopRequest), the worker is idle.
        bool check;
        {
            std::lock_guard<std::mutex> lock(s.mutex_);
            check = s.atLineStart_;
        }
        if (check && StopRequest.load() == 1) Check("between commands");
        std::unique_lock<std::mutex> lock(s.mutex_);
        s.changed_.wait(lock, [&s] { return !s.input_.empty() || s.inputClosed_; });
        if (s.input_.empty()) return -1;
        const char c = s.input_.front();
        s.input_.pop_front();
        s.atLineStart_ = c == '\n';
        return static_cast<unsigned char>(c);
    }
    static void WriteLine(const char* text, size_t length) {
        InProcessSession& s = *Self;
        std::string line(text, length);
        const ReplyKind kind = ClassifyReply(line);
        if (!OnWorker && (kind == ReplyKind::Status || kind == ReplyKind::NoFreeCell))
            s.Fault("turn line from the main thread: " + line);
        std::lock_guard<std::mutex> lock(s.mutex_);
        s.output_.push_back(std::move(line));
        s.changed_.notify_all();
    }
    static void CheckedTurn() {
        OnWorker = true;
        PlayTurn();
        OnWorker = false;
        Check("after a turn");
    }

    std::thread loop_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<char> input_;
    bool inputClosed_ = false;
    bool atLineStart_ = true;
    std::deque<std::string> output_;
    bool exited_ = false;
    int exitStatus_ = 0;
    std::mutex faultMutex_;
    std::string fault_;
};

// ---- figures shared by the jobs ----

struct Options {
    long games = 2000;
    double seconds = 0;  // 0: no limit
    unsigned seed = 1;
    int jobs = 2;
    int inProcess = 1;
    int toleranceMs = 300;
    bool verbose = false;
};

struct Figures {
    std::mutex mutex;
    long games = 0, commands = 0, answers = 0, processes = 0, faults = 0;
    long wins = 0, draws = 0, unfinished = 0;
    long takebacks = 0, restarts = 0, midStarts = 0, boards = 0, markers = 0, ruleChanges = 0,
         plays = 0;
    long endsThinking = 0, eofsThinking = 0, whileThinking = 0;
    double worstOverMs = -1e9;  // answer time minus timeout_turn, worst seen
    double worstMs = 0;
    int worstTimeout = 0;
    double worstLongOverMs = -1e9, worstLongMs = 0;  // the same for timeout_turn of 50 ms and more
    int worstLongTimeout = 0;
    // The same for timeout_turn of 50 ms and more, leaving out the first turn
    // with stones of each brain, which builds the tables for the first time.
    double worstLaterOverMs = -1e9, worstLaterMs = 0;
    int worstLaterTimeout = 0;
    long quits = 0;  // games ended by END or end of input while the brain thought
    std::vector<std::string> faultTexts;
};

std::atomic<long> GamesStarted{0};
std::atomic<bool> Stop{false};

const int BudgetsMs[] = {1, 2, 3, 5, 8, 10, 15, 20, 30, 50, 80, 100, 150, 200, 300};

// ---- one job: games one after another on one brain ----

class Job {
public:
    Job(Session& session, const Options& options, Figures& figures, unsigned seed)
        : session_(session), options_(options), figures_(figures), random_(seed) {}

    void Run(Clock::time_point deadline) {
        while (!Stop.load()) {
            if (options_.seconds > 0 && Clock::now() >= deadline) break;
            if (GamesStarted.fetch_add(1) >= options_.games) break;
            fault_.clear();
            PlayGame();
            if (fault_.empty()) fault_ = session_.TakeInternalFault();
            std::lock_guard<std::mutex> lock(figures_.mutex);
            ++figures_.games;
            figures_.commands += commands_;
            commands_ = 0;
            if (!fault_.empty()) {
                ++figures_.faults;
                if (figures_.faultTexts.size() < 20)
                    figures_.faultTexts.push_back(std::string(session_.Name()) + ": " + fault_ +
                                                  "\n    game: " + Transcript());
                // Whatever the brain holds now is suspect: start a new one.
                session_.Kill();
                running_ = false;
            }
        }
        if (running_) {
            Send("END");
            if (session_.WaitExit(ScaledTimeout(3000)) != std::optional<int>(0))
                Fault("END at the close: no exit 0");
            running_ = false;
        }
    }

private:
    int Pick(int n) { return static_cast<int>(random_() % static_cast<unsigned>(n)); }
    bool Chance(int percent) { return Pick(100) < percent; }

    void Fault(const std::string& what) {
        if (fault_.empty()) fault_ = what;
    }
    void Send(const std::string& line) {
        session_.Send(line);
        ++commands_;
        if (transcript_.size() < 400) transcript_.push_back(line);
    }
    std::string Transcript() const {
        std::string text;
        for (const std::string& l : transcript_) text += l + " | ";
        return text;
    }

    // A reply line, validated against the brain's forms; nothing on a timeout.
    std::optional<std::string> Read(int timeoutMs) {
        std::optional<std::string> line = session_.ReadLine(timeoutMs);
        if (line && ClassifyReply(*line) == ReplyKind::Invalid)
            Fault("not a reply form: \"" + *line + "\"");
        if (line && transcript_.size() < 400) transcript_.push_back("<" + *line);
        return line;
    }

    bool EnsureProcess() {
        if (running_) return true;
        if (!session_.Start()) {
            Fault("the brain does not start");
            return false;
        }
        running_ = true;
        processBuilt_ = false;
        gameSize_ = 0;  // a fresh brain has no game: RESTART would start two
        std::lock_guard<std::mutex> lock(figures_.mutex);
        ++figures_.processes;
        return true;
    }

    bool Free(int x, int y) const {
        return x >= 0 && y >= 0 && x < size_ && y < size_ && cells_[x][y] == 0;
    }
    bool AnyFree() const {
        for (int x = 0; x < size_; ++x)
            for (int y = 0; y < size_; ++y)
                if (cells_[x][y] == 0) return true;
        return false;
    }
    int Stones() const { return static_cast<int>(moves_.size()); }

    // A cell for the opponent: mostly next to the stones, sometimes anywhere.
    std::optional<Cell> OpponentCell() {
        std::vector<Cell> near, any;
        for (int x = 0; x < size_; ++x)
            for (int y = 0; y < size_; ++y) {
                if (cells_[x][y] != 0) continue;
                any.push_back({x, y});
                bool close = false;
                for (int dx = -2; dx <= 2 && !close; ++dx)
                    for (int dy = -2; dy <= 2 && !close; ++dy) {
                        const int u = x + dx, v = y + dy;
                        if (u >= 0 && v >= 0 && u < size_ && v < size_ &&
                            (cells_[u][v] == 1 || cells_[u][v] == 2))
                            close = true;
                    }
                if (close) near.push_back({x, y});
            }
        if (any.empty()) return std::nullopt;
        if (!near.empty() && !Chance(15)) return near[Pick(static_cast<int>(near.size()))];
        return any[Pick(static_cast<int>(any.size()))];
    }

    // START (or RESTART or RECTSTART) with the INFO burst before the OK is read.
    bool BeginGame(bool mustStart) {
        size_ = Chance(35) ? 15 : Chance(30) ? 20 : 1 + Pick(20);
        rule_ = Pick(2);
        timeoutTurn_ = BudgetsMs[Pick(sizeof BudgetsMs / sizeof BudgetsMs[0])];
        if (Chance(3)) timeoutTurn_ = 0;
        // Mostly no match limit; sometimes a short one, where time_left decides.
        timeLeft_ = Chance(80)   ? 2147483647L
                    : Chance(50) ? 8L * timeoutTurn_ + Pick(200)
                                 : -Pick(100);
        const bool restart = !mustStart && gameSize_ == size_ && Chance(50);
        if (restart)
            Send("RESTART");
        else if (Chance(10))
            Send("RECTSTART " + std::to_string(size_) + "," + std::to_string(size_));
        else
            Send("START " + std::to_string(size_));
        gameSize_ = size_;
        Send("INFO timeout_turn " + std::to_string(timeoutTurn_));
        Send("INFO timeout_match " + std::string(timeLeft_ == 2147483647L ? "0" : "100000"));
        Send("INFO time_left " + std::to_string(timeLeft_));
        Send("INFO max_memory 367001600");
        Send("INFO game_type 1");
        Send("INFO rule " + std::to_string(rule_ | (Chance(20) ? 2 : 0)));
        if (Chance(20)) Send("INFO folder /tmp/stress");
        if (Chance(10)) Send("INFO evaluate 3,4");
        if (!ExpectOk(restart ? "RESTART" : "START")) return false;
        for (auto& row : cells_)
            for (int& c : row) c = 0;
        moves_.clear();
        return true;
    }

    bool ExpectOk(const char* after) {
        std::optional<std::string> welcome = Read(ScaledTimeout(3000));
        if (!welcome || ClassifyReply(*welcome) != ReplyKind::Welcome) {
            Fault(std::string("no welcome line after ") + after);
            return false;
        }
        std::optional<std::string> ok = Read(ScaledTimeout(3000));
        if (ok != std::optional<std::string>("OK")) {
            Fault(std::string("no OK after ") + after + (ok ? ": " + *ok : ""));
            return false;
        }
        return true;
    }

    // Any line that arrived while nothing was asked is a fault.
    void ExpectSilence() {
        for (const std::string& line : session_.ReadAvailable())
            Fault("unrequested line: \"" + line + "\"");
    }

    // Reads the answer to a move request sent at `sent`: the status line, then
    // the move. `about` ABOUT lines may come before the status line or after
    // the move, never between the two.
    std::optional<Cell> ReadAnswer(Clock::time_point sent, int about) {
        bool status = false;
        const int wait = ScaledTimeout(timeoutTurn_ + 10000);
        for (;;) {
            std::optional<std::string> line = Read(wait);
            if (!line) {
                Fault("no answer within " + std::to_string(wait) + " ms");
                return std::nullopt;
            }
            int x = -1, y = -1;
            const ReplyKind kind = ClassifyReply(*line, &x, &y);
            if (kind == ReplyKind::About && about > 0 && !status) {
                --about;
                continue;
            }
            if (kind == ReplyKind::Status && !status) {
                status = true;
                continue;
            }
            if (!status) {
                Fault("expected the status line, got \"" + *line + "\"");
                return std::nullopt;
            }
            const double ms = MsSince(sent);
            // An ABOUT sent while the turn ended is answered after the move.
            for (; about > 0; --about) {
                std::optional<std::string> more = Read(ScaledTimeout(3000));
                if (!more || ClassifyReply(*more) != ReplyKind::About)
                    Fault("no ABOUT line for the ABOUT sent while thinking");
            }
            if (kind == ReplyKind::NoFreeCell) {
                if (AnyFree()) Fault("no free cell claimed on a board with one");
                return std::nullopt;
            }
            if (kind != ReplyKind::Move) {
                Fault("expected a move, got \"" + *line + "\"");
                return std::nullopt;
            }
            NoteTime(ms, !processBuilt_ && !moves_.empty());
            if (ms > timeoutTurn_ + options_.toleranceMs)
                Fault("answer after " + std::to_string(static_cast<int>(ms)) +
                      " ms, timeout_turn " + std::to_string(timeoutTurn_));
            // A winning-line marker stays taken until START or RESTART,
            // across every rebuild: answering one loses the game.
            const bool marker = x < size_ && y < size_ && cells_[x][y] == 3;
            if (!Free(x, y)) {
                Fault("answer " + *line + " is not a free cell" +
                      (marker ? " (a winning-line marker)" : ""));
                return std::nullopt;
            }
            return Cell{x, y};
        }
    }

    void NoteTime(double ms, bool firstBuild) {
        std::lock_guard<std::mutex> lock(figures_.mutex);
        ++figures_.answers;
        if (ms - timeoutTurn_ > figures_.worstOverMs) {
            figures_.worstOverMs = ms - timeoutTurn_;
            figures_.worstMs = ms;
            figures_.worstTimeout = timeoutTurn_;
        }
        if (timeoutTurn_ >= 50 && ms - timeoutTurn_ > figures_.worstLongOverMs) {
            figures_.worstLongOverMs = ms - timeoutTurn_;
            figures_.worstLongMs = ms;
            figures_.worstLongTimeout = timeoutTurn_;
        }
        if (timeoutTurn_ >= 50 && !firstBuild && ms - timeoutTurn_ > figures_.worstLaterOverMs) {
            figures_.worstLaterOverMs = ms - timeoutTurn_;
            figures_.worstLaterMs = ms;
            figures_.worstLaterTimeout = timeoutTurn_;
        }
    }

    void Count(long Figures::*counter) {
        std::lock_guard<std::mutex> lock(figures_.mutex);
        ++(figures_.*counter);
    }

    // Puts a stone in the model; true when it ends the game.
    bool Put(Cell c, int who) {
        cells_[c.x][c.y] = who;
        moves_.push_back({c, who});
        auto at = [this](int x, int y) { return cells_[x][y]; };
        if (!manager::WinningRun(at, size_, rule_ != 0, c.x, c.y).empty()) return true;
        return !AnyFree();
    }

    // Sends a move request (already written by the caller) and takes the
    // engine's answer into the model. False when the game cannot go on.
    bool EngineMoves(Clock::time_point sent, int about, bool& over) {
        std::optional<Cell> answer = ReadAnswer(sent, about);
        if (!moves_.empty()) processBuilt_ = true;
        if (!fault_.empty()) return false;
        if (!answer) {
            over = true;  // full board
            return true;
        }
        over = Put(*answer, 1);
        return true;
    }

    // One move request while the brain may be interrupted: TURN, or an END or
    // end of input while it thinks, or ABOUT and INFO while it thinks.
    bool RequestAfterOpponent(Cell c, bool& over) {
        // Markers on the board too: the rebuild the change brings keeps them.
        if (Chance(4)) {
            rule_ ^= 1;
            Send("INFO rule " + std::to_string(rule_));
            Count(&Figures::ruleChanges);
        }
        if (timeLeft_ != 2147483647L) Send("INFO time_left " + std::to_string(timeLeft_));
        ExpectSilence();
        const Clock::time_point sent = Clock::now();
        Send("TURN " + std::to_string(c.x) + "," + std::to_string(c.y));
        if (Chance(2)) {
            // END while thinking: the turn still ends with its move, then the
            // process exits at once.
            Count(&Figures::endsThinking);
            Count(&Figures::quits);
            Send("END");
            over = true;
            ReadAnswer(sent, 0);
            running_ = false;
            std::optional<int> status = session_.WaitExit(ScaledTimeout(1000) + timeoutTurn_);
            if (status != std::optional<int>(0))
                Fault(status ? "exit status " + std::to_string(*status) + " after END"
                             : "no exit after END");
            return false;
        }
        if (Chance(1)) {
            Count(&Figures::eofsThinking);
            Count(&Figures::quits);
            session_.CloseInput();
            over = true;
            running_ = false;
            std::optional<int> status = session_.WaitExit(ScaledTimeout(1000) + timeoutTurn_);
            if (status != std::optional<int>(0))
                Fault(status ? "exit status " + std::to_string(*status) + " at end of input"
                             : "no exit at end of input");
            session_.ReadAvailable();
            return false;
        }
        int about = 0;
        if (Chance(6)) {
            Count(&Figures::whileThinking);
            Send("ABOUT");
            ++about;
            Send("INFO time_left " + std::to_string(timeLeft_));
            if (Chance(30)) Send("INFO timeout_turn " + std::to_string(timeoutTurn_));
        }
        return EngineMoves(sent, about, over);
    }

    // The current game as a BOARD list, in move order, with markers on some
    // empty cells; who is 1 for the engine's stones.
    void SendBoard(int markers) {
        Send("BOARD");
        for (const auto& m : moves_)
            Send(std::to_string(m.cell.x) + "," + std::to_string(m.cell.y) + "," +
                 std::to_string(m.who));
        SendMarkers(markers);
        Send(Chance(50) ? "DONE" : "done");
    }

    // The game sent as a BOARD list once the engine is silent, and its answer
    // taken into the model. False when the game cannot go on.
    bool BoardAnswered(int markers, bool& over) {
        Count(&Figures::boards);
        ExpectSilence();
        const Clock::time_point sent = Clock::now();
        SendBoard(markers);
        return EngineMoves(sent, 0, over);
    }

    // BOARD entries marking up to `count` empty cells, which join the game's
    // markers.
    void SendMarkers(int count) {
        for (int i = 0; i < count; ++i) {
            std::optional<Cell> c = OpponentCell();
            if (!c) break;
            Send(std::to_string(c->x) + "," + std::to_string(c->y) + ",3");
            cells_[c->x][c->y] = 3;
            Count(&Figures::markers);
        }
    }

    void PlayGame() {
        transcript_.clear();
        commands_ = 0;
        if (!EnsureProcess()) return;
        const bool mustStart = forceStart_;
        forceStart_ = false;
        if (!BeginGame(mustStart)) return;
        const int maxEngineMoves = Chance(20) ? 400 : 3 + Pick(25);
        int engineMoves = 0;
        bool over = false;

        // Opening: the engine first, the opponent first, or a position by BOARD.
        const int opening = Pick(10);
        if (opening < 3) {
            ExpectSilence();
            const Clock::time_point sent = Clock::now();
            Send("BEGIN");
            if (!EngineMoves(sent, 0, over)) return;
            ++engineMoves;
        } else if (opening < 5 && size_ >= 3) {
            const int stones = Pick(std::min(size_ * size_ - 1, 12)) + 1;
            for (int i = 0; i < stones; ++i) {
                std::optional<Cell> c = OpponentCell();
                if (!c) break;
                if (Put(*c, i % 2 == 0 ? 2 : 1)) {
                    // Keep openings undecided: no five in the list.
                    cells_[c->x][c->y] = 0;
                    moves_.pop_back();
                    break;
                }
            }
            if (!BoardAnswered(Chance(30) ? 1 + Pick(3) : 0, over)) return;
            ++engineMoves;
        }

        while (!over && engineMoves < maxEngineMoves && fault_.empty()) {
            const int event = Pick(100);
            if (event < 4 && moves_.size() >= 2) {
                // TAKEBACK of the last two stones, the way Piskvork undoes a move.
                Count(&Figures::takebacks);
                for (int i = 0; i < 2; ++i) {
                    const Cell last = moves_.back().cell;
                    Send("TAKEBACK " + std::to_string(last.x) + "," + std::to_string(last.y));
                    std::optional<std::string> ok = Read(ScaledTimeout(3000));
                    if (ok != std::optional<std::string>("OK")) {
                        Fault("TAKEBACK answered " + (ok ? *ok : std::string("nothing")));
                        return;
                    }
                    cells_[last.x][last.y] = 0;
                    moves_.pop_back();
                }
                continue;
            }
            if (event < 6 && !moves_.empty()) {
                // The game resumed: RESTART and the whole position by BOARD.
                Count(&Figures::restarts);
                Send("RESTART");
                if (!ExpectOk("RESTART")) return;
                for (int x = 0; x < size_; ++x)
                    for (int y = 0; y < size_; ++y)
                        if (cells_[x][y] == 3) cells_[x][y] = 0;
                if (!BoardAnswered(Chance(50) ? 1 + Pick(4) : 0, over)) return;
                ++engineMoves;
                continue;
            }
            if (event < 7) {
                // START in mid-game: the old game is dropped.
                Count(&Figures::midStarts);
                return PlayGameAfterMidStart();
            }
            if (event < 8) {
                // A BOARD list in mid-game adds its stones; its markers join
                // the game's, and the engine must not answer one.
                std::optional<Cell> c = OpponentCell();
                if (!c) break;
                if (Put(*c, 2)) break;
                Count(&Figures::boards);
                Send("BOARD");
                Send(std::to_string(c->x) + "," + std::to_string(c->y) + ",2");
                SendMarkers(1 + Pick(2));
                ExpectSilence();
                const Clock::time_point sent = Clock::now();
                Send("done");
                if (!EngineMoves(sent, 0, over)) return;
                ++engineMoves;
                continue;
            }
            if (event < 9) {
                // PLAY: the manager places the engine's stone itself.
                std::optional<Cell> c = OpponentCell();
                if (!c) break;
                Count(&Figures::plays);
                const std::string cell = std::to_string(c->x) + "," + std::to_string(c->y);
                Send("PLAY " + cell);
                std::optional<std::string> echo = Read(ScaledTimeout(3000));
                if (echo != std::optional<std::string>(cell)) {
                    Fault("PLAY " + cell + " answered " + (echo ? *echo : std::string("nothing")));
                    return;
                }
                over = Put(*c, 1);
                continue;
            }
            std::optional<Cell> c = OpponentCell();
            if (!c) break;
            if (Put(*c, 2)) break;  // the opponent won or filled the board
            if (!RequestAfterOpponent(*c, over)) return;
            ++engineMoves;
        }
        std::lock_guard<std::mutex> lock(figures_.mutex);
        if (!fault_.empty()) return;
        if (!over)
            ++figures_.unfinished;
        else if (AnyFree())
            ++figures_.wins;
        else
            ++figures_.draws;
    }

    void PlayGameAfterMidStart() {
        // The next game starts with START whatever its size.
        std::lock_guard<std::mutex> lock(figures_.mutex);
        ++figures_.unfinished;
        forceStart_ = true;
    }

    struct Move {
        Cell cell;
        int who;
    };

    Session& session_;
    const Options& options_;
    Figures& figures_;
    std::mt19937 random_;
    bool running_ = false;
    bool forceStart_ = false;
    std::string fault_;
    long commands_ = 0;
    std::vector<std::string> transcript_;

    int size_ = 15, gameSize_ = 0, rule_ = 0, timeoutTurn_ = 10;
    long timeLeft_ = 2147483647L;
    int cells_[20][20] = {};  // 0 empty, 1 the engine, 2 the opponent, 3 a marker
    std::vector<Move> moves_;
    bool processBuilt_ = false;  // this brain has built its tables once
};

bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        const char* v = nullptr;
        if (arg == "--verbose")
            options.verbose = true;
        else if ((arg == "--games" || arg == "--seconds" || arg == "--seed" || arg == "--jobs" ||
                  arg == "--inprocess" || arg == "--tolerance") &&
                 (v = value())) {
            if (arg == "--games")
                options.games = std::atol(v);
            else if (arg == "--seconds")
                options.seconds = std::atof(v);
            else if (arg == "--seed")
                options.seed = static_cast<unsigned>(std::strtoul(v, nullptr, 10));
            else if (arg == "--jobs")
                options.jobs = std::atoi(v);
            else if (arg == "--inprocess")
                options.inProcess = std::atoi(v);
            else
                options.toleranceMs = std::atoi(v);
        } else {
            std::fprintf(
                stderr,
                "usage: stress [--games N] [--seconds S] [--seed S] [--jobs N] [--inprocess 0|1] "
                "[--tolerance MS] [--verbose]\n");
            return false;
        }
    }
    return true;
}

}  // namespace
}  // namespace tarvo

int main(int argc, char** argv) {
    using namespace tarvo;
    Options options;
    if (!ParseOptions(argc, argv, options)) return 2;
    std::printf(
        "stress: up to %ld games%s, seed %u, %d process job(s)%s, tolerance %d ms\n", options.games,
        options.seconds > 0 ? (" or " + std::to_string(options.seconds) + " s").c_str() : "",
        options.seed, options.jobs, options.inProcess ? " + 1 in-process job" : "",
        options.toleranceMs);
    std::fflush(stdout);

    Figures figures;
    const Clock::time_point start = Clock::now();
    const Clock::time_point deadline =
        start + std::chrono::milliseconds(static_cast<long>(options.seconds * 1000));
    std::vector<std::unique_ptr<Session>> sessions;
    std::vector<std::unique_ptr<Job>> jobs;
    for (int j = 0; j < options.jobs; ++j) sessions.push_back(std::make_unique<ProcessSession>());
    if (options.inProcess) sessions.push_back(std::make_unique<InProcessSession>());
    for (size_t j = 0; j < sessions.size(); ++j)
        jobs.push_back(
            std::make_unique<Job>(*sessions[j], options, figures, options.seed * 7919u + 31u * j));
    std::vector<std::thread> threads;
    for (auto& job : jobs) threads.emplace_back([&job, deadline] { job->Run(deadline); });

    // Progress every ten seconds.
    std::thread progress([&] {
        while (!Stop.load()) {
            for (int i = 0; i < 100 && !Stop.load(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (Stop.load()) break;
            std::lock_guard<std::mutex> lock(figures.mutex);
            std::printf("  %.0f s: %ld games, %ld commands, %ld answers, %ld faults\n",
                        MsSince(start) / 1000, figures.games, figures.commands, figures.answers,
                        figures.faults);
            std::fflush(stdout);
        }
    });
    for (auto& t : threads) t.join();
    Stop = true;
    progress.join();
    jobs.clear();
    sessions.clear();

    std::printf(
        "stress: %ld games (%ld won, %ld drawn, %ld unfinished, %ld ended by END or end of input) "
        "in %.1f s "
        "on %ld brain starts\n",
        figures.games, figures.wins, figures.draws, figures.unfinished, figures.quits,
        MsSince(start) / 1000, figures.processes);
    std::printf(
        "  %ld commands, %ld answers; %ld takebacks, %ld restarts with BOARD, %ld START in "
        "mid-game, "
        "%ld BOARD lists, %ld markers, %ld rule changes, %ld PLAY, %ld END and %ld end of input "
        "while "
        "thinking, %ld ABOUT/INFO while thinking\n",
        figures.commands, figures.answers, figures.takebacks, figures.restarts, figures.midStarts,
        figures.boards, figures.markers, figures.ruleChanges, figures.plays, figures.endsThinking,
        figures.eofsThinking, figures.whileThinking);
    std::printf(
        "  worst answer: %.1f ms against timeout_turn %d ms (%+.1f ms); with timeout_turn >= 50 "
        "ms: %.1f ms "
        "against %d ms (%+.1f ms)\n",
        figures.worstMs, figures.worstTimeout, figures.worstOverMs, figures.worstLongMs,
        figures.worstLongTimeout, figures.worstLongOverMs);
    std::printf(
        "  worst answer with timeout_turn >= 50 ms after each brain's first build: %.1f ms against "
        "%d ms "
        "(%+.1f ms)\n",
        figures.worstLaterMs, figures.worstLaterTimeout, figures.worstLaterOverMs);
    for (const std::string& f : figures.faultTexts) std::printf("FAULT %s\n", f.c_str());
    std::printf("stress: %ld faults\n", figures.faults);
    return figures.faults == 0 ? 0 : 1;
}

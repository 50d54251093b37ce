// The game controller: one game at a time, shared by every browser tab. The
// HTTP threads call the operations below, which check and change the game
// under a mutex and return at once; a controller thread owns the brain
// processes and drives them (start, move requests, takebacks, end), so no
// HTTP thread ever waits on a brain. Every change raises the version and
// wakes the event streams.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "analysis.h"
#include "manager/brain.h"
#include "manager/record.h"
#include "manager/referee.h"
#include "manager/status.h"

namespace webboard {

using manager::Black;
using manager::Cell;
using manager::Clock;
using manager::Move;
using manager::Opening;
using manager::Opponent;
using manager::White;

// Who plays: the person Black or White against the brain, or brains both sides.
// The HTTP API names them "black", "white", "watch".
enum class Mode { Black, White, Watch };
std::optional<Mode> ParseMode(const std::string& name);
const char* ModeName(Mode mode);

// A status line that came with a brain's move in the game.
struct EngineEntry {
    int move = 0;  // 1-based number of the move it came with
    int side = 0;
    manager::Status status;
};

struct Result {
    int winner = 0;
    std::string reason;  // "five", "full", "forfeit"
    std::string text;
    std::vector<Cell> line;
};

// Outcome of an operation: HTTP status and, when refused, the message.
struct Answer {
    int status = 200;
    std::string error;
};

class Controller {
public:
    struct Options {
        std::vector<std::string> brain1;  // black in watch mode, the person's opponent otherwise
        std::vector<std::string> brain2;  // white in watch mode; empty: brain1 again
        std::vector<Opening> openings;
    };
    explicit Controller(Options options);
    ~Controller();  // ends the brains and the controller thread
    Controller(const Controller&) = delete;
    Controller& operator=(const Controller&) = delete;

    Answer NewGame(int size, int rule, int turnMs, const std::string& mode,
                   std::optional<int> opening);
    Answer Move(int x, int y);
    Answer Undo();
    Answer Swap();
    // A record to look at; a plain list takes size (default: the current
    // game's) when it gives none and its moves fit.
    Answer Load(const std::string& format, const std::string& text,
                std::optional<int> size = std::nullopt);
    // Play goes on from the first fromMove moves (default: all of them).
    Answer Continue(const std::string& mode, int turnMs,
                    std::optional<int> fromMove = std::nullopt);
    // A watched game paused: the brain that thinks finishes its move, then no
    // brain is asked for one until it is resumed.
    Answer PauseWatch(bool pause);
    // A position set up stone by stone (x, y, side) as the start of a game,
    // shown like a loaded one until Continue; refused when it holds a win
    // or stone counts no game can have, or toMove does not follow from them.
    Answer Setup(int size, int rule, const std::vector<webboard::Move>& stones, int toMove);
    // The brain's move after the first `at` moves (default: all), apart from
    // the game; any change of the game cancels it.
    Answer Hint(std::optional<int> at, int turnMs);
    Answer CancelHint();
    // Every position of the game, processes at a time.
    Answer Review(int turnMs, std::optional<int> processes);
    Answer CancelReview();
    // The live analysis of the position after the first `at` moves (default:
    // all) and then variation; limitMs: its longest step.
    Answer Analyse(std::optional<int> at, const std::vector<Cell>& variation, int limitMs);
    Answer StopAnalysis();
    // "letters" (h8) or "numbers" (7,7): how messages name cells.
    Answer SetNotation(const std::string& notation);
    std::string ReviewCsv() const;
    // The record, with the review's comments where the format has room.
    std::string Save(const std::string& format) const;

    nlohmann::json State() const;
    // The current game's settings, the defaults of the routes that change it.
    int Size() const;
    int Rule() const;
    int TurnMs() const;
    nlohmann::json Openings() const;
    // Waits until the version differs from seen (or timeoutMs pass, or
    // Shutdown); the version then.
    long WaitChange(long seen, int timeoutMs) const;
    // Wakes every waiter for good (the server is stopping).
    void Shutdown();
    bool ShuttingDown() const { return stopping_; }

private:
    using Lock = std::unique_lock<std::mutex>;

    // The controller thread and its steps; each is called with mu_ held and
    // returns with it held, and releases it while it waits on a brain.
    void Run();
    void StartBrains(Lock& lock);
    // Takebacks for the stones a brain holds that the game lost; true when a
    // brain needed them.
    bool BringUpToPosition(Lock& lock);
    void RequestMove(Lock& lock, int side);
    // The brain's reply on the board; false when the brain forfeited.
    bool ApplyReply(int side, const manager::Reply& reply);

    // The rest need mu_ held.
    // A fresh game (new, loaded or set up) of these settings, its brains and
    // analysis gone with the old one; then its stones, one by one.
    void StartGame(int size, int rule, int turnMs, Mode mode, bool paused);
    void Changed();  // version up, wake the streams and the controller thread
    void Forfeit(int side, const std::string& reason);
    std::string ApplyMove(int x, int y, int side, int ms);  // error when illegal
    void TruncateTo(size_t moves);
    void MovesChanged();  // the analyst's jobs follow the game
    void Cancel();        // an in-flight brain request is void
    void NewBrains();
    // A cell in the notation chosen, on the current board or one of size.
    std::string CellText(int x, int y, int size = 0) const;
    int ToMove() const { return game_.moves.size() % 2 == 0 ? Black : White; }
    int Human() const;  // the person's side, 0 when watching
    bool BrainPlays(int side) const;
    int SlotFor(int side) const;  // the brain slot that plays side
    manager::Settings BrainSettings() const;
    std::vector<std::string> CommandFor(int slot) const;

    Options options_;
    mutable std::mutex mu_;
    mutable std::condition_variable changed_;  // streams wait on it
    std::condition_variable work_;             // the controller thread waits on it
    std::atomic<bool> stopping_{false};
    std::atomic<bool> cancel_{false};

    // The game, guarded by mu_.
    struct Game {
        int size = 15, rule = 0, turnMs = 1000;
        Mode mode = Mode::Black;
        bool paused = false;       // a loaded game: no brain plays until Continue
        bool watchPaused = false;  // a watched game held between moves
        std::vector<webboard::Move> moves;
        manager::Referee referee{15, 0};  // the stones of moves
        std::vector<EngineEntry> engine;
        std::optional<Result> result;
        std::string message;
        int fixed = 0;  // opening stones, not taken back by undo
        int setup = 0;  // the first moves are a position set up, not played
        int thinkingSide = 0;
        Clock::time_point thinkStart, lastMove;
        int usedMs[3] = {0, 0, 0};
    } game_;
    std::atomic<bool> letters_{true};  // the notation of messages
    std::string names_[2];             // each slot's brain, from ABOUT once it has answered
    long version_ = 1;
    long serial_ = 0;  // every change of the game that a brain request depends on
    long epoch_ = 0;   // a new set of brain processes is wanted

    std::unique_ptr<manager::Brain> slots_[2];  // the controller thread's alone
    long brainEpoch_ = 0;  // the first game's brain starts when it is first to move
    std::thread thread_;
    long gameId_ = 0;  // a new, loaded or set-up game
    Analyst analyst_;  // last: its threads use the members above
};

}  // namespace webboard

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

#include "manager.h"
#include "record.h"
#include "referee.h"

namespace board {

// One parsed status line `MESSAGE a | b | Tms | c | s | r | score [:-)]`.
struct EngineEntry {
    int move = 0;  // 1-based number of the move it came with
    int side = 0;
    int depth = 0, searchDepth = 0, timeMs = 0, nodesPerMs = 0, score = 0;
    std::string text;
};
std::optional<EngineEntry> ParseStatus(const std::string& status);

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
    Answer Load(const std::string& format, const std::string& text);
    Answer Continue(const std::string& mode, int turnMs);
    std::string Save(const std::string& format) const;

    nlohmann::json State() const;
    nlohmann::json Openings() const;
    // Waits until the version differs from seen (or timeoutMs pass, or
    // Shutdown); the version then.
    long WaitChange(long seen, int timeoutMs) const;
    // Wakes every waiter for good (the server is stopping).
    void Shutdown();
    bool ShuttingDown() const { return stopping_; }

    // The match clock each brain gets for a game: enough for every move of a
    // full board at the turn limit, so the turn limit is what binds.
    static int MatchMs(int size, int turnMs);

private:
    struct Slot {
        std::unique_ptr<Manager> manager;
        int side = 0;
        std::vector<board::Move> known;  // the record as the brain has it
        bool knownValid = true;          // false: the brain needs BOARD
    };

    void Run();
    void Changed();                                     // version up, wake the streams; mu_ held
    void Forfeit(int side, const std::string& reason);  // mu_ held
    int ToMove() const { return game_.moves.size() % 2 == 0 ? Black : White; }
    bool BrainPlays(int side) const;
    std::vector<std::string> CommandFor(int slot) const;
    void Cancel();  // an in-flight brain request is void; mu_ held
    std::string ApplyMove(int x, int y, int side, int ms);  // mu_ held; error when illegal

    Options options_;
    mutable std::mutex mu_;
    mutable std::condition_variable changed_;  // streams wait on it
    std::condition_variable work_;             // the controller thread waits on it
    std::atomic<bool> stopping_{false};
    std::atomic<bool> cancel_{false};

    // The game, guarded by mu_.
    struct Game {
        int size = 15, rule = 0, turnMs = 1000;
        std::string mode = "black";
        int human = Black;    // 0 when watching
        bool paused = false;  // a loaded game: no brain plays until Continue
        std::vector<board::Move> moves;
        std::vector<EngineEntry> engine;
        std::optional<Result> result;
        std::string message;
        int fixed = 0;  // opening stones, not taken back by undo
        int thinkingSide = 0;
        Clock::time_point thinkStart, lastMove;
        int usedMs[3] = {0, 0, 0};
    } game_;
    long version_ = 1;
    long serial_ = 0;  // every change of the game that a brain request depends on
    long epoch_ = 0;   // a new set of brain processes is wanted

    Slot slots_[2];        // the controller thread's alone
    long brainEpoch_ = 0;  // the first game's brain starts when it is first to move
    std::thread thread_;
};

}  // namespace board

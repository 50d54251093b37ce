// The manager's side of the brain protocol for one brain process, as
// tournament managers drive a brain: START and a burst of INFO lines without
// waiting for OK, INFO time_left before every move request, BEGIN, TURN,
// BOARD ... DONE, TAKEBACK, RESTART, END (and a kill one second later).
//
// A move reply is a line that is exactly `x,y`. While a move is awaited,
// MESSAGE and DEBUG lines are status and log lines, ERROR and UNKNOWN lines are
// skipped; any other line, an exit, or no move within the turn limit plus the
// tolerance forfeits.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "process.h"
#include "referee.h"

namespace board {

constexpr int ToleranceMs = 1000;  // past timeout_turn before a move counts as late
constexpr int StartTimeoutMs = 5000;
constexpr int ReplyTimeoutMs = 3000;  // TAKEBACK, RESTART
constexpr int MaxMemory = 350000000;

struct Settings {
    int size = 15;
    int rule = 0;
    int turnMs = 1000;
    int matchMs = 0;   // 0: no match clock
    int gameType = 1;  // 0 a person is the opponent, 1 another brain
};

// What came back from a move request.
struct Reply {
    enum class Kind { Move, Forfeit, Cancelled } kind = Kind::Forfeit;
    int x = -1;
    int y = -1;
    int ms = 0;          // from sending the request to the move line
    std::string status;  // the last MESSAGE line before the move, without "MESSAGE "
    std::string reason;  // why it forfeits: "timed out after 2100 ms", ...
};

// A stone for BOARD: who 1 the brain's own, 2 the opponent's.
struct BoardStone {
    int x, y, who;
};

class Manager {
public:
    explicit Manager(std::vector<std::string> command) : command_(std::move(command)) {}
    ~Manager();  // ends a brain still running (END, kill a second later)

    // Starts the process, sends START and the INFO lines, waits for OK. An
    // error message when the brain does not start or does not answer OK.
    std::string Start(const Settings& settings, const std::atomic<bool>* cancel = nullptr);
    bool Running() const { return process_ != nullptr; }

    // timeLeft goes out as INFO time_left first; the turn limit is the
    // smaller of timeout_turn and timeLeft, plus the tolerance.
    Reply Begin(int timeLeft, const std::atomic<bool>* cancel = nullptr);
    Reply Turn(int x, int y, int timeLeft, const std::atomic<bool>* cancel = nullptr);
    Reply Board(const std::vector<BoardStone>& stones, int timeLeft,
                const std::atomic<bool>* cancel = nullptr);
    // TAKEBACK x,y: true when the brain answers OK.
    bool Takeback(int x, int y);
    // RESTART: true when the brain answers OK (it then has an empty board).
    bool Restart();
    // END, then a kill when the process has not exited a second later.
    void End();
    // A kill without END (a brain that forfeited or is busy on a cancelled move).
    void Kill();

    const std::vector<std::string>& Command() const { return command_; }

private:
    Reply Request(const std::vector<std::string>& lines, int timeLeft,
                  const std::atomic<bool>* cancel);
    // The first line that is not MESSAGE or DEBUG, or "" when none came in time.
    std::string Answer(int timeoutMs);

    std::vector<std::string> command_;
    Settings settings_;
    std::unique_ptr<Process> process_;
};

// A move line: exactly two integers and a comma.
bool ParseMoveLine(const std::string& line, int& x, int& y);
// The line's first word in upper case ("MESSAGE", "ERROR", ...).
std::string Keyword(const std::string& line);

}  // namespace board

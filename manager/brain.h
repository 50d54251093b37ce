// The manager's side of the brain protocol for one brain process, as
// tournament managers drive a brain: START (or RESTART) and a burst of INFO
// lines without waiting for OK, ABOUT for its name, INFO time_left before
// every move request, BEGIN, TURN, BOARD ... DONE (after RESTART to a brain
// that holds a game), TAKEBACK, END (and a kill a second later).
//
// A move reply is a line that is exactly `x,y`. While a move is awaited,
// MESSAGE and DEBUG lines are status and log lines, ERROR and UNKNOWN lines are
// skipped (a strict manager skips MESSAGE lines alone); any other line, an
// exit, or no move within the turn limit plus the tolerance forfeits. A line
// longer than MaxLine bytes is read as far as its first word: a long status
// line is skipped whole, anything else forfeits.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "manager/process.h"
#include "manager/referee.h"

namespace manager {

constexpr int ToleranceMs = 1000;  // past timeout_turn before a move counts as late
constexpr int StartTimeoutMs = 5000;
constexpr int ReplyTimeoutMs = 3000;  // TAKEBACK, RESTART
constexpr int AboutTimeoutMs = 1000;
constexpr int EndTimeoutMs = 1000;  // from END to the kill
constexpr int MaxMemory = 350000000;

struct Settings {
    int size = 15;
    int rule = 0;
    int turnMs = 1000;
    int matchMs = 0;   // 0: no match clock
    int gameType = 1;  // 0 a person is the opponent, 1 another brain
    int toleranceMs = ToleranceMs;
    std::string folder{};  // INFO folder when set
    bool strict = false;   // only MESSAGE lines are skipped
};

// What came back from a move request.
struct Reply {
    enum class Kind { Move, Forfeit, Cancelled } kind = Kind::Forfeit;
    // Why a request forfeits.
    enum class Fault { None, NotRunning, Timeout, Exited, Malformed, Refused } fault = Fault::None;
    enum class Request { Begin, Turn, Board } request = Request::Begin;
    int x = -1;
    int y = -1;
    double ms = 0;       // from sending the request to the move line
    std::string status;  // the last MESSAGE line before the move, without "MESSAGE "
    std::string line;    // the line read where a move was expected (Malformed)
    std::string reason;  // why it forfeits: "no move within 300 ms (+1000 ms tolerance)", ...
};

class Brain {
public:
    explicit Brain(std::vector<std::string> command);
    ~Brain();  // ends a brain still running (END, kill a second later)
    Brain(const Brain&) = delete;
    Brain& operator=(const Brain&) = delete;

    // The process alone: "" or why it cannot run.
    std::string Launch();
    // START n, or RESTART, and the INFO burst, without waiting for OK.
    bool SendNewGame(const Settings& settings, bool restart = false);
    // The OK to the START or RESTART just sent: "" or what came instead
    // ("did not answer START with OK within 5 s", "answered START with ..."),
    // worded to follow "the brain ".
    std::string AwaitOk(int timeoutMs = StartTimeoutMs, const std::atomic<bool>* cancel = nullptr);
    // Launch, START and the burst, OK, then ABOUT: "" or why the brain cannot
    // play; it is killed then.
    std::string Start(const Settings& settings, const std::atomic<bool>* cancel = nullptr);
    bool Running() const { return process_ != nullptr; }
    // The process's id while it runs, else -1: for what the system tells of it.
    pid_t Pid() const { return process_ ? process_->Pid() : -1; }

    // ABOUT: the first line after it is its answer; its name="..." becomes
    // Name(). Nothing is waited for past timeoutMs.
    void About(int timeoutMs = AboutTimeoutMs);
    // The name from ABOUT, else the file name of the command.
    const std::string& Name() const { return name_; }

    // Asks the brain playing side for its move after game (sides alternate
    // from Black): BEGIN on an empty board, TURN when it holds all of game
    // but the last stone, else BOARD, after RESTART when it holds a game.
    // timeLeft goes out as INFO time_left first; the turn limit is the
    // smaller of timeout_turn and timeLeft, plus the tolerance.
    Reply Play(const std::vector<Move>& game, int side, int timeLeft,
               const std::atomic<bool>* cancel = nullptr);
    // True when the brain holds stones that game no longer has.
    bool HoldsMoreThan(const std::vector<Move>& game) const;
    // TAKEBACK for each of them, last first; when the brain refuses one,
    // RESTART (its next request is then a BOARD), and when it refuses that
    // too, a kill. "" or a notice of what happened.
    std::string TakeBackTo(const std::vector<Move>& game);
    // TAKEBACK x,y: true when the brain answers OK.
    bool Takeback(int x, int y);
    // RESTART: true when the brain answers OK (it then has an empty board).
    bool Restart();
    // END, then a kill when the process has not exited waitMs later; the exit
    // status, or nothing when it had to be killed.
    std::optional<int> End(int waitMs = EndTimeoutMs);
    // A kill without END (a brain that forfeited or is busy on a cancelled move).
    void Kill();

    // A line as it is (an extra INFO key, a raw command).
    bool Send(const std::string& line);
    void SetLineEnd(Process::LineEnd lineEnd) { lineEnd_ = lineEnd; }
    const std::vector<std::string>& Command() const { return command_; }
    // The settings of the last START or RESTART.
    const Settings& GameSettings() const { return settings_; }

private:
    Reply Request(Reply::Request kind, const std::vector<std::string>& lines, int timeLeft,
                  const std::atomic<bool>* cancel);
    // The first line that is not MESSAGE or DEBUG, or "" when none came in time.
    std::string Answer(int timeoutMs);

    std::vector<std::string> command_;
    std::string name_;
    Settings settings_;
    std::string sent_ = "START";  // the command AwaitOk waits on
    Process::LineEnd lineEnd_ = Process::LineEnd::CrLf;
    std::unique_ptr<Process> process_;
    // The game the brain holds and the side it plays in it; nothing when
    // unknown (a request went unanswered).
    std::optional<std::vector<Move>> held_;
    int heldSide_ = 0;
};

// A move request as the web board's brains get it, the one way they are
// started, asked and ended: the brain in slot is asked for its move after game.
// An empty slot, or one whose brain stopped running, gets a fresh process from
// command, started on settings (then handed to started, when given). With
// newGame a running brain first gets RESTART (START n for another size) and
// the INFO burst, so its answer depends on game alone. A reply other than a
// move kills the process (it may be busy on a search nobody wants) and
// empties the slot; a brain that cannot start forfeits with fault NotRunning.
Reply Ask(std::unique_ptr<Brain>& slot, const std::vector<std::string>& command,
          const Settings& settings, const std::vector<Move>& game, int side, int timeLeft,
          bool newGame, const std::atomic<bool>* cancel,
          const std::function<void(Brain&)>& started = {});

// What a brain is called before ABOUT answers: the file name of the command's
// first word.
std::string CommandName(const std::vector<std::string>& command);
// A move line: exactly two integers and a comma.
bool ParseMoveLine(const std::string& line, int& x, int& y);
// The line's first word in upper case ("MESSAGE", "ERROR", ...).
std::string Keyword(const std::string& line);
// The value of key="..." in an ABOUT answer, or "".
std::string AboutField(const std::string& about, const std::string& key);

}  // namespace manager

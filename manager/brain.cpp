// Driving one brain process through the protocol.
#include "manager/brain.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace manager {
namespace {

// Counts the leading stones two games share, by cell alone: side and time are ignored. It stops at
// the first difference, so a later match adds nothing.
size_t CommonCells(const std::vector<Move>& a, const std::vector<Move>& b) {
    size_t n = 0;
    while (n < a.size() && n < b.size() && a[n].x == b[n].x && a[n].y == b[n].y) ++n;
    return n;
}

std::string Seconds(int ms) {
    return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

}  // namespace

// The text is split at the first comma, so in "1,2,3" the second part is "2,3" and fails on its
// comma; blanks fail as well. x may already be overwritten when the second number turns out bad. A
// value off the board, such as -1, still parses.
bool ParseMoveLine(const std::string& line, int& x, int& y) {
    const size_t comma = line.find(',');
    if (comma == std::string::npos) return false;
    auto number = [](const std::string& s, int& value) {
        size_t i = !s.empty() && s[0] == '-' ? 1 : 0;
        // Rejects an empty part and a lone minus sign. At most nine characters keep the value
        // within 999999999, so std::stoi cannot overflow.
        if (i == s.size() || s.size() > 9) return false;
        for (size_t k = i; k < s.size(); ++k)
            if (!std::isdigit(static_cast<unsigned char>(s[k]))) return false;
        value = std::stoi(s);
        return true;
    };
    return number(line.substr(0, comma), x) && number(line.substr(comma + 1), y);
}

std::string Keyword(const std::string& line) {
    std::string word;
    for (char c : line) {
        if (c == ' ' || c == '\t') break;
        word += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return word;
}

std::string AboutField(const std::string& about, const std::string& key) {
    const std::string start = key + "=\"";
    for (size_t at = about.find(start); at != std::string::npos; at = about.find(start, at + 1)) {
        // The key must start the answer or follow a blank or a comma, so a search for name passes
        // over surname="..." and goes on.
        if (at > 0 && about[at - 1] != ' ' && about[at - 1] != ',') continue;
        const size_t from = at + start.size();
        const size_t end = about.find('"', from);
        if (end == std::string::npos) return "";
        return about.substr(from, end - from);
    }
    return "";
}

std::string CommandName(const std::vector<std::string>& command) {
    return command.empty() ? "" : std::filesystem::path(command[0]).filename().string();
}

// name_ is built from the member command_, as the parameter has been moved from by then. This
// relies on command_ being declared before name_ in the class.
Brain::Brain(std::vector<std::string> command)
    : command_(std::move(command)), name_(CommandName(command_)) {}

Brain::~Brain() {
    End();
}

// A failed start empties process_ again, so Running() turns true only for a process that started.
// held_ stays unknown until an OK is read.
std::string Brain::Launch() {
    process_ = std::make_unique<Process>();
    process_->SetLineEnd(lineEnd_);
    std::string error = process_->Start(command_);
    if (!error.empty()) process_.reset();
    held_.reset();
    return error;
}

// The settings and the command's name are stored even when no process runs: Request takes its
// limits from settings_, and AwaitOk names sent_ in its errors. After the first failed write the
// rest of the burst is skipped.
bool Brain::SendNewGame(const Settings& settings, bool restart) {
    settings_ = settings;
    sent_ = restart ? "RESTART" : "START";
    held_.reset();
    if (!process_) return false;
    process_->SetLineEnd(lineEnd_);
    // START and the INFO burst go out together, as most managers send them.
    bool sent = process_->Send(restart ? "RESTART" : "START " + std::to_string(settings.size));
    sent = sent && process_->Send("INFO timeout_turn " + std::to_string(settings.turnMs));
    sent = sent && process_->Send("INFO timeout_match " + std::to_string(settings.matchMs));
    sent = sent && process_->Send("INFO max_memory " + std::to_string(MaxMemory));
    sent = sent && process_->Send("INFO game_type " + std::to_string(settings.gameType));
    sent = sent && process_->Send("INFO rule " + std::to_string(settings.rule));
    if (!settings.folder.empty()) sent = sent && process_->Send("INFO folder " + settings.folder);
    return sent;
}

std::string Brain::AwaitOk(int timeoutMs, const std::atomic<bool>* cancel) {
    if (!process_) return "is not running";
    // One deadline covers all the lines read, so a brain that keeps sending MESSAGE lines gains no
    // time.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string line;
    while (true) {
        const Process::Read r = process_->ReadLine(line, deadline, cancel);
        if (r == Process::Read::Cancelled) return "cancelled";
        if (r == Process::Read::Timeout)
            return "did not answer " + sent_ + " with OK within " + Seconds(timeoutMs);
        if (r == Process::Read::Closed) return "exited before answering " + sent_;
        const std::string key = Keyword(line);
        if (key == "OK") {
            // Set but empty: the board is known to have no stones, so Play can send its request
            // without another RESTART.
            held_.emplace();
            return "";
        }
        if (key == "MESSAGE" || (key == "DEBUG" && !settings_.strict)) continue;
        return "answered " + sent_ + " with \"" + line.substr(0, 80) + "\"";
    }
}

std::string Brain::Start(const Settings& settings, const std::atomic<bool>* cancel) {
    std::string error = Launch();
    if (error.empty()) {
        SendNewGame(settings);
        error = AwaitOk(StartTimeoutMs, cancel);
    }
    if (!error.empty()) {
        Kill();
        return error;
    }
    About();
    return "";
}

void Brain::About(int timeoutMs) {
    if (!process_ || !process_->Send("ABOUT")) return;
    std::string line;
    const Process::Read r =
        process_->ReadLine(line, Clock::now() + std::chrono::milliseconds(timeoutMs));
    if (r != Process::Read::Line && r != Process::Read::Long) return;
    if (std::string name = AboutField(line, "name"); !name.empty()) name_ = name;
}

// Needs a running process, which Play checks first. reply.kind starts as Forfeit, so the failing
// branches set just a fault and a reason.
Reply Brain::Request(Reply::Request kind, const std::vector<std::string>& lines, int timeLeft,
                     const std::atomic<bool>* cancel) {
    Reply reply;
    reply.request = kind;
    process_->Send("INFO time_left " + std::to_string(timeLeft));
    // The turn's clock starts as the request goes out.
    const auto start = Clock::now();
    // With turnMs 1000, timeLeft 300 and toleranceMs 1000 the limit is 300 and the deadline falls
    // 1300 ms after the start. A negative timeLeft counts as 0, leaving the tolerance alone.
    const int limit = std::min(settings_.turnMs, std::max(timeLeft, 0));
    const auto deadline = start + std::chrono::milliseconds(limit + settings_.toleranceMs);
    bool sent = true;
    for (const std::string& l : lines) sent = sent && process_->Send(l);
    std::string line;
    while (true) {
        const Process::Read r = process_->ReadLine(line, deadline, cancel);
        reply.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (r == Process::Read::Cancelled) {
            reply.kind = Reply::Kind::Cancelled;
            return reply;
        }
        if (r == Process::Read::Timeout) {
            reply.fault = Reply::Fault::Timeout;
            reply.reason = "no move within " + std::to_string(limit) + " ms (+" +
                           std::to_string(settings_.toleranceMs) + " ms tolerance)";
            return reply;
        }
        if (r == Process::Read::Closed) {
            // The output can close slightly before the process ends, so a short wait gives its
            // status a chance to appear.
            std::optional<int> status = process_->WaitExit(200);
            reply.fault = Reply::Fault::Exited;
            reply.reason = status ? ExitReason(*status) : "closed its output";
            if (!sent) reply.reason += " before the request was sent";
            return reply;
        }
        const std::string key = Keyword(line);
        if (key == "MESSAGE") {
            // Eight is the length of "MESSAGE " with its blank. An overlong status line leaves the
            // earlier status in place.
            if (r == Process::Read::Line) reply.status = line.size() > 8 ? line.substr(8) : "";
            continue;
        }
        if (!settings_.strict && (key == "DEBUG" || key == "ERROR" || key == "UNKNOWN")) continue;
        if (r == Process::Read::Line && ParseMoveLine(line, reply.x, reply.y)) {
            reply.kind = Reply::Kind::Move;
            return reply;
        }
        reply.fault = Reply::Fault::Malformed;
        reply.line = line.substr(0, 60);
        reply.reason = r == Process::Read::Long
                           ? "wrote a line longer than " + std::to_string(MaxLine) +
                                 " bytes where a move was expected"
                           : "wrote \"" + reply.line + "\" where a move was expected";
        return reply;
    }
}

Reply Brain::Play(const std::vector<Move>& game, int side, int timeLeft,
                  const std::atomic<bool>* cancel) {
    Reply reply;
    if (!process_) {
        reply.fault = Reply::Fault::NotRunning;
        reply.reason = "is not running";
        return reply;
    }
    const size_t n = game.size();
    // An empty board suits either side, since the brain has not played yet. Once it holds stones,
    // it must be asked for the side it has been playing.
    const bool sameSide = held_ && (held_->empty() || heldSide_ == side);
    if (sameSide && n == 0 && held_->empty()) {
        reply = Request(Reply::Request::Begin, {"BEGIN"}, timeLeft, cancel);
    } else if (sameSide && n > 0 && held_->size() == n - 1 && CommonCells(*held_, game) == n - 1) {
        // All the stones held match and just the last one is new: after a reply to 4 stones the
        // brain holds 5, and a game of 6 goes out as a TURN with the sixth. With an empty board
        // held, a game of one stone comes here too.
        reply =
            Request(Reply::Request::Turn,
                    {"TURN " + std::to_string(game.back().x) + "," + std::to_string(game.back().y)},
                    timeLeft, cancel);
    } else if ((held_ && held_->empty()) || Restart()) {
        // BOARD adds to the game the brain holds: it starts from an empty one.
        std::vector<std::string> lines{"BOARD"};
        for (const Move& m : game)
            lines.push_back(std::to_string(m.x) + "," + std::to_string(m.y) + "," +
                            (m.side == side ? "1" : "2"));
        lines.push_back("DONE");
        reply = Request(Reply::Request::Board, lines, timeLeft, cancel);
    } else {
        reply.request = Reply::Request::Board;
        reply.fault = Reply::Fault::Refused;
        reply.reason = "did not answer RESTART with OK";
    }
    if (reply.kind == Reply::Kind::Move) {
        // The reply is added to what the brain holds, so the next game passed in has to contain it
        // for a TURN.
        held_ = game;
        held_->push_back({reply.x, reply.y, side, static_cast<int>(reply.ms)});
        heldSide_ = side;
    } else {
        // The brain may still be searching, and its position is no longer known, so if it still
        // runs the next Play goes through Restart.
        held_.reset();
    }
    return reply;
}

// Also true when the games part ways: three stones held against a game that differs at the third
// have 2 in common. A game that only adds stones gives false, as does an unknown position.
bool Brain::HoldsMoreThan(const std::vector<Move>& game) const {
    return held_ && CommonCells(*held_, game) < held_->size();
}

std::string Brain::TakeBackTo(const std::vector<Move>& game) {
    if (!held_ || !process_) return "";
    // Counted once: stones leave from the end, beyond the common part, so the count stays right.
    // With 5 held and 3 common, the fifth goes first, then the fourth.
    const size_t common = CommonCells(*held_, game);
    while (held_->size() > common) {
        const Move last = held_->back();
        if (!Takeback(last.x, last.y)) {
            if (Restart())
                return "the brain did not take back the move: restarted it (RESTART, then BOARD)";
            Kill();
            return "the brain did not take back the move: it will start afresh";
        }
        held_->pop_back();
    }
    return "";
}

// Gives "" on a timeout, an ended output or no process; as that is not OK, callers need just one
// comparison. The lines skipped share one deadline.
std::string Brain::Answer(int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string line;
    while (process_) {
        const Process::Read r = process_->ReadLine(line, deadline);
        if (r != Process::Read::Line && r != Process::Read::Long) return "";
        const std::string key = Keyword(line);
        if (key != "MESSAGE" && key != "DEBUG") return line;
    }
    return "";
}

bool Brain::Takeback(int x, int y) {
    if (!process_ || !process_->Send("TAKEBACK " + std::to_string(x) + "," + std::to_string(y)))
        return false;
    return Keyword(Answer(ReplyTimeoutMs)) == "OK";
}

// held_ is cleared before the command goes out, so a failed write or a refusal leaves it unknown
// rather than stale.
bool Brain::Restart() {
    held_.reset();
    if (!process_ || !process_->Send("RESTART")) return false;
    if (Keyword(Answer(ReplyTimeoutMs)) != "OK") return false;
    held_.emplace();
    return true;
}

bool Brain::Send(const std::string& line) {
    return process_ && process_->Send(line);
}

// The status is fetched before Kill, which destroys the process object. A failed write of END is
// ignored, as the wait and the kill follow anyway.
std::optional<int> Brain::End(int waitMs) {
    if (!process_) return std::nullopt;
    process_->Send("END");
    std::optional<int> status = process_->WaitExit(waitMs);
    Kill();  // the group's stragglers go too, and the pipes close
    return status;
}

void Brain::Kill() {
    if (process_) process_->Kill();
    process_.reset();
    held_.reset();
}

}  // namespace manager

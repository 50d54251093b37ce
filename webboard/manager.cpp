// Driving one brain process through the Gomocup protocol.
#include "manager.h"

#include <algorithm>
#include <cctype>
#include <climits>

namespace board {

// Drives one brain process and turns the lines it writes into results. Start launches the process
// and waits for OK; Begin, Turn and Board build request lines for Request, which sends them and
// reads until a move, a forfeit or a cancel. Takeback and Restart send a single line and take the
// next meaningful one from Answer. They share process_, which is null until Start creates it and
// again after End or Kill; a move request made then comes back as a forfeit instead of waiting.
bool ParseMoveLine(const std::string& line, int& x, int& y) {
    const size_t comma = line.find(',');
    if (comma == std::string::npos) return false;
    auto number = [](const std::string& s, int& value) {
        size_t i = !s.empty() && s[0] == '-' ? 1 : 0;
        // Refuses an empty field and a lone "-", where i equals the size. Nine characters at most
        // keep std::stoi within int, so it cannot throw.
        if (i == s.size() || s.size() > 9) return false;
        for (size_t k = i; k < s.size(); ++k)
            if (!std::isdigit(static_cast<unsigned char>(s[k]))) return false;
        value = std::stoi(s);
        return true;
    };
    // The split is at the first comma, so "3,4,5" leaves "4,5" for y and fails on its comma; "7,
    // 8" fails on the blank. x is stored before y is checked, so the outputs mean something only
    // when the result is true.
    return number(line.substr(0, comma), x) && number(line.substr(comma + 1), y);
}

// Without a blank the whole line is the word: "7,8" stays "7,8", matches no keyword and goes on to
// the move parser. A leading blank gives "".
std::string Keyword(const std::string& line) {
    std::string word;
    for (char c : line) {
        if (c == ' ' || c == '\t') break;
        word += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return word;
}

Manager::~Manager() {
    End();
}

std::string Manager::Start(const Settings& settings, const std::atomic<bool>* cancel) {
    // Kept beyond this call because Request takes the turn limit from it.
    settings_ = settings;
    process_ = std::make_unique<Process>();
    std::string error;
    if (!process_->Start(command_, error)) {
        process_.reset();
        return "could not start: " + error;
    }
    // START and the INFO burst go out together, as most managers send them.
    bool sent = process_->Send("START " + std::to_string(settings.size));
    // Once one send fails, the && skips the rest. The loop below still reads, since the brain may
    // have written something before it went; sent only adds to the error text.
    sent = sent && process_->Send("INFO timeout_turn " + std::to_string(settings.turnMs));
    sent = sent && process_->Send("INFO timeout_match " + std::to_string(settings.matchMs));
    sent = sent && process_->Send("INFO max_memory " + std::to_string(MaxMemory));
    sent = sent && process_->Send("INFO game_type " + std::to_string(settings.gameType));
    sent = sent && process_->Send("INFO rule " + std::to_string(settings.rule));
    // One deadline covers the whole wait, so a stream of MESSAGE lines cannot extend it.
    const auto deadline = Clock::now() + std::chrono::milliseconds(StartTimeoutMs);
    std::string line;
    while (true) {
        Process::Read r = process_->ReadLine(line, deadline, cancel);
        if (r == Process::Read::Cancelled) {
            Kill();
            return "cancelled";
        }
        if (r != Process::Read::Line) {
            const bool timeout = r == Process::Read::Timeout;
            Kill();
            return timeout ? "no OK to START within " + std::to_string(StartTimeoutMs / 1000) + " s"
                           : std::string("exited before answering START") +
                                 (sent ? "" : " (its input closed)");
        }
        const std::string key = Keyword(line);
        if (key == "OK") return "";
        if (key == "MESSAGE" || key == "DEBUG") continue;
        // Anything else, ERROR included, fails the start. Kill also clears process_, so Running()
        // is false afterwards.
        Kill();
        return "answered START with \"" + line.substr(0, 80) + "\"";
    }
}

Reply Manager::Request(const std::vector<std::string>& lines, int timeLeft,
                       const std::atomic<bool>* cancel) {
    // A fresh Reply is a forfeit, so the returns below that set only a reason are forfeits.
    Reply reply;
    if (!process_) {
        reply.reason = "is not running";
        return reply;
    }
    process_->Send("INFO time_left " + std::to_string(timeLeft));
    // The turn's clock starts as the request goes out.
    const auto start = Clock::now();
    // With turnMs 1000 and timeLeft 400 the limit is 400 and the deadline falls 1400 ms after
    // start. A negative timeLeft counts as 0, which leaves just the tolerance.
    const int limit = std::min(settings_.turnMs, std::max(timeLeft, 0));
    const auto deadline = start + std::chrono::milliseconds(limit + ToleranceMs);
    bool sent = true;
    for (const std::string& l : lines) sent = sent && process_->Send(l);
    std::string line;
    while (true) {
        Process::Read r = process_->ReadLine(line, deadline, cancel);
        // Updated for each read, so it ends as the time to whatever ended the wait, not only to a
        // move.
        reply.ms = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
        if (r == Process::Read::Cancelled) {
            reply.kind = Reply::Kind::Cancelled;
            return reply;
        }
        // The process keeps running after a timeout or a cancel. Its late move would be taken as
        // the answer to the next request, so the caller has to Kill it before asking again.
        if (r == Process::Read::Timeout) {
            reply.reason = "no move within " + std::to_string(limit) + " ms (+" +
                           std::to_string(ToleranceMs) + " ms tolerance)";
            return reply;
        }
        if (r == Process::Read::Closed) {
            // Output can close slightly before the process can be reaped, hence the short wait. A
            // status of 139 is reported as signal 11 (139 - 128); no status means the process is
            // still there without its output.
            std::optional<int> status = process_->WaitExit(200);
            reply.reason =
                status ? (*status >= 128 ? "crashed (signal " + std::to_string(*status - 128) + ")"
                                         : "exited with status " + std::to_string(*status))
                       : "closed its output";
            if (!sent) reply.reason += " before the request was sent";
            return reply;
        }
        const std::string key = Keyword(line);
        if (key == "MESSAGE") {
            // "MESSAGE" and one blank are 8 characters; a bare "MESSAGE" gives an empty status. A
            // later message replaces an earlier one.
            reply.status = line.size() > 8 ? line.substr(8) : "";
            continue;
        }
        if (key == "DEBUG" || key == "ERROR" || key == "UNKNOWN") continue;
        if (ParseMoveLine(line, reply.x, reply.y)) {
            reply.kind = Reply::Kind::Move;
            return reply;
        }
        reply.reason = "wrote \"" + line.substr(0, 60) + "\" where a move was expected";
        return reply;
    }
}

Reply Manager::Begin(int timeLeft, const std::atomic<bool>* cancel) {
    return Request({"BEGIN"}, timeLeft, cancel);
}

Reply Manager::Turn(int x, int y, int timeLeft, const std::atomic<bool>* cancel) {
    return Request({"TURN " + std::to_string(x) + "," + std::to_string(y)}, timeLeft, cancel);
}

// A stone {7,7,1} becomes the line "7,7,1". The whole position is one request, so the time to send
// it counts against the turn.
Reply Manager::Board(const std::vector<BoardStone>& stones, int timeLeft,
                     const std::atomic<bool>* cancel) {
    std::vector<std::string> lines{"BOARD"};
    for (const BoardStone& s : stones)
        lines.push_back(std::to_string(s.x) + "," + std::to_string(s.y) + "," +
                        std::to_string(s.who));
    lines.push_back("DONE");
    return Request(lines, timeLeft, cancel);
}

// Timeout, closed output and a missing process all give "". The callers compare the keyword with
// OK, so each of these becomes false there.
std::string Manager::Answer(int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string line;
    while (process_ && process_->ReadLine(line, deadline) == Process::Read::Line) {
        const std::string key = Keyword(line);
        if (key != "MESSAGE" && key != "DEBUG") return line;
    }
    return "";
}

bool Manager::Takeback(int x, int y) {
    if (!process_ || !process_->Send("TAKEBACK " + std::to_string(x) + "," + std::to_string(y)))
        return false;
    return Keyword(Answer(ReplyTimeoutMs)) == "OK";
}

bool Manager::Restart() {
    if (!process_ || !process_->Send("RESTART")) return false;
    return Keyword(Answer(ReplyTimeoutMs)) == "OK";
}

void Manager::End() {
    // Makes a repeated End harmless, as when the destructor follows an explicit one.
    if (!process_) return;
    process_->Send("END");
    if (!process_->WaitExit(1000)) process_->Kill();
    process_->Kill();  // closes the pipes; the group's stragglers go too
    process_.reset();
}

void Manager::Kill() {
    if (process_) process_->Kill();
    process_.reset();
}

}  // namespace board

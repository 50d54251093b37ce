// What both systems share: lines out of the bytes read, the deadline loop,
// and how a command line becomes words and back.
#include "manager/process.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace manager {

std::optional<std::vector<std::string>> SplitPosixCommand(const std::string& command) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    for (size_t i = 0; i < command.size(); ++i) {
        const char c = command[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            if (inWord) words.push_back(word);
            word.clear();
            inWord = false;
            continue;
        }
        inWord = true;
        if (c == '\\') {
            if (++i < command.size()) word += command[i];
        } else if (c == '\'') {
            const size_t close = command.find('\'', i + 1);
            if (close == std::string::npos) return std::nullopt;
            word += command.substr(i + 1, close - i - 1);
            i = close;
        } else if (c == '"') {
            for (++i;; ++i) {
                if (i >= command.size()) return std::nullopt;
                if (command[i] == '"') break;
                if (command[i] == '\\' && i + 1 < command.size() &&
                    std::strchr("\"\\$`", command[i + 1]))
                    ++i;
                word += command[i];
            }
        } else {
            word += c;
        }
    }
    if (inWord) words.push_back(word);
    return words;
}

std::optional<std::vector<std::string>> SplitWindowsCommand(const std::string& command) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false, quoted = false;
    for (size_t i = 0; i < command.size(); ++i) {
        const char c = command[i];
        if (!quoted && (c == ' ' || c == '\t' || c == '\n' || c == '\r')) {
            if (inWord) words.push_back(word);
            word.clear();
            inWord = false;
            continue;
        }
        inWord = true;
        if (c == '\\') {
            // The whole run is counted first, because its meaning depends on what follows it.
            // Three backslashes and a quote give one backslash and a plain quote; two give one
            // backslash, and the quote is then handled below as opening or closing.
            size_t n = 0;
            while (i < command.size() && command[i] == '\\') ++n, ++i;
            if (i < command.size() && command[i] == '"') {
                word.append(n / 2, '\\');
                if (n % 2 == 1) {
                    word += '"';
                    continue;
                }
            } else {
                word.append(n, '\\');
                // i already points past the run, so it steps back for the loop's increment;
                // otherwise the next character would be skipped.
                --i;
                continue;
            }
        }
        if (command[i] == '"') {
            if (quoted && i + 1 < command.size() && command[i + 1] == '"') {
                word += '"';
                ++i;
            } else {
                quoted = !quoted;
            }
        } else {
            word += command[i];
        }
    }
    if (quoted) return std::nullopt;
    if (inWord) words.push_back(word);
    return words;
}

std::optional<std::vector<std::string>> SplitCommand(const std::string& command) {
#ifdef _WIN32
    return SplitWindowsCommand(command);
#else
    return SplitPosixCommand(command);
#endif
}

std::string QuoteWindowsArgument(const std::string& word) {
    // An empty word needs quotes, or it would vanish when the line is split.
    if (!word.empty() && word.find_first_of(" \t\n\v\"") == std::string::npos) return word;
    std::string quoted = "\"";
    size_t backslashes = 0;
    for (char c : word) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote are doubled, and the quote escaped.
        quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        quoted += c;
    }
    // Those before the closing quote are doubled too.
    return quoted.append(2 * backslashes, '\\') + "\"";
}

std::string ProgramFolder(const std::string& program) {
    namespace fs = std::filesystem;
    std::error_code ec;
#ifdef _WIN32
    const bool named = program.find_first_of("/\\:") != std::string::npos;
    const char separator = ';';
    const std::vector<std::string> suffixes = {"", ".exe"};
#else
    const bool named = program.find('/') != std::string::npos;
    const char separator = ':';
    const std::vector<std::string> suffixes = {""};
#endif
    if (named) {
        const fs::path folder = fs::absolute(fs::path(program), ec).parent_path();
        return ec ? "" : folder.string();
    }
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "";
    // The last entry sets from to the size plus 1, which ends the loop. Empty entries, as with an
    // unset PATH, are skipped.
    for (size_t from = 0; from <= dirs.size();) {
        size_t to = dirs.find(separator, from);
        if (to == std::string::npos) to = dirs.size();
        const fs::path dir = dirs.substr(from, to - from);
        from = to + 1;
        for (const std::string& suffix : suffixes)
            if (!dir.empty() && fs::is_regular_file(dir / (program + suffix), ec))
                return fs::absolute(dir, ec).string();
    }
    return "";
}

bool Process::Send(const std::string& line) {
    return SendRaw(line + (lineEnd_ == LineEnd::CrLf ? "\r\n" : "\n"));
}

void Process::Keep(const char* bytes, size_t n) {
    // Still inside an overlong line: the bytes up to its LF are discarded and the remainder kept.
    // When xyz, LF, OK, LF arrive, OK and its LF go into pending_.
    if (dropping_) {
        const char* end = static_cast<const char*>(std::memchr(bytes, '\n', n));
        if (!end) return;
        dropping_ = false;
        n -= static_cast<size_t>(end + 1 - bytes);
        bytes = end + 1;
    }
    pending_.append(bytes, n);
}

Process::Read Process::ReadLine(std::string& line, Clock::time_point deadline,
                                const std::atomic<bool>* cancel) {
    while (true) {
        // Buffered lines come before the checks for end, cancel and deadline, so a line that has
        // already arrived is returned even when the child is gone or time is up.
        const size_t end = pending_.find('\n');
        if (end != std::string::npos && end <= MaxLine) {
            line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return Read::Line;
        }
        if (end != std::string::npos || pending_.size() > MaxLine) {
            line = pending_.substr(0, MaxLine);
            // With the LF already here, the line is removed through it and what follows is kept.
            // Without it the buffer is emptied, and dropping_ tells Keep to discard the rest until
            // the LF arrives.
            pending_.erase(0, end == std::string::npos ? pending_.size() : end + 1);
            dropping_ = end == std::string::npos;
            return Read::Long;
        }
        if (closed_ || !started_) return Read::Closed;
        if (cancel && cancel->load()) return Read::Cancelled;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // Short slices so that a cancel is seen within a few milliseconds.
        const size_t before = pending_.size();
        // Past the deadline there is still one Fill without waiting. Timeout is returned only if
        // it brought nothing; new bytes are first searched for a line.
        const bool open = Fill(static_cast<int>(std::clamp<long long>(left, 0, 20)));
        if (open && left <= 0 && pending_.size() == before) return Read::Timeout;
    }
}

// Takes the whole buffer, so unread complete lines would go with it; after ReadLine returns
// Closed, just the unfinished line is left.
std::string Process::TakePartial() {
    std::string rest;
    rest.swap(pending_);
    return rest;
}

// The bytes stay in pending_ for ReadLine. When nothing is waiting, at least one Fill is tried,
// even with the deadline past.
bool Process::WaitForBytes(Clock::time_point deadline) {
    while (pending_.empty()) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (!Fill(static_cast<int>(std::clamp<long long>(left, 0, 20)))) return !pending_.empty();
        if (left <= 0) break;
    }
    return !pending_.empty();
}

}  // namespace manager

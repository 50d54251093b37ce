// The manager-like test client: the brain as a child process behind two
// pipes, through the manager library, with scaled timeouts.
#include "tests/support/brain_client.h"

#include <chrono>
#include <cstdlib>

namespace tarvo {

namespace {

// Runs a child process through manager::Process and exchanges lines with it, every wait except the
// immediate poll being stretched by a scale read from the environment. Start must succeed first:
// until then process_ is null, so sends fail and reads come back empty. Relative timeouts become
// absolute deadlines here, which lets one deadline span several reads.
manager::Clock::time_point After(int timeoutMs) {
    return manager::Clock::now() + std::chrono::milliseconds(ScaledTimeout(timeoutMs));
}

}  // namespace

double TimeoutScale() {
    const char* text = std::getenv("TARVO_TIMEOUT_SCALE");
    if (!text || !*text) return 1.0;
    char* end = nullptr;
    // Trailing text is ignored, so "3x" gives 3; zero, negative or unparsable values fall back to
    // 1.
    double scale = std::strtod(text, &end);
    return (end != text && scale > 0) ? scale : 1.0;
}

int ScaledTimeout(int milliseconds) {
    double scaled = milliseconds * TimeoutScale();
    // The cap keeps the cast within int: 10000 at scale 300000 would be 3e9 and becomes
    // 2000000000.
    return scaled > 2e9 ? 2000000000 : static_cast<int>(scaled);
}

std::vector<std::string> BrainCommandFrom(const char* builtPath) {
    const char* text = std::getenv("TARVO_BRAIN");
    if (text && *text) {
        // Text that cannot be split, or yields no words, falls through to builtPath.
        if (auto words = manager::SplitCommand(text); words && !words->empty()) return *words;
    }
    return {builtPath};
}

BrainClient::~BrainClient() = default;

bool BrainClient::Start(const std::vector<std::string>& command) {
    // One process per client: this refuses even after the child has exited or been killed, since
    // only a failed start resets process_.
    if (process_) return false;
    process_ = std::make_unique<manager::Process>();
    if (!process_->Start(command).empty()) {
        process_.reset();
        return false;
    }
    return true;
}

bool BrainClient::SendRaw(const std::string& bytes) {
    return process_ && process_->SendRaw(bytes);
}

bool BrainClient::Send(const std::string& line) {
    return SendRaw(line + (lineEnd_ == LineEnd::CrLf ? "\r\n" : "\n"));
}

std::optional<std::string> BrainClient::ReadLine(int timeoutMs) {
    if (!process_) return std::nullopt;
    std::string line;
    const manager::Process::Read r = process_->ReadLine(line, After(timeoutMs));
    // A Long result is handed on like a whole line, not treated as a failure.
    if (r == manager::Process::Read::Line || r == manager::Process::Read::Long) return line;
    return std::nullopt;
}

std::vector<std::string> BrainClient::ReadUntilClosed(int timeoutMs) {
    std::vector<std::string> lines;
    if (!process_) return lines;
    // Fixed once, so a steady stream of lines cannot extend the total wait.
    const auto deadline = After(timeoutMs);
    std::string line;
    manager::Process::Read r;
    while ((r = process_->ReadLine(line, deadline)) == manager::Process::Read::Line ||
           r == manager::Process::Read::Long)
        lines.push_back(line);
    // On a timeout the unfinished line is not taken; only a closed output makes it final.
    if (r == manager::Process::Read::Closed) {
        std::string rest = process_->TakePartial();
        if (!rest.empty()) lines.push_back(rest);
    }
    return lines;
}

std::vector<std::string> BrainClient::ReadAvailable() {
    std::vector<std::string> lines;
    if (!process_) return lines;
    std::string line;
    manager::Process::Read r;
    // A deadline of now makes each read a poll, so no scaling applies.
    while ((r = process_->ReadLine(line, manager::Clock::now())) == manager::Process::Read::Line ||
           r == manager::Process::Read::Long)
        lines.push_back(line);
    return lines;
}

bool BrainClient::Silent(int milliseconds) {
    // Also true when nothing was started.
    return !process_ || !process_->WaitForBytes(After(milliseconds));
}

void BrainClient::CloseInput() {
    if (process_) process_->CloseInput();
}

std::optional<int> BrainClient::WaitExit(int timeoutMs) {
    if (!process_) return std::nullopt;
    // Process::WaitExit takes a duration, not a deadline, hence no After here.
    return process_->WaitExit(ScaledTimeout(timeoutMs));
}

void BrainClient::Kill() {
    if (process_) process_->Kill();
}

}  // namespace tarvo

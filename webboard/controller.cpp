// The game controller: operations from the HTTP threads, the brain-driving
// thread, and the State object.
#include "controller.h"

#include <algorithm>
#include <sstream>

namespace board {
namespace {

const char* SideName(int side) {
    return side == Black ? "Black" : "White";
}

// A brain's command as the state shows it: each word without its directories,
// so that no path of this machine goes out.
std::string DisplayName(const std::vector<std::string>& command) {
    std::string s;
    for (const std::string& w : command) {
        if (!s.empty()) s += ' ';
        s.append(w, w.rfind('/') + 1);  // npos + 1: the whole word
    }
    return s;
}

bool SameCells(const std::vector<board::Move>& a, const std::vector<board::Move>& b, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (a[i].x != b[i].x || a[i].y != b[i].y) return false;
    return true;
}

}  // namespace

std::optional<EngineEntry> ParseStatus(const std::string& status) {
    // "14 | 6 | 69ms | 3.5 | 877 | 4 | -197 :-)"
    std::vector<std::string> fields;
    std::stringstream in(status);
    std::string field;
    while (std::getline(in, field, '|')) fields.push_back(field);
    if (fields.size() != 7) return std::nullopt;
    EngineEntry e;
    try {
        size_t used = 0;
        e.depth = std::stoi(fields[0]);
        e.searchDepth = std::stoi(fields[1]);
        e.timeMs = std::stoi(fields[2], &used);
        if (fields[2].substr(used).find("ms") == std::string::npos) return std::nullopt;
        e.nodesPerMs = std::stoi(fields[4]);
        e.score = std::stoi(fields[6]);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    e.text = "MESSAGE " + status;
    return e;
}

int Controller::MatchMs(int size, int turnMs) {
    const long long ms = static_cast<long long>(turnMs) * ((size * size + 1) / 2);
    return static_cast<int>(std::min<long long>(ms, 2147483647LL));
}

Controller::Controller(Options options) : options_(std::move(options)) {
    game_.lastMove = Clock::now();
    thread_ = std::thread([this] { Run(); });
}

Controller::~Controller() {
    {
        std::lock_guard<std::mutex> lock(mu_);
        stopping_ = true;
        cancel_ = true;
    }
    work_.notify_all();
    changed_.notify_all();
    thread_.join();
}

void Controller::Shutdown() {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
    changed_.notify_all();
}

void Controller::Changed() {
    ++version_;
    changed_.notify_all();
    work_.notify_all();
}

void Controller::Cancel() {
    ++serial_;
    if (game_.thinkingSide != 0) cancel_ = true;
}

bool Controller::BrainPlays(int side) const {
    if (game_.paused) return false;
    return game_.mode == "watch" || side != game_.human;
}

std::vector<std::string> Controller::CommandFor(int slot) const {
    if (slot == 1 && !options_.brain2.empty()) return options_.brain2;
    return options_.brain1;
}

void Controller::Forfeit(int side, const std::string& reason) {
    if (game_.result) return;
    Result r;
    r.winner = Opponent(side);
    r.reason = "forfeit";
    r.text = std::string(SideName(side)) + " forfeits: " + reason;
    game_.result = r;
}

std::string Controller::ApplyMove(int x, int y, int side, int ms) {
    Referee referee(game_.size, game_.rule);
    for (const board::Move& m : game_.moves) referee.Place(m.x, m.y, m.side);
    if (auto why = referee.Illegal(x, y)) return *why;
    std::optional<Outcome> outcome = referee.Place(x, y, side);
    game_.moves.push_back({x, y, side, ms});
    game_.lastMove = Clock::now();
    if (outcome) {
        Result r;
        r.winner = outcome->winner;
        r.reason = outcome->reason;
        r.line = outcome->line;
        r.text = outcome->reason == "five"
                     ? std::string(SideName(side)) + " wins with " +
                           (outcome->line.size() == 5 ? "five" : "an overline") + " in a row"
                     : "Draw: the board is full";
        game_.result = r;
    }
    return "";
}

// ---- Operations of the HTTP threads -------------------------------------

Answer Controller::NewGame(int size, int rule, int turnMs, const std::string& mode,
                           std::optional<int> opening) {
    if (size < MinSize || size > MaxSize)
        return {400, "size must be " + std::to_string(MinSize) + ".." + std::to_string(MaxSize)};
    if (rule != 0 && rule != 1) return {400, "rule must be 0 (free-style) or 1 (exact five)"};
    if (turnMs < 100 || turnMs > 60000) return {400, "time per move must be 0.1 to 60 s"};
    if (mode != "black" && mode != "white" && mode != "watch")
        return {400, "mode must be \"black\", \"white\" or \"watch\""};
    std::vector<board::Move> moves;
    if (opening) {
        if (*opening < 0 || *opening >= static_cast<int>(options_.openings.size()))
            return {400, "there is no opening " + std::to_string(*opening) + " (0.." +
                             std::to_string(static_cast<int>(options_.openings.size()) - 1) + ")"};
        if (std::string error = PlaceOpening(options_.openings[*opening], size, moves);
            !error.empty())
            return {400, error};
    }
    std::lock_guard<std::mutex> lock(mu_);
    Game g;
    g.size = size;
    g.rule = rule;
    g.turnMs = turnMs;
    g.mode = mode;
    g.human = mode == "black" ? Black : mode == "white" ? White : 0;
    g.paused = false;
    g.moves = moves;
    g.fixed = static_cast<int>(moves.size());
    g.lastMove = Clock::now();
    game_ = g;
    ++epoch_;
    cancel_ = true;
    Cancel();
    Changed();
    return {};
}

Answer Controller::Move(int x, int y) {
    std::lock_guard<std::mutex> lock(mu_);
    if (game_.paused) return {409, "this is a loaded game: continue it first"};
    if (game_.result) return {409, "the game is over"};
    if (game_.mode == "watch")
        return {409, "brains play both sides: watch, or start a game against the brain"};
    if (ToMove() != game_.human) return {409, "it is not your turn"};
    if (x < 0 || y < 0 || x >= game_.size || y >= game_.size)
        return {400, "cell " + std::to_string(x) + "," + std::to_string(y) + " is off the board"};
    const int ms = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - game_.lastMove)
            .count());
    if (std::string why = ApplyMove(x, y, game_.human, ms); !why.empty())
        return {400, "cell " + std::to_string(x) + "," + std::to_string(y) + " is " + why};
    game_.message = "";
    ++serial_;
    Changed();
    return {};
}

Answer Controller::Undo() {
    std::lock_guard<std::mutex> lock(mu_);
    if (game_.mode == "watch" || game_.human == 0)
        return {409, "undo is for a game against the brain"};
    if (game_.paused) return {409, "this is a loaded game: continue it first"};
    // Back to the person's last stone and off it: the brain's reply and the
    // person's move, or the person's move alone while the brain thinks.
    size_t n = game_.moves.size();
    while (n > static_cast<size_t>(game_.fixed) && game_.moves[n - 1].side != game_.human) --n;
    if (n <= static_cast<size_t>(game_.fixed)) return {409, "nothing to undo"};
    --n;
    game_.moves.resize(n);
    while (!game_.engine.empty() && game_.engine.back().move > static_cast<int>(n))
        game_.engine.pop_back();
    game_.result.reset();
    game_.message = "";
    game_.lastMove = Clock::now();
    Cancel();
    Changed();
    return {};
}

Answer Controller::Swap() {
    std::lock_guard<std::mutex> lock(mu_);
    if (game_.mode == "watch" || game_.human == 0)
        return {409, "swap is for a game against the brain"};
    game_.human = Opponent(game_.human);
    game_.mode = game_.human == Black ? "black" : "white";
    game_.message = std::string("you play ") + (game_.human == Black ? "black" : "white");
    Cancel();
    Changed();
    return {};
}

Answer Controller::Load(const std::string& format, const std::string& text) {
    Record record;
    int rule = 0;
    {
        std::lock_guard<std::mutex> lock(mu_);
        record.size = game_.size;
        rule = game_.rule;
    }
    std::string error;
    if (format == "psq")
        error = ReadPsq(text, rule, record);
    else if (format == "moves")
        error = ReadMoveList(text, rule, record);
    else
        return {400, "format must be \"psq\" or \"moves\""};
    if (!error.empty()) return {400, error};
    std::lock_guard<std::mutex> lock(mu_);
    Game g;
    g.size = record.size;
    g.rule = rule;
    g.turnMs = game_.turnMs;
    g.mode = game_.mode;
    g.human = game_.human;
    g.paused = true;
    g.moves.clear();
    g.lastMove = Clock::now();
    game_ = g;
    for (const board::Move& m : record.moves) ApplyMove(m.x, m.y, m.side, m.ms);
    game_.message = "loaded " + std::to_string(record.moves.size()) + " moves";
    ++epoch_;
    cancel_ = true;
    Cancel();
    Changed();
    return {};
}

Answer Controller::Continue(const std::string& mode, int turnMs) {
    if (mode != "black" && mode != "white" && mode != "watch")
        return {400, "mode must be \"black\", \"white\" or \"watch\""};
    if (turnMs < 100 || turnMs > 60000) return {400, "time per move must be 0.1 to 60 s"};
    std::lock_guard<std::mutex> lock(mu_);
    if (game_.result) return {409, "the game is over: there is nothing to continue"};
    game_.mode = mode;
    game_.human = mode == "black" ? Black : mode == "white" ? White : 0;
    game_.turnMs = turnMs;
    game_.paused = false;
    game_.fixed = 0;
    game_.usedMs[1] = game_.usedMs[2] = 0;
    game_.message = "";
    game_.lastMove = Clock::now();
    ++epoch_;
    cancel_ = true;
    Cancel();
    Changed();
    return {};
}

std::string Controller::Save(const std::string& format) const {
    Record record;
    {
        std::lock_guard<std::mutex> lock(mu_);
        record.size = game_.size;
        record.moves = game_.moves;
    }
    return format == "psq" ? WritePsq(record) : WriteMoveList(record);
}

nlohmann::json Controller::State() const {
    using nlohmann::json;
    std::lock_guard<std::mutex> lock(mu_);
    json s;
    s["version"] = version_;
    s["size"] = game_.size;
    s["rule"] = game_.rule;
    s["turnMs"] = game_.turnMs;
    s["mode"] = game_.mode;
    json brains = json::array();
    if (!game_.paused) {
        brains.push_back(DisplayName(CommandFor(0)));
        if (game_.mode == "watch") brains.push_back(DisplayName(CommandFor(1)));
    }
    s["brains"] = brains;
    json moves = json::array();
    for (const board::Move& m : game_.moves)
        moves.push_back({{"x", m.x}, {"y", m.y}, {"side", m.side}, {"ms", m.ms}});
    s["moves"] = moves;
    s["toMove"] = ToMove();
    s["human"] = game_.mode == "watch" ? 0 : game_.human;
    s["paused"] = game_.paused;
    if (game_.thinkingSide != 0) {
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - game_.thinkStart)
                .count();
        s["thinking"] = {{"side", game_.thinkingSide}, {"elapsedMs", elapsed}};
    } else {
        s["thinking"] = nullptr;
    }
    json engine = json::array();
    for (const EngineEntry& e : game_.engine)
        engine.push_back({{"move", e.move},
                          {"side", e.side},
                          {"depth", e.depth},
                          {"searchDepth", e.searchDepth},
                          {"timeMs", e.timeMs},
                          {"nodesPerMs", e.nodesPerMs},
                          {"score", e.score},
                          {"blackScore", e.side == Black ? e.score : -e.score},
                          {"text", e.text}});
    s["engine"] = engine;
    s["over"] = game_.result.has_value();
    if (game_.result) {
        json line = json::array();
        for (const Cell& c : game_.result->line) line.push_back({c.x, c.y});
        s["result"] = {{"winner", game_.result->winner},
                       {"reason", game_.result->reason},
                       {"text", game_.result->text},
                       {"line", line}};
    } else {
        s["result"] = nullptr;
    }
    s["message"] = game_.message;
    return s;
}

nlohmann::json Controller::Openings() const {
    nlohmann::json list = nlohmann::json::array();
    for (const Opening& o : options_.openings) {
        nlohmann::json stones = nlohmann::json::array();
        for (const Cell& c : o) stones.push_back({c.x, c.y});
        list.push_back(stones);
    }
    return {{"count", options_.openings.size()}, {"openings", list}};
}

long Controller::WaitChange(long seen, int timeoutMs) const {
    std::unique_lock<std::mutex> lock(mu_);
    changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                      [&] { return version_ != seen || stopping_; });
    return version_;
}

// ---- The controller thread -----------------------------------------------

void Controller::Run() {
    std::unique_lock<std::mutex> lock(mu_);
    while (!stopping_) {
        // 1. A new game, a loaded or continued one: fresh brain processes.
        if (brainEpoch_ != epoch_) {
            brainEpoch_ = epoch_;
            const long epoch = epoch_;
            cancel_ = false;
            Settings settings{game_.size, game_.rule, game_.turnMs,
                              MatchMs(game_.size, game_.turnMs), game_.mode == "watch" ? 1 : 0};
            int sides[2] = {0, 0};
            if (!game_.paused) {
                if (game_.mode == "watch") {
                    sides[0] = Black;
                    sides[1] = White;
                } else {
                    sides[0] = Opponent(game_.human);
                }
            }
            std::vector<std::string> commands[2] = {CommandFor(0), CommandFor(1)};
            lock.unlock();
            for (Slot& slot : slots_) slot = Slot();  // END, kill a second later
            std::string errors[2];
            for (int i = 0; i < 2; ++i) {
                if (sides[i] == 0) continue;
                slots_[i].manager = std::make_unique<Manager>(commands[i]);
                slots_[i].side = sides[i];
                errors[i] = slots_[i].manager->Start(settings, &cancel_);
                if (!errors[i].empty()) slots_[i].manager.reset();
            }
            lock.lock();
            if (epoch_ != epoch) continue;
            for (int i = 0; i < 2; ++i)
                if (!errors[i].empty()) Forfeit(sides[i], "the brain " + errors[i]);
            Changed();
            continue;
        }

        // 2. The side each brain plays, and takebacks for stones gone from the record.
        bool busy = false;
        for (int i = 0; i < 2 && !busy; ++i) {
            Slot& slot = slots_[i];
            if (!slot.manager) continue;
            const int side =
                game_.mode == "watch" ? (i == 0 ? Black : White) : Opponent(game_.human);
            if (slot.side != side) {
                slot.side = side;
                slot.knownValid = false;  // its own and the opponent's stones swapped: BOARD next
            }
            if (!slot.knownValid) continue;
            size_t common = 0;
            while (common < slot.known.size() && common < game_.moves.size() &&
                   SameCells(slot.known, game_.moves, common + 1))
                ++common;
            if (common == slot.known.size()) continue;
            busy = true;
            lock.unlock();
            bool refused = false;
            while (slot.known.size() > common) {
                const board::Move last = slot.known.back();
                if (!slot.manager->Takeback(last.x, last.y)) {
                    refused = true;
                    break;
                }
                slot.known.pop_back();
            }
            std::string notice;
            if (refused) {
                if (slot.manager->Restart()) {
                    slot.known.clear();
                    notice =
                        "the brain did not take back the move: restarted it (RESTART, then BOARD)";
                } else {
                    slot.manager->Kill();
                    slot.manager.reset();
                    notice = "the brain did not take back the move: it will start afresh";
                }
            }
            lock.lock();
            if (!notice.empty()) {
                game_.message = notice;
                Changed();
            }
        }
        if (busy) continue;

        // 3. A brain's move.
        const int side = ToMove();
        if (!game_.result && BrainPlays(side)) {
            const int index = game_.mode == "watch" && side == White ? 1 : 0;
            Slot& slot = slots_[index];
            const long serial = serial_;
            const std::vector<board::Move> moves = game_.moves;
            Settings settings{game_.size, game_.rule, game_.turnMs,
                              MatchMs(game_.size, game_.turnMs), game_.mode == "watch" ? 1 : 0};
            const int timeLeft = settings.matchMs - game_.usedMs[side];
            game_.thinkingSide = side;
            game_.thinkStart = Clock::now();
            cancel_ = false;
            Changed();
            lock.unlock();

            std::string startError;
            if (!slot.manager) {
                // A brain gone since the game began (it forfeited before an undo,
                // or was killed on a cancelled move) comes back as a fresh process.
                slot = Slot();
                slot.manager = std::make_unique<Manager>(CommandFor(index));
                slot.side = side;
                startError = slot.manager->Start(settings, &cancel_);
                if (!startError.empty()) slot.manager.reset();
            }
            Reply reply;
            if (slot.manager) {
                const size_t n = moves.size();
                if (n == 0) {
                    reply = slot.manager->Begin(timeLeft, &cancel_);
                } else if (slot.knownValid && slot.known.size() == n - 1 &&
                           SameCells(slot.known, moves, n - 1)) {
                    reply = slot.manager->Turn(moves.back().x, moves.back().y, timeLeft, &cancel_);
                } else {
                    std::vector<BoardStone> stones;
                    for (const board::Move& m : moves)
                        stones.push_back({m.x, m.y, m.side == side ? 1 : 2});
                    reply = slot.manager->Board(stones, timeLeft, &cancel_);
                }
            }

            lock.lock();
            game_.thinkingSide = 0;
            if (serial_ != serial || epoch_ != brainEpoch_ || stopping_) {
                // The game changed under the request: the brain is somewhere in
                // a search nobody wants; it is replaced when next needed.
                lock.unlock();
                if (slot.manager) slot.manager->Kill();
                slot = Slot();
                lock.lock();
                Changed();
                continue;
            }
            game_.usedMs[side] += reply.ms;
            if (!startError.empty()) {
                Forfeit(side, "the brain " + startError);
            } else if (reply.kind != Reply::Kind::Move) {
                lock.unlock();
                slot.manager->Kill();
                slot.manager.reset();
                lock.lock();
                Forfeit(side, reply.reason);
            } else if (std::string why = ApplyMove(reply.x, reply.y, side, reply.ms);
                       !why.empty()) {
                lock.unlock();
                slot.manager->Kill();
                slot.manager.reset();
                lock.lock();
                Forfeit(side, "illegal move " + std::to_string(reply.x) + "," +
                                  std::to_string(reply.y) + " (" + why + ")");
            } else {
                slot.known = game_.moves;
                slot.knownValid = true;
                if (auto entry = ParseStatus(reply.status)) {
                    entry->move = static_cast<int>(game_.moves.size());
                    entry->side = side;
                    game_.engine.push_back(*entry);
                }
            }
            Changed();
            continue;
        }
        work_.wait(lock);
    }
    lock.unlock();
    for (Slot& slot : slots_) slot = Slot();
}

}  // namespace board

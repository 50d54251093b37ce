// The game controller: operations from the HTTP threads, the brain-driving
// thread, and the State object.
#include "controller.h"

#include <algorithm>
#include <sstream>

namespace webboard {
namespace {

// The command as one line that splits back into its words: a word with a
// blank or a quote in it goes in single quotes.
std::string Joined(const std::vector<std::string>& words) {
    std::string s;
    for (const std::string& w : words) {
        if (!s.empty()) s += " ";
        // An empty word is quoted too and comes out as '', since it would otherwise vanish from
        // the line. A backslash also forces the quotes.
        if (w.find_first_of(" \t'\"\\") == std::string::npos && !w.empty()) {
            s += w;
            continue;
        }
        s += "'";
        // A single quote can't stand inside single quotes, so each one closes the quoting, adds an
        // escaped quote and opens it again: it's becomes 'it'\''s'.
        for (char c : w) s += c == '\'' ? std::string("'\\''") : std::string(1, c);
        s += "'";
    }
    return s;
}

// A brain's command as the state shows it: each word without its directories,
// so that no path of this machine goes out.
std::string DisplayName(const std::vector<std::string>& command) {
    std::vector<std::string> words;
    // A word without a slash is kept whole: find_last_of gives npos, and npos + 1 wraps round to
    // 0. Arguments are cut like the program itself, so /opt/x/brain becomes brain.
    for (const std::string& w : command) words.push_back(w.substr(w.find_last_of("/\\") + 1));
    return Joined(words);
}

// The order must match the values of Mode: ParseMode casts an index of this table to a Mode and
// ModeName indexes it with one. A new mode also needs the loop bound in ParseMode raised.
const char* Modes[] = {"black", "white", "watch"};

}  // namespace

std::optional<Mode> ParseMode(const std::string& name) {
    for (int i = 0; i < 3; ++i)
        if (name == Modes[i]) return static_cast<Mode>(i);
    return std::nullopt;
}

const char* ModeName(Mode mode) {
    return Modes[static_cast<int>(mode)];
}

// Reads a brain's status line all or nothing: a wrong field count, a missing number or one too big
// for an int gives nullopt. The move and side of the entry are left for ApplyReply to fill in, and
// a line that can't be read costs the game only its engine entry, not the move.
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
        // stoi skips leading blanks and stops at the first character that is no digit, so the last
        // field of the example, " -197 :-)", gives -197. Fields 3 and 5 (3.5 and 4 there) are not
        // read.
        e.depth = std::stoi(fields[0]);
        e.searchDepth = std::stoi(fields[1]);
        e.timeMs = std::stoi(fields[2], &used);
        // The unit must follow the number: "69ms" passes, while "1.2s" would read as 1 with ".2s"
        // left over and is refused rather than shown as 1 ms.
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
    // With the sides taking turns, one side makes at most half the cells, rounded up: 113 moves on
    // 15 by 15, so 5000 ms a move gives 565000 ms. The product is taken in long long so that it
    // can be capped below instead of overflowing an int.
    const long long ms = static_cast<long long>(turnMs) * ((size * size + 1) / 2);
    return static_cast<int>(std::min<long long>(ms, 2147483647LL));
}

// options_ has to be declared before analyst_, because members are built in the order of their
// declaration and analyst_ reads options_.brain1 here. The callback calls Changed, so it must run
// with mu_ held.
Controller::Controller(Options options)
    : options_(std::move(options)), analyst_(mu_, options_.brain1, [this] { Changed(); }) {
    game_.lastMove = Clock::now();
    for (int i = 0; i < 2; ++i) names_[i] = manager::CommandName(CommandFor(i));
    // The thread starts last: it reads the names and the game under mu_, while the lines above
    // write them without it.
    thread_ = std::thread([this] { Run(); });
}

Controller::~Controller() {
    {
        // Run tests stopping_ in the same hold of mu_ in which StartBrains or RequestMove clears
        // cancel_, so the cancel set here can't be wiped out by a request that is just starting.
        // The lock must be gone before the join, as the thread needs it to leave its loop.
        std::lock_guard<std::mutex> lock(mu_);
        stopping_ = true;
        cancel_ = true;
    }
    work_.notify_all();
    changed_.notify_all();
    thread_.join();
}

// Lets the threads blocked in WaitChange return, as their condition includes stopping_. Waking the
// controller thread from its wait and joining it is left to the destructor.
void Controller::Shutdown() {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
    changed_.notify_all();
}

// Call with mu_ held, after the state has been changed: the new version releases the WaitChange
// callers, and work_ makes Run look again at what is to be done.
void Controller::Changed() {
    ++version_;
    changed_.notify_all();
    work_.notify_all();
}

// Makes the answer to a request already under way worthless: RequestMove compares serial_ with the
// value it noted at the start and drops the reply when they differ. cancel_ only shortens the wait
// for that reply. Call with mu_ held.
void Controller::Cancel() {
    ++serial_;
    if (game_.thinkingSide != 0) cancel_ = true;
}

// Has Run replace the brain processes, which it does whenever epoch_ differs from brainEpoch_.
// cancel_ is set here whether or not a side is thinking, because the thread may be inside
// StartBrains, where thinkingSide is 0 and Cancel alone would not interrupt it.
void Controller::NewBrains() {
    ++epoch_;
    cancel_ = true;
    Cancel();
}

// In watch mode this is 0, which equals neither side, so BrainPlays then holds for both of them.
int Controller::Human() const {
    return game_.mode == Mode::Black ? Black : game_.mode == Mode::White ? White : 0;
}

bool Controller::BrainPlays(int side) const {
    return !game_.paused && side != Human();
}

// Against a person the one brain sits in slot 0 whichever colour it plays, so Swap can go on with
// the same process. Only a watched game uses slot 1, for White.
int Controller::SlotFor(int side) const {
    return game_.mode == Mode::Watch && side == White ? 1 : 0;
}

manager::Settings Controller::BrainSettings() const {
    return {game_.size, game_.rule, game_.turnMs, MatchMs(game_.size, game_.turnMs),
            game_.mode == Mode::Watch ? 1 : 0};
}

std::vector<std::string> Controller::CommandFor(int slot) const {
    // Without a second command a watched game runs the first one in both slots, as two separate
    // processes.
    if (slot == 1 && !options_.brain2.empty()) return options_.brain2;
    return options_.brain1;
}

void Controller::Forfeit(int side, const std::string& reason) {
    // The first result stands: a brain failing after the game was decided changes nothing.
    if (game_.result) return;
    Result r;
    r.winner = Opponent(side);
    r.reason = "forfeit";
    r.text = std::string(SideName(side)) + " forfeits: " + reason;
    game_.result = r;
}

// The one way a stone gets into the game, for people, brains, openings and loaded games alike. It
// returns "" when the move was made, or why it is illegal, with the game then untouched. It
// doesn't bump the version, so the caller calls Changed once it has finished its own updates.
std::string Controller::ApplyMove(int x, int y, int side, int ms) {
    if (auto why = game_.referee.Illegal(x, y)) return *why;
    std::optional<manager::Outcome> outcome = game_.referee.Place(x, y, side);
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
    MovesChanged();
    return "";
}

// Takes the game back to its first moves, keeping the referee's board, the move list, the engine
// entries and the result in step. Call with mu_ held, and follow with Cancel or NewBrains so that
// no reply to the longer game is applied.
void Controller::TruncateTo(size_t moves) {
    while (game_.moves.size() > moves) {
        game_.referee.Remove(game_.moves.back().x, game_.moves.back().y);
        game_.moves.pop_back();
    }
    // Entries are added in move order, so dropping from the end is enough: back to 6 moves, the
    // entry for move 7 goes and the one for move 6 stays.
    while (!game_.engine.empty() && game_.engine.back().move > static_cast<int>(moves))
        game_.engine.pop_back();
    // A forfeit goes as well as a win or a draw, so play can go on after an undo.
    game_.result.reset();
    MovesChanged();
}

void Controller::MovesChanged() {
    analyst_.GameChanged(gameId_, game_.moves);
}

// ---- Operations of the HTTP threads -------------------------------------

Answer Controller::NewGame(int size, int rule, int turnMs, const std::string& mode,
                           std::optional<int> opening) {
    if (size < manager::MinSize || size > manager::MaxSize)
        return {400, "size must be " + std::to_string(manager::MinSize) + ".." +
                         std::to_string(manager::MaxSize)};
    if (rule != 0 && rule != 1) return {400, "rule must be 0 (free-style) or 1 (exact five)"};
    if (turnMs < 100 || turnMs > 60000) return {400, "time per move must be 0.1 to 60 s"};
    const std::optional<Mode> m = ParseMode(mode);
    if (!m) return {400, "mode must be \"black\", \"white\" or \"watch\""};
    std::vector<webboard::Move> moves;
    if (opening) {
        if (*opening < 0 || *opening >= static_cast<int>(options_.openings.size()))
            return {400, "there is no opening " + std::to_string(*opening) + " (0.." +
                             std::to_string(static_cast<int>(options_.openings.size()) - 1) + ")"};
        if (std::string error = manager::PlaceOpening(options_.openings[*opening], size, moves);
            !error.empty())
            return {400, error};
    }
    // Everything has been checked by now, so a refused request leaves the current game as it was.
    // The rest happens in one hold of the lock, and the controller thread sees the new game only
    // when it is complete.
    std::lock_guard<std::mutex> lock(mu_);
    Game g;
    g.size = size;
    g.rule = rule;
    g.turnMs = turnMs;
    g.mode = *m;
    g.referee = manager::Referee(size, rule);
    g.lastMove = Clock::now();
    game_ = g;
    // The new id has to be set before MovesChanged, which hands it to the analyst together with
    // the still empty move list. The stones that follow are then the growth of this game and not
    // changes to the last one.
    ++gameId_;
    MovesChanged();
    for (const webboard::Move& s : moves) ApplyMove(s.x, s.y, s.side, 0);
    // Undo never goes below this count, so the stones of the opening stay.
    game_.fixed = static_cast<int>(moves.size());
    NewBrains();
    Changed();
    return {};
}

Answer Controller::Move(int x, int y) {
    std::lock_guard<std::mutex> lock(mu_);
    if (game_.paused) return {409, "this is a loaded game: continue it first"};
    if (game_.result) return {409, "the game is over"};
    if (game_.mode == Mode::Watch)
        return {409, "brains play both sides: watch, or start a game against the brain"};
    // In the person's own turn no wanted search is running, so a move never competes with a
    // brain's reply.
    if (ToMove() != Human()) return {409, "it is not your turn"};
    if (!game_.referee.OnBoard(x, y))
        return {400, "cell " + std::to_string(x) + "," + std::to_string(y) + " is off the board"};
    // The person's time runs from the last change of the position, usually the brain's move, as
    // ApplyMove and Undo both reset lastMove.
    const int ms = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - game_.lastMove)
            .count());
    if (std::string why = ApplyMove(x, y, Human(), ms); !why.empty())
        return {400, "cell " + std::to_string(x) + "," + std::to_string(y) + " is " + why};
    game_.message = "";
    ++serial_;
    Changed();
    return {};
}

Answer Controller::Undo() {
    std::lock_guard<std::mutex> lock(mu_);
    if (game_.mode == Mode::Watch) return {409, "undo is for a game against the brain"};
    if (game_.paused) return {409, "this is a loaded game: continue it first"};
    // Back to the person's last stone and off it: the brain's reply and the
    // person's move, or the person's move alone while the brain thinks.
    size_t n = game_.moves.size();
    while (n > static_cast<size_t>(game_.fixed) && game_.moves[n - 1].side != Human()) --n;
    // With the person Black and moves B W B W, the loop stops at n = 3 and two moves are left;
    // with B W B, while the brain thinks, n is 3 at once and again two are left. If only fixed
    // stones or the brain's own moves remain, there is nothing to take back.
    if (n <= static_cast<size_t>(game_.fixed)) return {409, "nothing to undo"};
    TruncateTo(n - 1);
    game_.message = "";
    game_.lastMove = Clock::now();
    // If the brain was thinking, RequestMove drops its reply and kills the process. An idle brain
    // keeps running, and BringUpToPosition has it take the moves back.
    Cancel();
    Changed();
    return {};
}

Answer Controller::Swap() {
    std::lock_guard<std::mutex> lock(mu_);
    if (game_.mode == Mode::Watch) return {409, "swap is for a game against the brain"};
    // No stone moves, only the side the person plays. If it was the person's turn, the brain now
    // finds itself to move and Run asks it; if the brain was thinking, Cancel below discards that
    // search and the person moves instead.
    game_.mode = game_.mode == Mode::Black ? Mode::White : Mode::Black;
    game_.message = std::string("you play ") + ModeName(game_.mode);
    Cancel();
    Changed();
    return {};
}

Answer Controller::Load(const std::string& format, const std::string& text,
                        std::optional<int> size) {
    if (size && (*size < manager::MinSize || *size > manager::MaxSize))
        return {400, "size must be " + std::to_string(manager::MinSize) + ".." +
                         std::to_string(manager::MaxSize)};
    manager::Record record;
    int rule = 0;
    {
        // The lock is held only to copy the defaults, so that reading a long text doesn't hold up
        // the other threads.
        std::lock_guard<std::mutex> lock(mu_);
        record.size = size.value_or(game_.size);
        rule = game_.rule;
    }
    std::string error, notice;
    if (format == "psq") {
        error = manager::ReadPsq(text, rule, record);
    } else if (format == "moves") {
        manager::SizeFrom from = manager::SizeFrom::List;
        error = manager::ReadMoveList(text, rule, record, &from);
        notice = from == manager::SizeFrom::List     ? " (the list's size)"
                 : from == manager::SizeFrom::Chosen ? " (the size chosen)"
                                                     : " (the smallest board they fit)";
    } else {
        return {400, "format must be \"psq\" or \"moves\""};
    }
    if (!error.empty()) return {400, error};
    std::lock_guard<std::mutex> lock(mu_);
    Game g;
    g.size = record.size;
    // The rule the text was read under, not game_.rule, which another request may have changed
    // while the lock was free.
    g.rule = rule;
    g.turnMs = game_.turnMs;
    g.mode = game_.mode;
    // While paused, BrainPlays is false for both sides and StartBrains starts no process, so
    // nothing is played until Continue.
    g.paused = true;
    g.referee = manager::Referee(record.size, rule);
    g.lastMove = Clock::now();
    game_ = g;
    ++gameId_;
    MovesChanged();
    for (const webboard::Move& m : record.moves) ApplyMove(m.x, m.y, m.side, m.ms);
    game_.message = "loaded " + std::to_string(record.moves.size()) + " moves on " +
                    std::to_string(record.size) + "x" + std::to_string(record.size) + notice;
    NewBrains();
    Changed();
    return {};
}

Answer Controller::Continue(const std::string& mode, int turnMs, std::optional<int> fromMove) {
    const std::optional<Mode> m = ParseMode(mode);
    if (!m) return {400, "mode must be \"black\", \"white\" or \"watch\""};
    if (turnMs < 100 || turnMs > 60000) return {400, "time per move must be 0.1 to 60 s"};
    std::lock_guard<std::mutex> lock(mu_);
    const int n = static_cast<int>(game_.moves.size());
    if (fromMove && (*fromMove < 0 || *fromMove > n))
        return {400, "fromMove must be 0.." + std::to_string(n)};
    // A finished game can still be continued from an earlier move, since TruncateTo then clears
    // the result.
    if (game_.result && fromMove.value_or(n) == n)
        return {409, "the game is over: there is nothing to continue"};
    TruncateTo(fromMove.value_or(n));
    game_.mode = *m;
    game_.turnMs = turnMs;
    game_.paused = false;
    game_.watchPaused = false;
    // The set-up stones stay fixed unless the cut goes into them: with 6 of them, continuing from
    // move 10 keeps 6 and from move 4 leaves 4. Later moves can be undone.
    game_.fixed = game_.setup = std::min(game_.setup, fromMove.value_or(n));
    // Indexed by side, 1 for Black and 2 for White. The fresh processes get a full match clock, so
    // the time counted against it starts again too.
    game_.usedMs[1] = game_.usedMs[2] = 0;
    game_.message = "";
    game_.lastMove = Clock::now();
    NewBrains();
    Changed();
    return {};
}

Answer Controller::PauseWatch(bool pause) {
    std::lock_guard<std::mutex> lock(mu_);
    if (game_.mode != Mode::Watch || game_.paused)
        return {409, std::string(pause ? "pause" : "resume") + " is for a watched game"};
    // A search under way is not cancelled: serial_ stays the same, so its move is still played,
    // and Run waits after it. On resume, Changed wakes Run to ask for the next move.
    game_.watchPaused = pause;
    Changed();
    return {};
}

Answer Controller::Setup(int size, int rule, const std::vector<webboard::Move>& stones,
                         int toMove) {
    if (size < manager::MinSize || size > manager::MaxSize)
        return {400, "size must be " + std::to_string(manager::MinSize) + ".." +
                         std::to_string(manager::MaxSize)};
    if (rule != 0 && rule != 1) return {400, "rule must be 0 (free-style) or 1 (exact five)"};
    if (toMove != Black && toMove != White) return {400, "toMove must be 1 (Black) or 2 (White)"};
    manager::Referee referee(size, rule);
    // Indexed by side, so entry 0 stays empty. The stones may come in any order and are sorted
    // here to be replayed in turns below.
    std::vector<webboard::Move> bySide[3];
    for (const webboard::Move& s : stones) {
        const std::string cell = std::to_string(s.x) + "," + std::to_string(s.y);
        if (s.side != Black && s.side != White) return {400, "a stone's side must be 1 or 2"};
        if (auto why = referee.Illegal(s.x, s.y))
            return {400, "the stone on " + cell + " is " + *why};
        referee.Place(s.x, s.y, s.side);
        bySide[s.side].push_back(s);
    }
    const size_t black = bySide[Black].size(), white = bySide[White].size();
    const std::string counts =
        " (" + std::to_string(black) + " black, " + std::to_string(white) + " white)";
    if (white > black)
        return {400, "White has more stones than Black" + counts +
                         ": no game gets there, Black moves first"};
    if (black > white + 1)
        return {400, "Black has two or more stones more than White" + counts +
                         ": no game gets there, the sides take turns"};
    // Equal counts mean Black is next, as with 3 and 3; one more black stone, as with 4 and 3,
    // means White. The checks above leave no other case.
    const int follows = black == white ? Black : White;
    if (toMove != follows)
        return {400, std::string(SideName(follows)) + " is to move with these stones" + counts +
                         ": the sides take turns from Black"};
    auto at = [&](int x, int y) { return referee.At(x, y); };
    for (const webboard::Move& s : stones) {
        // Looks at the finished position, since the outcome Place gave for each stone above
        // depends on the order in which the caller happened to list them.
        const auto run = manager::WinningRun(at, size, referee.ExactFive(), s.x, s.y);
        if (run.empty()) continue;
        return {400, std::string(SideName(s.side)) + " already has " +
                         (run.size() == 5 ? "five" : "an overline") + " in a row, from " +
                         std::to_string(run.front().x) + "," + std::to_string(run.front().y) +
                         " to " + std::to_string(run.back().x) + "," +
                         std::to_string(run.back().y) + ": the game would be over"};
    }
    if (referee.Full()) return {400, "the board is full: there is no move left to play"};
    std::lock_guard<std::mutex> lock(mu_);
    Game g;
    g.size = size;
    g.rule = rule;
    g.turnMs = game_.turnMs;
    g.mode = game_.mode;
    g.paused = true;
    g.referee = manager::Referee(size, rule);
    g.lastMove = Clock::now();
    game_ = g;
    ++gameId_;
    MovesChanged();
    // In the order a game could have put them: Black, White, Black, ...
    for (size_t i = 0; i < black + white; ++i) {
        // i = 0, 1, 2, 3 takes the first black, first white, second black and second white stone.
        // The index stays in range because Black has as many stones as White or one more.
        const webboard::Move& s = bySide[i % 2 == 0 ? Black : White][i / 2];
        ApplyMove(s.x, s.y, s.side, 0);
    }
    // Under exact five an overline can pass through a five on the way.
    game_.result.reset();
    // Undo stops at these stones, and a review starts after them, as their order is not one that
    // was played.
    game_.fixed = game_.setup = static_cast<int>(stones.size());
    game_.message =
        "position set up" + counts + ", " + SideName(toMove) + " to move: Continue plays from it";
    NewBrains();
    Changed();
    return {};
}

Answer Controller::Hint(std::optional<int> at, int turnMs) {
    if (turnMs < 100 || turnMs > 60000) return {400, "turnMs must be 100..60000"};
    std::lock_guard<std::mutex> lock(mu_);
    const int n = static_cast<int>(game_.moves.size());
    if (at && (*at < 0 || *at > n)) return {400, "move must be 0.." + std::to_string(n)};
    const int k = at.value_or(n);
    // Only the final position of a finished game is refused; a hint for an earlier move of it is
    // allowed.
    if (k == n && game_.result) return {409, "the game is over: there is no move to hint"};
    if (k == game_.size * game_.size) return {409, "the board is full"};
    analyst_.Hint({gameId_, game_.moves, game_.size, game_.rule}, k, turnMs);
    return {};
}

Answer Controller::CancelHint() {
    std::lock_guard<std::mutex> lock(mu_);
    analyst_.CancelHint();
    return {};
}

Answer Controller::Review(int turnMs, std::optional<int> processes) {
    if (turnMs < 100 || turnMs > 60000) return {400, "turnMs must be 100..60000"};
    if (processes && (*processes < 1 || *processes > 64)) return {400, "processes must be 1..64"};
    std::lock_guard<std::mutex> lock(mu_);
    if (static_cast<int>(game_.moves.size()) <= game_.setup)
        return {409, "there is no move to review"};
    // A game ended by forfeit is neither won nor full: its last position still has a move to ask
    // for, so it is reviewed like the others.
    const bool won = game_.result && game_.result->reason == "five";
    const bool full = game_.result && game_.result->reason == "full";
    analyst_.Review({gameId_, game_.moves, game_.size, game_.rule}, game_.setup, won, full, turnMs,
                    processes.value_or(Analyst::DefaultProcesses()));
    return {};
}

Answer Controller::CancelReview() {
    std::lock_guard<std::mutex> lock(mu_);
    analyst_.CancelReview();
    return {};
}

std::string Controller::ReviewCsv() const {
    std::lock_guard<std::mutex> lock(mu_);
    return analyst_.ReviewCsv();
}

std::string Controller::Save(const std::string& format) const {
    manager::Record record;
    std::vector<std::string> comments;
    {
        // The game and its comments are copied in one hold of the lock, so that they belong
        // together; the text is built after it is released.
        std::lock_guard<std::mutex> lock(mu_);
        record.size = game_.size;
        record.moves = game_.moves;
        comments = analyst_.Comments(game_.moves.size());
    }
    if (format != "psq") return manager::WriteMoveList(record, comments);
    // Other readers stop at the first line after the moves that is no move:
    // the review goes there.
    std::string text = manager::WritePsq(record);
    for (size_t i = 0; i < comments.size(); ++i)
        if (!comments[i].empty())
            text += "review " + std::to_string(i + 1) + ": " + comments[i] + "\r\n";
    return text;
}

nlohmann::json Controller::State() const {
    using nlohmann::json;
    // One lock for the whole object, so that the version and all the fields describe the same
    // moment.
    std::lock_guard<std::mutex> lock(mu_);
    json s;
    s["version"] = version_;
    s["size"] = game_.size;
    s["rule"] = game_.rule;
    s["turnMs"] = game_.turnMs;
    s["mode"] = ModeName(game_.mode);
    json brains = json::array();
    // A paused game has no brain processes, so it lists none.
    if (!game_.paused) {
        brains.push_back(DisplayName(CommandFor(0)));
        if (game_.mode == Mode::Watch) brains.push_back(DisplayName(CommandFor(1)));
    }
    s["brains"] = brains;
    json players = json::object();
    for (int side : {Black, White}) {
        const bool person = side == Human();
        players[side == Black ? "black" : "white"] = {
            {"kind", person ? "person" : "brain"},
            {"name", person ? "you" : names_[SlotFor(side)]}};
    }
    s["players"] = players;
    json moves = json::array();
    for (const webboard::Move& m : game_.moves)
        moves.push_back({{"x", m.x}, {"y", m.y}, {"side", m.side}, {"ms", m.ms}});
    s["moves"] = moves;
    s["toMove"] = ToMove();
    s["human"] = Human();
    s["paused"] = game_.paused;
    s["watchPaused"] = game_.watchPaused;
    if (game_.thinkingSide != 0) {
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - game_.thinkStart)
                .count();
        s["thinking"] = {{"side", game_.thinkingSide}, {"elapsedMs", elapsed}};
    } else {
        s["thinking"] = nullptr;
    }
    json engine = json::array();
    // A score is from the view of the side that moved. blackScore turns White's round, so 300 for
    // White becomes -300 and the entries of both sides can be compared.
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
    s["setup"] = game_.setup;
    const nlohmann::json analysis = analyst_.State();
    s["hint"] = analysis["hint"];
    s["review"] = analysis["review"];
    return s;
}

nlohmann::json Controller::Openings() const {
    nlohmann::json list = nlohmann::json::array();
    // Read without mu_, as options_ is not written here after the constructor.
    for (const Opening& o : options_.openings) {
        nlohmann::json stones = nlohmann::json::array();
        for (const Cell& c : o) stones.push_back({c.x, c.y});
        list.push_back(stones);
    }
    return {{"count", options_.openings.size()}, {"openings", list}};
}

long Controller::WaitChange(long seen, int timeoutMs) const {
    std::unique_lock<std::mutex> lock(mu_);
    // Returns at once if the version already differs from the one seen, so a change made between
    // two calls is not missed. On a timeout the caller gets its own number back.
    changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                      [&] { return version_ != seen || stopping_; });
    return version_;
}

// ---- The controller thread -----------------------------------------------

void Controller::Run() {
    Lock lock(mu_);
    // Each pass takes one step and then looks at everything again, because the steps release the
    // lock and the game may change meanwhile. The order matters: first processes for the right
    // game, then brains at the right position, and only then a request.
    while (!stopping_) {
        if (brainEpoch_ != epoch_) {
            StartBrains(lock);
        } else if (!BringUpToPosition(lock)) {
            const int side = ToMove();
            if (game_.result || !BrainPlays(side) || game_.watchPaused)
                work_.wait(lock);
            else
                RequestMove(lock, side);
        }
    }
    lock.unlock();
    // Ending a process can take a while, so it is done without the lock.
    for (auto& slot : slots_) slot.reset();
}

// A new game, a loaded or continued one: fresh brain processes.
void Controller::StartBrains(Lock& lock) {
    // Noted before the lock is released: if another game comes while the processes start,
    // NewBrains makes the two numbers differ again and Run comes back here.
    brainEpoch_ = epoch_;
    const long epoch = epoch_;
    cancel_ = false;
    const manager::Settings settings = BrainSettings();
    int sides[2] = {0, 0};
    if (!game_.paused) {
        sides[0] = game_.mode == Mode::Watch ? Black : Opponent(Human());
        sides[1] = game_.mode == Mode::Watch ? White : 0;
    }
    const std::vector<std::string> commands[2] = {CommandFor(0), CommandFor(1)};
    lock.unlock();
    // slots_ is used by the controller thread alone, which is why it may be touched without the
    // lock.
    for (auto& slot : slots_) slot.reset();  // END, kill a second later
    std::string errors[2], names[2];
    for (int i = 0; i < 2; ++i) {
        if (sides[i] == 0) continue;
        slots_[i] = std::make_unique<manager::Brain>(commands[i]);
        // Passing cancel_ lets a newer game or the destructor cut the start short.
        errors[i] = slots_[i]->Start(settings, &cancel_);
        names[i] = slots_[i]->Name();
        if (!errors[i].empty()) slots_[i].reset();
    }
    lock.lock();
    // The game has been replaced meanwhile, and a failure to start must not become a forfeit in
    // the new one. The next pass replaces these processes.
    if (epoch_ != epoch) return;
    for (int i = 0; i < 2; ++i) {
        if (!names[i].empty()) names_[i] = names[i];
        // If both brains of a watched game fail, Black's forfeit comes first and Forfeit ignores
        // White's.
        if (!errors[i].empty()) Forfeit(sides[i], "the brain " + errors[i]);
    }
    Changed();
}

// Has a brain that holds moves the game no longer has, as after an undo, take them back. Returns
// true if it released the lock, so that Run checks everything afresh, and deals with one brain per
// pass.
bool Controller::BringUpToPosition(Lock& lock) {
    for (auto& brain : slots_) {
        if (!brain || !brain->HoldsMoreThan(game_.moves)) continue;
        const std::vector<webboard::Move> moves = game_.moves;
        lock.unlock();
        const std::string notice = brain->TakeBackTo(moves);
        lock.lock();
        if (!notice.empty()) {
            game_.message = notice;
            Changed();
        }
        return true;
    }
    return false;
}

// Asks the brain of side for a move with the lock released, so that the game can be read and
// changed during the search. All it needs is copied first, and serial shows afterwards whether the
// game is still the one it asked about.
void Controller::RequestMove(Lock& lock, int side) {
    const int index = SlotFor(side);
    std::unique_ptr<manager::Brain>& brain = slots_[index];
    const long serial = serial_;
    const std::vector<webboard::Move> moves = game_.moves;
    const manager::Settings settings = BrainSettings();
    const int timeLeft = settings.matchMs - game_.usedMs[side];
    const std::vector<std::string> command = CommandFor(index);
    // From here until it is reset, Cancel also sets cancel_. Clearing cancel_ below in the same
    // hold of the lock removes an old cancel without losing a new one.
    game_.thinkingSide = side;
    game_.thinkStart = Clock::now();
    cancel_ = false;
    Changed();
    lock.unlock();

    std::string startError;
    if (!brain || !brain->Running()) {
        // A brain gone since the game began (it forfeited before an undo, was
        // killed on a cancelled move, or refused TAKEBACK and RESTART) comes
        // back as a fresh process.
        brain = std::make_unique<manager::Brain>(command);
        startError = brain->Start(settings, &cancel_);
        if (!startError.empty()) brain.reset();
    }
    // Without a brain the reply is an empty one; startError is then set, and ApplyReply turns that
    // into the forfeit before it looks at the kind of reply.
    const manager::Reply reply =
        brain ? brain->Play(moves, side, timeLeft, &cancel_) : manager::Reply{};

    lock.lock();
    game_.thinkingSide = 0;
    // An undo during the search raises serial_ and a new game raises epoch_; either way the reply
    // is for a position that has gone, and ApplyReply is not called.
    const bool wanted = serial_ == serial && epoch_ == brainEpoch_ && !stopping_;
    // A request the game changed under leaves the brain in a search nobody
    // wants: it is replaced when next needed.
    const bool keep = wanted && ApplyReply(side, reply, startError);
    // keep implies that the start succeeded, so brain is not null here.
    if (keep) names_[index] = brain->Name();
    Changed();
    if (!keep && brain) {
        lock.unlock();
        brain->Kill();
        brain.reset();
        lock.lock();
    }
}

// Plays the reply into the game, with mu_ held. A failed start, a reply without a move and an
// illegal move each forfeit and return false, which makes RequestMove kill the process.
bool Controller::ApplyReply(int side, const manager::Reply& reply, const std::string& startError) {
    // The time is charged before the reply is judged; RequestMove takes it off the match clock to
    // tell the brain what it has left.
    game_.usedMs[side] += static_cast<int>(reply.ms);
    if (!startError.empty()) {
        Forfeit(side, "the brain " + startError);
        return false;
    }
    if (reply.kind != manager::Reply::Kind::Move) {
        Forfeit(side, reply.reason);
        return false;
    }
    if (std::string why = ApplyMove(reply.x, reply.y, side, static_cast<int>(reply.ms));
        !why.empty()) {
        Forfeit(side, "illegal move " + std::to_string(reply.x) + "," + std::to_string(reply.y) +
                          " (" + why + ")");
        return false;
    }
    if (auto entry = ParseStatus(reply.status)) {
        // The move is already in the list, so its size is the 1-based number of the move, which
        // TruncateTo relies on.
        entry->move = static_cast<int>(game_.moves.size());
        entry->side = side;
        game_.engine.push_back(*entry);
    }
    return true;
}

}  // namespace webboard

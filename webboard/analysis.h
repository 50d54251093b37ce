// Hints and game reviews: a brain asked for its move in positions of a game,
// in brain processes of their own, so that a game in progress is never
// disturbed. A hint is one position at the time per move chosen; a review is
// every position of a game, spread over several processes at once (positions
// are independent: each goes to its brain by RESTART and BOARD).
//
// The analyst shares the controller's mutex: its operations are called with
// it held, its threads take it to publish, and `changed` (the controller's
// version bump) is called with it held.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "manager/brain.h"
#include "manager/status.h"

namespace webboard {

using manager::Black;
using manager::Cell;
using manager::Clock;
using manager::Move;
using manager::White;

// The match clock each brain gets for a game: enough for every move of a full
// board at the turn limit, so the turn limit is what binds.
int MatchMs(int size, int turnMs);

// A status score at or beyond this is a win (or, negated, a loss) the brain
// has proven: the engine writes its wins as 10000000, the page the same.
constexpr int ProvenScore = 1000000;
// A move is a mistake when the mover's score falls by this much (and it is
// not the move the brain prefers). At half a second a position the engine's
// scores of quiet play swing by up to about 1300 from one position to the
// next (its searches end at odd and even depths in turn), and it calls 1500
// clearly better: a fall of 2000 is past that swing, from even to clearly
// worse or from clearly better to even.
constexpr int MistakeDrop = 2000;

const char* SideName(int side);  // "Black", "White"
// A cell as the board's edges name it, a column letter from the left and a row
// from the bottom (h8 on 15 by 15), or with numbers as x,y counted from 0.
std::string CellName(const Cell& c, int size, bool letters = true);
// "Black wins by force", "White is lost", or "" for a score that proves nothing;
// score from side's point of view.
std::string Verdict(int side, int score);

// What a brain answered for one position.
struct Opinion {
    bool done = false;
    int x = -1, y = -1;        // its move; -1 when it gave none
    std::optional<int> score;  // parsed from its status line, side to move's view
    std::optional<int> depth;  // the levels its search completed, from the status line
    double ms = 0;             // from the request to the answer
    std::string status;        // the status line as it came
    std::string error;         // why it gave no move
};

// One move of a reviewed game.
struct ReviewedMove {
    int move = 0;  // 1-based
    int side = 0;
    Cell played;
    std::optional<Cell> preferred;
    std::optional<int> before, after;  // the mover's score before and after it
    std::optional<int> depth;          // the levels of the search before it
    std::string mark;                  // "", "mistake", "blunder"
};

// The reviewed moves from+1 .. moves.size(): opinions[k - from] is the
// opinion of the position after k moves; won says the last move ended the
// game (its score after is then a win, or 0 for a full board: full).
std::vector<ReviewedMove> ReviewMoves(const std::vector<Move>& moves, int from,
                                      const std::vector<Opinion>& opinions, bool won, bool full);

// The live analysis's steps: the first search's time, doubled each step up
// to the limit asked for, the last step at the limit itself.
constexpr int FirstStepMs = 500;
constexpr int MinLimitMs = 500, MaxLimitMs = 60000, DefaultLimitMs = 8000;

// The game the analyst is asked about, as it was then.
struct GameCopy {
    long gameId = 0;  // a new, loaded or set-up game has a new one
    std::vector<Move> moves;
    int size = 15, rule = 0;
};

class Analyst {
public:
    using Changed = std::function<void()>;
    Analyst(std::mutex& mu, std::vector<std::string> command, Changed changed);
    ~Analyst();  // cancels everything, ends the brains, joins the threads
    Analyst(const Analyst&) = delete;
    Analyst& operator=(const Analyst&) = delete;

    // The rest with mu held.
    // The brain's move after the first `at` moves of game (a new hint
    // replaces the one before).
    void Hint(const GameCopy& game, int at, int turnMs);
    void CancelHint();
    // Every position of game from its `from`-th move on; won/full: the last
    // move ended the game, so its position asks for no move.
    void Review(const GameCopy& game, int from, bool won, bool full, int turnMs, int processes);
    void CancelReview();
    // The position after the first `at` moves of game and then variation
    // (sides alternating on from the game's), searched step by step with
    // growing time up to limitMs; a new one replaces the one before at once.
    // over: the position asks for no move (a five, a full board): it is shown
    // as it is, with nothing searched.
    void Analyse(const GameCopy& game, int at, const std::vector<Move>& variation, int limitMs,
                 const std::string& over);
    // The search stops; its last result stays shown.
    void StopAnalysis();
    // A hint or a live analysis goes when one of the moves before its position
    // changes (or the game is another); a review stays while the game only
    // grows past what it reviewed.
    void GameChanged(long gameId, const std::vector<Move>& moves);

    nlohmann::json State() const;
    // move,side,played,preferred,score before,score after,mark,depth: of the
    // review shown (the last finished one while a new one runs).
    std::string ReviewCsv() const;
    // A comment per move of the review shown ("" for a move without one).
    std::vector<std::string> Comments(size_t moves) const;

    // Review processes this machine runs well at once: at most one per core
    // this process may use, and only as many as half the memory available
    // holds; by default half the cores.
    struct Limits {
        int defaultProcesses = 1, maxProcesses = 1;
    };
    static Limits ReviewLimits();

private:
    struct HintJob;
    struct ReviewJob;
    struct LiveJob;
    void HintLoop();
    void LiveLoop();
    void ReviewWorker(std::shared_ptr<ReviewJob> job, int worker);
    const ReviewJob* ShownReview() const;
    static nlohmann::json ReviewState(const ReviewJob& r);
    void JoinFinished();

    std::mutex& mu_;
    std::vector<std::string> command_;
    Changed changed_;
    bool stopping_ = false;

    std::shared_ptr<HintJob> hint_;  // the one shown, asked or answered
    std::condition_variable hintWork_;
    std::shared_ptr<LiveJob> live_;  // the live analysis shown
    std::condition_variable liveWork_;
    std::thread liveThread_;
    std::shared_ptr<ReviewJob> review_;      // the last one asked for
    std::shared_ptr<ReviewJob> lastReview_;  // the last finished one before it
    Limits limits_;
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };
    std::vector<Worker> workers_;
    std::thread hintThread_;
};

}  // namespace webboard

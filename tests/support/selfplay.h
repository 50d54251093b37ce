// Self-play: two brain processes play each other the way a tournament manager
// drives them, through the manager library (manager/brain.h): START (or
// RESTART for the next game of a match) and a burst of INFO lines, BEGIN on an
// empty board, BOARD for an opening or a resumed game, TURN for every move
// after that, INFO time_left before every move request. Every reply is checked
// as a strict manager would: a move line is exactly "x,y" (only MESSAGE lines
// may come before it), names a free cell on the board and arrives within
// timeout_turn plus a margin; the referee ends the game on a five (exactly
// five under the exact-five rule, where an overline wins for nobody) or on a
// full board.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "manager/brain.h"
#include "manager/record.h"
#include "tests/support/brain_client.h"

namespace tarvo {

using manager::Cell;

struct SelfPlayOptions {
    int size = 15;
    int exactFive = 0;
    int timeoutTurnMs = 100;
    int timeoutMatchMs = 0;   // 0: no match limit, time_left 2147483647
    int lateMarginMs = 1000;  // scaled; a move later than timeout_turn plus this is a fault
    std::vector<manager::Move>
        opening;          // stones on the board before the first request, black first
    int resumeAfter = 0;  // > 0: at this many stones both brains get RESTART and a BOARD
    int maxStones = 0;    // > 0: stop the game unfinished at this many stones
    bool restartBetweenGames = true;  // the next game of a match: RESTART, else START again
};

enum class GameEnd { Win, Draw, Unfinished, Fault };

struct PlayedMove {
    Cell cell;
    int player;          // 0 the brain that plays black (moves first), 1 white
    double ms;           // answer time measured by the manager; -1 for opening stones
    int request;         // 0 opening stone, 1 BEGIN, 2 TURN, 3 BOARD
    std::string status;  // the MESSAGE line that preceded the move
};

struct SelfPlayResult {
    GameEnd end = GameEnd::Unfinished;
    int winner = -1;    // player index for a win
    std::string fault;  // what went wrong, for GameEnd::Fault
    int faulty = -1;    // the player at fault, when the fault is a brain's
    std::vector<PlayedMove> moves;
};

// One brain process as the manager sees it.
struct SelfPlayer {
    std::unique_ptr<manager::Brain> brain;
    bool started = false;  // a game has been started in this process
    int startedSize = 0;
    long timeLeft = 0;  // ms left of the match, when it has a limit
};

// Starts both brains with the given command, or players[0] with first and
// players[1] with second. Returns an empty string or what failed.
std::string StartPlayers(SelfPlayer players[2], const std::vector<std::string>& command);
std::string StartPlayers(SelfPlayer players[2], const std::vector<std::string>& first,
                         const std::vector<std::string>& second);

// Plays one game; players[0] plays black. The processes stay up for the next game.
SelfPlayResult PlaySelfGame(SelfPlayer players[2], const SelfPlayOptions& options);

// END to both brains and their exit status: empty string when both exited with 0.
std::string EndPlayers(SelfPlayer players[2]);

// Path of the openings file kept with the tests, and of the balanced
// openings a match of two brains plays.
std::string DefaultOpeningsPath();
std::string MatchOpeningsPath();

// Median and worst of the answer times of searched moves (opening stones left out).
struct AnswerTimes {
    int count = 0;
    double median = 0;
    double worst = 0;
};
AnswerTimes SummariseAnswerTimes(const std::vector<PlayedMove>& moves);

}  // namespace tarvo

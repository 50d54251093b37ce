// A match between two brain commands, as engine testers run one: each opening
// is played twice on the same pair of processes, once with each brain as
// Black (game 2k has the first brain as Black, game 2k+1 the second, both on
// opening k), several games at once, each on its own two processes, with an
// optional sequential probability ratio test that stops the match once it
// decides. Games are played by PlaySelfGame (selfplay.h): the same strict
// referee, the same protocol. A fault loses the game for the brain at fault,
// as a manager scores a forfeit, and that game's two processes start afresh.
//
// The figures are from the first brain's view. Elo is the logistic scale:
// an expected score s is 400 log10(s / (1 - s)) Elo.
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/selfplay.h"

namespace tarvo {

// Wins, draws and losses of single games (the trinomial).
struct GameTally {
    int wins = 0;
    int draws = 0;
    int losses = 0;
    int Games() const { return wins + draws + losses; }
};

// The results of the game pairs (the pentanomial): pairs[k] counts the pairs
// in which the first brain scored k half points out of four (0 two losses, 1
// a loss and a draw, 2 a win and a loss or two draws, 3 a win and a draw, 4
// two wins).
using PairTally = std::array<int, 5>;

double ScoreOfElo(double elo);
double EloOfScore(double score);  // -inf and +inf at 0 and 1

struct EloEstimate {
    double elo = 0;
    double error = 0;  // half the width of the 95% interval, mapped to Elo
};
// From the games as independent trials (the trinomial) or from the pairs as
// independent trials of two games each (the pentanomial): the mean score s, its
// standard error e from the sample's spread, and the interval s -+ 1.96 e
// mapped to Elo; error is half its width. Infinite where the score is 0 or 1.
EloEstimate EloOfGames(const GameTally& tally);
EloEstimate EloOfPairs(const PairTally& pairs);

// Likelihood of superiority: the chance that the first brain is the stronger,
// from wins and losses alone (draws say nothing about it), 1/2 (1 + erf((w -
// l) / sqrt(2 (w + l)))).
double LikelihoodOfSuperiority(const GameTally& tally);

struct SprtSettings {
    double elo0 = 0;  // H0: the first brain is elo0 stronger
    double elo1 = 5;  // H1: elo1 stronger
    double alpha = 0.05;
    double beta = 0.05;
    // H0 is accepted at or below ln(beta / (1 - alpha)), H1 at or above
    // ln((1 - beta) / alpha).
    double Lower() const;
    double Upper() const;
};
// The log-likelihood ratio of H1 against H0 from the pairs, in the normal
// approximation engine testers use for a generalised SPRT: with N pairs
// whose scores per game (0, 1/4, 1/2, 3/4, 1) have mean m and variance v, and
// the expected scores s0, s1 of elo0 and elo1,
// LLR = N (s1 - s0) (2 m - s0 - s1) / (2 v).
// Zero while no pair has been played; a result that has not occurred counts
// as a thousandth of a pair.
double SprtLlr(const PairTally& pairs, double elo0, double elo1);
enum class SprtVerdict { Continue, H0, H1 };
SprtVerdict Decide(double llr, const SprtSettings& sprt);

// One finished game of a match.
struct MatchGame {
    int index = 0;     // from 0; its pair is index / 2
    int opening = -1;  // index into the openings, -1 for an empty board
    bool firstIsBlack = true;
    int points = 0;         // the first brain's half points: 2 win, 1 draw, 0 loss
    SelfPlayResult result;  // players as in the game: 0 Black
};

struct MatchOptions {
    std::vector<std::string> first;
    std::vector<std::string> second;
    SelfPlayOptions game;                    // its opening is set for each game
    std::vector<manager::Opening> openings;  // empty: every game from an empty board
    int games = 2;                           // at most this many
    int jobs = 1;                            // games at once
    std::optional<SprtSettings> sprt;
    // Called for each finished game, one call at a time, in the order they end.
    std::function<void(const MatchGame&)> onGame;
};

struct MatchResult {
    std::string error;             // a brain that cannot start; the match is not played
    std::vector<MatchGame> games;  // by index
    GameTally tally;
    GameTally asBlack;       // the first brain's games as Black
    PairTally pairs{};       // complete pairs only
    int faults[2] = {0, 0};  // forfeits of the first and the second brain
    int unscored = 0;        // unfinished games (a stone limit), not in the tally
    double llr = 0;          // of all complete pairs
    SprtVerdict verdict = SprtVerdict::Continue;
    int decidedAfter = 0;  // games played when the test decided
    std::string endFault;  // END not obeyed
};

MatchResult PlayMatch(const MatchOptions& options);

}  // namespace tarvo

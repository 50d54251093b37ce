// A match between two brains and its figures. See match.h.
#include "tests/support/match.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <thread>

namespace tarvo {

namespace {

constexpr double Z95 = 1.959963984540054;  // the normal quantile of 0.975

// The mean score s of counts[i] trials that scored values[i], and the
// interval s -+ 1.96 e in Elo, e the standard error of s.
template <size_t N>
EloEstimate Estimate(const std::array<double, N>& values, const std::array<int, N>& counts) {
    double n = 0, sum = 0;
    for (size_t i = 0; i < N; ++i) {
        n += counts[i];
        sum += counts[i] * values[i];
    }
    // With no trials there is no mean to divide out, so the result is zero Elo with zero error,
    // not an infinity.
    if (n == 0) return {};
    const double mean = sum / n;
    double variance = 0;
    for (size_t i = 0; i < N; ++i) variance += counts[i] * (values[i] - mean) * (values[i] - mean);
    variance /= n;
    // The variance is divided by n, the number of trials. For 6 wins and 4 losses the mean is 0.6,
    // the variance 0.24 and the margin about 0.304, which gives roughly 70 Elo with an error near
    // 270.
    const double margin = Z95 * std::sqrt(variance / n);
    EloEstimate e;
    e.elo = EloOfScore(mean);
    // At a mean of exactly 0 or 1 both interval ends map to the same infinity and their difference
    // would be NaN, hence the guard. A finite Elo can still get an infinite error: 9 wins and 1
    // loss put the upper end above 1.
    e.error = std::isfinite(e.elo) ? (EloOfScore(mean + margin) - EloOfScore(mean - margin)) / 2
                                   : std::numeric_limits<double>::infinity();
    return e;
}

// A win, a draw, or a forfeit of a known brain.
bool Scored(const SelfPlayResult& r) {
    return r.end == GameEnd::Win || r.end == GameEnd::Draw ||
           (r.end == GameEnd::Fault && r.faulty >= 0);
}

void Count(GameTally& tally, int points) {
    (points == 2 ? tally.wins : points == 1 ? tally.draws : tally.losses)++;
}

}  // namespace

double ScoreOfElo(double elo) {
    return 1 / (1 + std::pow(10.0, -elo / 400));
}

double EloOfScore(double score) {
    // These bounds also catch interval ends outside 0 to 1, which Estimate passes in and the
    // logarithm could not take.
    if (score <= 0) return -std::numeric_limits<double>::infinity();
    if (score >= 1) return std::numeric_limits<double>::infinity();
    return -400 * std::log10(1 / score - 1);
}

EloEstimate EloOfGames(const GameTally& tally) {
    return Estimate(std::array<double, 3>{1, 0.5, 0},
                    std::array<int, 3>{tally.wins, tally.draws, tally.losses});
}

EloEstimate EloOfPairs(const PairTally& pairs) {
    return Estimate(std::array<double, 5>{0, 0.25, 0.5, 0.75, 1}, pairs);
}

double LikelihoodOfSuperiority(const GameTally& tally) {
    const int decisive = tally.wins + tally.losses;
    // Without a decisive game the quotient below would be 0 / 0. As an example of the formula, 12
    // wins and 8 losses give about 0.81.
    if (decisive == 0) return 0.5;
    return 0.5 * (1 + std::erf((tally.wins - tally.losses) / std::sqrt(2.0 * decisive)));
}

double SprtSettings::Lower() const {
    // With alpha and beta both 0.05 the bounds are about -2.94 and +2.94.
    return std::log(beta / (1 - alpha));
}

double SprtSettings::Upper() const {
    return std::log((1 - beta) / alpha);
}

double SprtLlr(const PairTally& pairs, double elo0, double elo1) {
    int played = 0;
    for (int k : pairs) played += k;
    // This must come before the small counts are filled in, since they alone would give a nonzero
    // ratio.
    if (played == 0) return 0;
    // A result never seen counts as a thousandth of a pair, so that a run of
    // like results has a spread and a verdict.
    double n = 0, sum = 0;
    std::array<double, 5> counts{};
    for (int k = 0; k < 5; ++k) {
        // Ten pairs in a single class would otherwise have zero variance, and the ratio below
        // would divide by it.
        counts[k] = pairs[k] > 0 ? pairs[k] : 1e-3;
        n += counts[k];
        sum += counts[k] * (k / 4.0);
    }
    const double mean = sum / n;
    double variance = 0;
    for (int k = 0; k < 5; ++k) variance += counts[k] * (k / 4.0 - mean) * (k / 4.0 - mean);
    variance /= n;
    const double s0 = ScoreOfElo(elo0), s1 = ScoreOfElo(elo1);
    // The sign depends on which side of the midpoint of s0 and s1 the mean lies: for 0 and 5 Elo
    // that midpoint is about 0.5036, so an even score counts towards H0.
    return n * (s1 - s0) * (2 * mean - s0 - s1) / (2 * variance);
}

SprtVerdict Decide(double llr, const SprtSettings& sprt) {
    if (llr >= sprt.Upper()) return SprtVerdict::H1;
    if (llr <= sprt.Lower()) return SprtVerdict::H0;
    return SprtVerdict::Continue;
}

MatchResult PlayMatch(const MatchOptions& options) {
    MatchResult result;
    const int games = std::max(0, options.games);
    // One slot per game index, because games end out of order and a game must find its partner.
    // The vector is never resized, so references into it stay valid.
    std::vector<std::optional<MatchGame>> played(games);
    std::mutex mutex;
    std::atomic<int> next{0};
    std::atomic<bool> stop{false};

    // Under the lock: the finished game into the tallies and the test.
    auto record = [&](MatchGame&& game) {
        const int g = game.index;
        played[g] = std::move(game);
        const MatchGame& m = *played[g];
        const SelfPlayResult& r = m.result;
        const auto brainOf = [&](int player) { return m.firstIsBlack ? player : 1 - player; };
        if (r.end == GameEnd::Fault && r.faulty >= 0) ++result.faults[brainOf(r.faulty)];
        if (!Scored(r)) {
            ++result.unscored;
        } else {
            Count(result.tally, m.points);
            if (m.firstIsBlack) Count(result.asBlack, m.points);
            // Flipping the lowest bit pairs 6 with 7. The game that ends second finds the first in
            // its slot, so a pair is counted once; a win and a draw add to pairs[3]. With an odd
            // number of games the last one has no partner.
            const int partner = g ^ 1;
            if (partner < games && played[partner] && Scored(played[partner]->result))
                ++result.pairs[m.points + played[partner]->points];
        }
        // The verdict is final once reached, though games still running then go on to enter the
        // tallies and pairs.
        if (options.sprt && result.verdict == SprtVerdict::Continue) {
            result.llr = SprtLlr(result.pairs, options.sprt->elo0, options.sprt->elo1);
            result.verdict = Decide(result.llr, *options.sprt);
            if (result.verdict != SprtVerdict::Continue) {
                result.decidedAfter = result.tally.Games();
                stop = true;
            }
        }
        // The callback runs with the mutex held, so a slow one delays the other workers' results.
        if (options.onGame) options.onGame(m);
    };

    auto worker = [&]() {
        SelfPlayer players[2];  // 0 the first brain, 1 the second
        std::string error = StartPlayers(players, options.first, options.second);
        for (;;) {
            // Checked at the top of each round, this catches a failed first start as well as a
            // failed restart after a fault.
            if (!error.empty()) {
                std::lock_guard<std::mutex> lock(mutex);
                if (result.error.empty()) result.error = error;
                stop = true;
                break;
            }
            // The shared counter gives each index to one worker; after a stop, the value games
            // leads straight to the break.
            const int g = stop ? games : next++;
            if (g >= games) break;
            MatchGame m;
            m.index = g;
            m.firstIsBlack = g % 2 == 0;
            SelfPlayOptions game = options.game;
            game.opening.clear();
            if (!options.openings.empty()) {
                // Halving g gives both games of a pair the same opening, and the list wraps round:
                // with 3 openings, games 6 and 7 use opening 0.
                const int k = (g / 2) % static_cast<int>(options.openings.size());
                if (manager::PlaceOpening(options.openings[k], game.size, game.opening).empty())
                    m.opening = k;
            }
            // PlaySelfGame takes Black as player 0. The swap is undone after the game so that
            // players[0] is the first brain again for the next one.
            if (!m.firstIsBlack) std::swap(players[0], players[1]);
            m.result = PlaySelfGame(players, game);
            if (!m.firstIsBlack) std::swap(players[0], players[1]);
            const SelfPlayResult& r = m.result;
            const auto brainOf = [&](int player) { return m.firstIsBlack ? player : 1 - player; };
            if (r.end == GameEnd::Win)
                m.points = brainOf(r.winner) == 0 ? 2 : 0;
            else if (r.end == GameEnd::Draw)
                m.points = 1;
            else if (r.end == GameEnd::Fault && r.faulty >= 0)
                m.points = brainOf(r.faulty) == 0 ? 0 : 2;
            // Read before the move below, because r refers into m.
            const bool fault = r.end == GameEnd::Fault;
            {
                std::lock_guard<std::mutex> lock(mutex);
                record(std::move(m));
            }
            if (fault) {
                // The processes may be out of step: both start afresh.
                EndPlayers(players);
                error = StartPlayers(players, options.first, options.second);
            }
        }
        const std::string endFault = EndPlayers(players);
        std::lock_guard<std::mutex> lock(mutex);
        result.endFault += endFault;
    };

    std::vector<std::thread> threads;
    // At least one worker runs even for zero games, so a brain that cannot start is still
    // reported.
    const int jobs = std::clamp(options.jobs, 1, std::max(1, games));
    for (int j = 0; j < jobs; ++j) threads.emplace_back(worker);
    for (std::thread& t : threads) t.join();

    for (std::optional<MatchGame>& m : played)
        if (m) result.games.push_back(std::move(*m));
    // Computed again after the join, so it covers pairs completed after the decision and may
    // differ from the value that decided.
    if (options.sprt) result.llr = SprtLlr(result.pairs, options.sprt->elo0, options.sprt->elo1);
    return result;
}

}  // namespace tarvo

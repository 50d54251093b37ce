// Balanced openings weighed by the brain. See openings.h.
#include "tests/support/openings.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "tests/support/reply_forms.h"

namespace tarvo {

namespace {

// The largest value of a 32-bit int. Weigh passes it to both searches of an opening, so no game
// clock runs down between them.
constexpr int UnlimitedTimeLeft = 2147483647;
// Draws of a candidate that is new under the symmetries before the supply
// counts as spent.
constexpr int MaxDraws = 100000;

}  // namespace

// The mirror comes first, then symmetry % 4 quarter turns. Symmetry 5 takes (1,2) to (-1,2) and
// then to (-2,-1). The stones keep their order, so an even index still means a stone of the side
// that began.
manager::Opening Transformed(const manager::Opening& opening, int symmetry) {
    manager::Opening out;
    for (manager::Cell c : opening) {
        if (symmetry >= 4) c.x = -c.x;
        // The braces build a new cell from the old x and y before the assignment, so neither
        // coordinate is overwritten too early.
        for (int r = 0; r < symmetry % 4; ++r) c = {-c.y, c.x};  // a quarter turn
        out.push_back(c);
    }
    return out;
}

// Writes the position under each of the eight symmetries and returns the smallest text, which the
// whole family of images shares. A lone stone on (1,0) has the images (0,1), (-1,0) and (0,-1);
// '-' sorts before the digits, so the four share the key "-1,0 ||".
std::string SymmetryKey(const manager::Opening& opening) {
    std::string best;
    for (int s = 0; s < 8; ++s) {
        const manager::Opening t = Transformed(opening, s);
        std::vector<std::pair<int, int>> sides[2];
        // Sorting each side on its own removes the order of play but keeps the colours apart:
        // swapping the two sides' stones gives another position.
        for (size_t i = 0; i < t.size(); ++i) sides[i % 2].push_back({t[i].x, t[i].y});
        std::string key;
        for (auto& side : sides) {
            std::sort(side.begin(), side.end());
            for (auto [x, y] : side) key += std::to_string(x) + "," + std::to_string(y) + " ";
            key += "|";
        }
        if (s == 0 || key < best) best = key;
    }
    return best;
}

// Scores 60 and -100 at equal depth give a mean of 80 and pass the default limits. Scores 900 and
// 900 have a mean of 0 but fail scoreLimit.
bool OpeningBalance::Balanced(const OpeningRules& rules) const {
    return error.empty() && depthToMove == depthReply && std::abs(Mean()) <= rules.meanLimit &&
           std::abs(toMove) <= rules.scoreLimit && std::abs(reply) <= rules.scoreLimit;
}

manager::Settings WeighingSettings(const OpeningRules& rules) {
    manager::Settings settings;
    settings.size = rules.size;
    settings.turnMs = rules.turnMs;
    settings.strict = true;
    return settings;
}

// Plays two turns on a growing copy of the game, one for each side. Look at error before using the
// scores: a failure in the second turn leaves the first turn's fields set.
OpeningBalance Weigh(manager::Brain& brain, const manager::Opening& opening,
                     const OpeningRules& rules) {
    OpeningBalance balance;
    std::vector<manager::Move> game;
    if (std::string error = manager::PlaceOpening(opening, rules.size, game); !error.empty()) {
        balance.error = error;
        return balance;
    }
    // The referee holds the same stones as game, so that each reply can be tested against the
    // opening and the move before it.
    manager::Referee referee(rules.size, 0);
    for (const manager::Move& m : game) referee.Place(m.x, m.y, m.side);
    for (int turn = 0; turn < 2; ++turn) {
        // The parity of the stones gives the side: after three stones White moves, and after its
        // reply Black.
        const int side = game.size() % 2 == 0 ? manager::Black : manager::White;
        const manager::Reply reply = brain.Play(game, side, UnlimitedTimeLeft);
        StatusFields status;
        if (reply.kind != manager::Reply::Kind::Move) {
            balance.error = reply.reason.empty() ? "no move" : reply.reason;
        } else if (referee.Illegal(reply.x, reply.y)) {
            balance.error =
                "an illegal move " + std::to_string(reply.x) + "," + std::to_string(reply.y);
        } else if (!ParseStatusLine("MESSAGE " + reply.status, status)) {
            balance.error = "no status line before the move";
        }
        if (!balance.error.empty()) return balance;
        (turn == 0 ? balance.depthToMove : balance.depthReply) = static_cast<int>(status.depth);
        (turn == 0 ? balance.toMove : balance.reply) = static_cast<int>(status.score);
        // The first reply has to be on the board and in the game before the next pass, because the
        // second score is the answer to that move.
        referee.Place(reply.x, reply.y, side);
        game.push_back({reply.x, reply.y, side, 0});
    }
    return balance;
}

// Each thread owns one brain. The generator, drawn, kept, done and result are shared and used
// under the mutex while the threads run. The seed fixes the sequence of candidates, while done
// depends on which weighings finish first.
Generated GenerateOpenings(const std::vector<std::string>& brain, const OpeningRules& rules,
                           int count, uint32_t seed, int jobs) {
    Generated result;
    std::mutex mutex;
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> offset(-rules.radius, rules.radius);
    std::set<std::string> drawn;
    std::vector<std::pair<int, GeneratedOpening>> kept;  // with the candidate's number
    bool done = count <= 0;

    // Under the lock: the next candidate that is new under the symmetries.
    auto draw = [&](manager::Opening& opening) {
        for (int tries = 0; tries < MaxDraws; ++tries) {
            opening.clear();
            // Needs at least as many cells in the square as stones, or the loop never ends. Radius
            // 3 gives 7 * 7 = 49 cells.
            while (static_cast<int>(opening.size()) < rules.stones) {
                const manager::Cell c{offset(random), offset(random)};
                if (std::find(opening.begin(), opening.end(), c) == opening.end())
                    opening.push_back(c);
            }
            // A key stays in drawn even if its opening later proves unbalanced, so no symmetric
            // copy is weighed again. The number returned is the count before this candidate,
            // starting at 0.
            if (drawn.insert(SymmetryKey(opening)).second) return result.candidates++;
        }
        // The supply is spent: the worker that gets -1 stops, and the result may then hold fewer
        // than count openings with no error set.
        return -1;
    };

    auto worker = [&]() {
        manager::Brain weigher(brain);
        std::string error = weigher.Start(WeighingSettings(rules));
        // The first search of a process also builds the brain's tables.
        if (error.empty()) error = Weigh(weigher, {{0, 0}}, rules).error;
        for (;;) {
            manager::Opening opening;
            int number = -1;
            {
                std::lock_guard<std::mutex> lock(mutex);
                // An error from the start or from the previous weighing is published here, under
                // the lock. The first one is kept, and done then stops the other workers at their
                // next draw.
                if (!error.empty() && result.error.empty()) result.error = error;
                if (!error.empty()) done = true;
                if (!done) number = draw(opening);
                if (number < 0) break;
            }
            // Runs without the lock, so that the brains can search at the same time.
            OpeningBalance balance = Weigh(weigher, opening, rules);
            error = balance.error;
            std::lock_guard<std::mutex> lock(mutex);
            // Another worker may have filled the count during this search. A balanced opening that
            // comes too late is dropped, so kept never grows beyond count.
            if (balance.Balanced(rules) && !done) {
                kept.push_back({number, {opening, balance}});
                done = static_cast<int>(kept.size()) >= count;
            }
        }
        weigher.End();
    };
    std::vector<std::thread> threads;
    for (int j = 0; j < std::max(1, jobs); ++j) threads.emplace_back(worker);
    for (std::thread& t : threads) t.join();

    // Weighings finish in any order; sorting by candidate number restores the order of the draws.
    std::sort(kept.begin(), kept.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [number, g] : kept) result.openings.push_back(std::move(g));
    return result;
}

}  // namespace tarvo

// Balanced openings made with the brain itself: random short openings near
// the centre of the board, each kept when the brain finds it near even and
// when no opening kept before is the same under one of the board's eight
// symmetries.
//
// Balance is read from the brain's status line (its score and the depth of
// its last completed iteration). The side to move is asked for its move at a
// short turn limit, then the other side for its answer to that move. The
// score swings with the parity of the depth (the side that moves last in the
// search looks better), so the two scores count only when both searches
// completed the same depth; their mean, in the first mover's view, is the
// opening's balance. An opening is balanced when both searches completed the
// same depth, the balance is within meanLimit and neither score is beyond
// scoreLimit (a forced win for either side, found by the threat search, is
// far beyond it).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "manager/brain.h"
#include "manager/record.h"

namespace tarvo {

struct OpeningRules {
    int size = 15;
    int stones = 3;  // Black first
    int radius = 3;  // each offset from the centre within -radius .. radius
    int turnMs = 100;
    int meanLimit = 100;
    int scoreLimit = 800;
};

// The opening's stones mapped by one of the board's symmetries (0 .. 7: the
// four rotations, each with and without a mirror), about the centre.
manager::Opening Transformed(const manager::Opening& opening, int symmetry);
// The same text for two openings that are the same position under a symmetry
// (whatever the order in which each side's stones were played).
std::string SymmetryKey(const manager::Opening& opening);

// What the brain says of an opening.
struct OpeningBalance {
    std::string error;  // the brain failed; nothing else is set
    int toMove = 0;     // score of the side to move, in its view
    int depthToMove = 0;
    int reply = 0;  // score of the other side after that move, in its view
    int depthReply = 0;
    double Mean() const { return (toMove - reply) / 2.0; }  // the side to move's view
    bool Balanced(const OpeningRules& rules) const;
};
// Asks a started brain (manager::Brain::Start) about the opening.
OpeningBalance Weigh(manager::Brain& brain, const manager::Opening& opening,
                     const OpeningRules& rules);
// Settings for a brain that weighs openings.
manager::Settings WeighingSettings(const OpeningRules& rules);

struct GeneratedOpening {
    manager::Opening opening;
    OpeningBalance balance;
};
// count balanced openings, unique under the symmetries, from candidates
// drawn with the seed, weighed by jobs brains at once; in the order the
// candidates were drawn. error is set when a brain cannot start or fails.
struct Generated {
    std::string error;
    std::vector<GeneratedOpening> openings;
    int candidates = 0;  // weighed
};
Generated GenerateOpenings(const std::vector<std::string>& brain, const OpeningRules& rules,
                           int count, uint32_t seed, int jobs);

}  // namespace tarvo

// openings: writes balanced openings, weighed by the brain, as an openings
// file (tests/support/openings.h says what balanced means).
//
//   openings [--count N] [--seed S] [--turn MS] [--stones K] [--radius R]
//            [--mean M] [--score S] [--jobs N] [--brain CMD] > FILE
//
// The brain is the one this build made, or the command in TARVO_BRAIN, or the
// one --brain names. Progress goes to stderr. Exit status 0 when N openings
// were found.
#include "tests/support/openings.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "manager/process.h"
#include "tests/support/brain_client.h"

namespace {

// Only prints. The caller returns 2 itself, which keeps a bad command line apart from the 1 that
// means the search failed or fell short.
void Usage() {
    std::fprintf(stderr,
                 "usage: openings [--count N] [--seed S] [--turn MS] [--stones K] [--radius R]\n"
                 "                [--mean M] [--score S] [--jobs N] [--brain CMD] > FILE\n");
}

}  // namespace

int main(int argc, char** argv) {
    tarvo::OpeningRules rules;
    int count = 300;
    unsigned long seed = 1;
    int jobs = 1;
    // The default command, replaced as a whole when --brain is given.
    std::vector<std::string> brain = tarvo::BrainCommand();
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Every option here takes a value, so a last argument with nothing after it is a usage
        // error whatever it says.
        if (i + 1 >= argc) {
            Usage();
            return 2;
        }
        const char* text = argv[++i];
        // Converted before the option is known. --seed and --brain read the text itself and ignore
        // this number; text that does not start with a number gives 0.
        const int value = std::atoi(text);
        if (arg == "--count")
            count = value;
        else if (arg == "--seed")
            seed = std::strtoul(text, nullptr, 10);
        else if (arg == "--turn")
            rules.turnMs = value;
        else if (arg == "--stones")
            rules.stones = value;
        else if (arg == "--radius")
            rules.radius = value;
        else if (arg == "--mean")
            rules.meanLimit = value;
        else if (arg == "--score")
            rules.scoreLimit = value;
        else if (arg == "--jobs")
            jobs = value;
        else if (arg == "--brain" && manager::SplitCommand(text) &&
                 !manager::SplitCommand(text)->empty())
            brain = *manager::SplitCommand(text);
        else {
            // Reached by an unknown option, and also by a --brain text that cannot be split or
            // holds no words.
            Usage();
            return 2;
        }
    }
    // The cells within the radius form a square around the centre: radius 3 gives 7 x 7 = 49, the
    // most stones that can be asked for.
    const int cells = (2 * rules.radius + 1) * (2 * rules.radius + 1);
    // The square must also lie on the board: on one of 15, radius 7 spans exactly 15 cells and
    // passes, while radius 8 spans 17 and is refused.
    if (rules.stones < 1 || rules.stones > cells || 2 * rules.radius + 1 > rules.size) {
        std::fprintf(stderr, "openings: %d stones do not fit within %d of the centre\n",
                     rules.stones, rules.radius);
        return 2;
    }

    const tarvo::Generated g =
        tarvo::GenerateOpenings(brain, rules, count, static_cast<uint32_t>(seed), jobs);
    // Leaves before anything goes to stdout, so a failed run writes no partial list.
    if (!g.error.empty()) {
        std::fprintf(stderr, "openings: %s\n", g.error.c_str());
        return 1;
    }
    std::vector<manager::Opening> openings;
    for (const tarvo::GeneratedOpening& o : g.openings) openings.push_back(o.opening);
    const std::string r = std::to_string(rules.radius);
    // The header records the settings so that the list can be traced to its command; the brain and
    // the number of jobs are not in it.
    const std::vector<std::string> header = {
        std::to_string(openings.size()) + " balanced free-style openings for 15x15: offsets " +
            "dx,dy from the centre, Black first.",
        "Made by: openings --count " + std::to_string(count) + " --seed " + std::to_string(seed) +
            " --turn " + std::to_string(rules.turnMs) + " --stones " +
            std::to_string(rules.stones) + " --radius " + r + " --mean " +
            std::to_string(rules.meanLimit) + " --score " + std::to_string(rules.scoreLimit),
        "Each: " + std::to_string(rules.stones) + " stones within " + r +
            " of the centre, none the same as another under the board's 8 symmetries;",
        "the brain's scores at timeout_turn " + std::to_string(rules.turnMs) +
            " ms for the side to move and for the reply, at the same depth,",
        "average within " + std::to_string(rules.meanLimit) + " and neither is beyond " +
            std::to_string(rules.scoreLimit) + " (" + std::to_string(g.candidates) +
            " candidates weighed).",
    };
    // stdout carries the openings file and nothing else, which is why the tally below goes to
    // stderr.
    std::fputs(manager::WriteOpenings(openings, header).c_str(), stdout);
    std::fprintf(stderr, "openings: %zu of %d candidates kept\n", openings.size(), g.candidates);
    // A short list is still written: 280 openings found of 300 asked for gives a file of 280 and
    // exit status 1.
    return static_cast<int>(openings.size()) == count ? 0 : 1;
}

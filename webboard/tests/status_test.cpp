// The status line a brain sends with its move, read into its fields and its
// one JSON form, and lines that are no status line.
#include "manager/status.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace manager {
namespace {

TEST(Status, LinesAndTheirFields) {
    struct Case {
        const char* line;
        bool parsed;
        int depth = 0, searchDepth = 0, timeMs = 0, nodesPerMs = 0, score = 0;
    };
    const Case cases[] = {
        {"14 | 6 | 69ms | 3.5 | 877 | 4 | -197 :-)", true, 14, 6, 69, 877, -197},
        {"36 | 10 | 464ms | 2.1 | 1200 | 4 | 10000000 :-)", true, 36, 10, 464, 1200, 10000000},
        {"1 | 1 | 0ms | 0.0 | 0 | 4 | 0", true, 1, 1, 0, 0, 0},
        {"14 | 6 | 69 | 3.5 | 877 | 4 | -197", false},  // no "ms"
        {"14 | 6 | 69ms | 3.5 | 877 | 4", false},       // six fields
        {"14 | 6 | 69ms | 3.5 | 877 | 4 | -197 | 1", false},
        {"thinking", false},
        {"", false},
        {"x | 6 | 69ms | 3.5 | 877 | 4 | 1", false},
        {"1 | 6 | 69ms | 3.5 | 877 | 4 | 99999999999999", false},  // out of range
    };
    for (const Case& c : cases) {
        const std::optional<Status> s = ParseStatus(c.line);
        ASSERT_EQ(s.has_value(), c.parsed) << c.line;
        if (!s) continue;
        EXPECT_EQ(s->depth, c.depth) << c.line;
        EXPECT_EQ(s->searchDepth, c.searchDepth) << c.line;
        EXPECT_EQ(s->timeMs, c.timeMs) << c.line;
        EXPECT_EQ(s->nodesPerMs, c.nodesPerMs) << c.line;
        EXPECT_EQ(s->score, c.score) << c.line;
        EXPECT_EQ(s->text, std::string("MESSAGE ") + c.line);
    }
    const nlohmann::json j = *ParseStatus("14 | 6 | 69ms | 3.5 | 877 | 4 | -197 :-)");
    const nlohmann::json expected = {
        {"depth", 14},   {"searchDepth", 6},
        {"timeMs", 69},  {"nodesPerMs", 877},
        {"score", -197}, {"text", "MESSAGE 14 | 6 | 69ms | 3.5 | 877 | 4 | -197 :-)"}};
    EXPECT_EQ(j, expected);
}

}  // namespace
}  // namespace manager

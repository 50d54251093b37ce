// The review's marks against the process count, through the real server and
// the real brain. A timed search's depth depends on the processor time it
// gets, so this runs alone (RUN_SERIAL): other tests' brains would take it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>

#include "support.h"

namespace webboard {
namespace {

using nlohmann::json;
using test::Board;
using test::Scaled;

// A game where Black's move 7 lets in White's forced win (a warm brain's
// verdict at half a second, where its searches reach depth 9 as on a free
// machine of this kind; a busier one stops a level short and sees no mark).
// Its review marks the same moves whatever the number of processes, run after
// run: each process is warmed before its first position and reviews a run of
// consecutive positions. Each position's depth shows, and the summary counts
// the marks by side.
TEST(Analysis, ReviewMarksDoNotDependOnTheProcessCount) {
    Board b({TARVO_BRAIN_PATH});
    const char* game =
        "15x15\n7,7\n6,6\n0,0\n6,8\n0,2\n5,8\n0,4\n5,7\n0,6\n0,3\n0,8\n4,8\n0,10\n3,8\n"
        "0,12\n2,8\n";
    ASSERT_EQ(b.Post("/api/load", {{"format", "moves"}, {"text", game}}).first, 200);
    const json limits = b.State()["reviewLimits"];
    EXPECT_GE(limits["maxProcesses"].get<int>(), limits["defaultProcesses"].get<int>());
    EXPECT_GE(limits["defaultProcesses"].get<int>(), 1);
    auto review = [&](const json& processes) {
        json body = {{"turnMs", Scaled(500)}, {"processes", processes}};
        auto [status, s] = b.Post("/api/review", body);
        EXPECT_EQ(status, 200) << s.dump();
        s = b.WaitFor(
            [](const json& st) { return st["review"].is_object() && !st["review"]["running"]; });
        std::string marks;
        for (const json& m : s["review"]["moves"]) {
            if (!m["mark"].get<std::string>().empty())
                marks += std::to_string(m["move"].get<int>()) + " ";
            if (m["move"] > 1 && m["before"].is_number() &&
                std::abs(m["before"].get<int>()) < ProvenScore) {
                EXPECT_GE(m["depth"].get<int>(), 3) << "a searched position: " << m.dump();
            }
        }
        return std::make_pair(marks, s["review"]);
    };
    std::string first;
    for (const json& processes : {json(nullptr), json(nullptr), json(1), json(1)}) {
        const auto [marks, r] = review(processes);
        EXPECT_EQ(r["processes"], processes.is_null() ? limits["defaultProcesses"] : processes);
        std::string depths;
        int deepest = 0;
        for (const json& m : r["moves"]) {
            depths += m["depth"].dump() + " ";
            if (m["depth"].is_number()) deepest = std::max(deepest, m["depth"].get<int>());
        }
        const bool asDeepAsAFreeMachine = deepest >= 9;
        if (asDeepAsAFreeMachine) {
            EXPECT_NE(marks.find("7 "), std::string::npos) << marks << "; depths " << depths;
        } else {
            std::printf("searches reached depth %d only (a busy machine): marks \"%s\"\n", deepest,
                        marks.c_str());
        }
        if (first.empty()) first = marks;
        EXPECT_EQ(marks, first) << "processes " << r["processes"];
        EXPECT_EQ(r["summary"]["black"]["blunders"].get<int>() +
                      r["summary"]["black"]["mistakes"].get<int>() +
                      r["summary"]["white"]["blunders"].get<int>() +
                      r["summary"]["white"]["mistakes"].get<int>(),
                  static_cast<int>(std::count(marks.begin(), marks.end(), ' ')));
        if (asDeepAsAFreeMachine) {
            EXPECT_GE(r["summary"]["black"]["blunders"].get<int>(), 1);
        }
    }
    const std::string csv = b.Get("/api/review.csv");
    EXPECT_EQ(csv.substr(0, csv.find('\n')),
              "move,side,played,preferred,score before,score after,mark,depth");
    std::istringstream lines(csv);
    std::string line;
    std::getline(lines, line);
    while (std::getline(lines, line)) {
        const std::string depth = line.substr(line.rfind(',') + 1);
        EXPECT_FALSE(depth.empty()) << line;
    }
}

}  // namespace
}  // namespace webboard

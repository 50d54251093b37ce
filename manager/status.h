// A brain's status line, the MESSAGE pbrain-tarvo writes with each move:
// `depth | searchDepth | Tms | moves per node | nodes per ms | reach | score [mood]`.
#pragma once

#include <optional>
#include <string>

namespace manager {

struct Status {
    int depth = 0, searchDepth = 0, timeMs = 0, nodesPerMs = 0, score = 0;
    std::string text;  // the line as it came, "MESSAGE ..."
};

// The status of a line without its "MESSAGE " (as Reply::status holds it), or
// nothing when it is not one.
std::optional<Status> ParseStatus(const std::string& status);

// Its one JSON form, found by nlohmann::json through the argument's namespace
// (a template, so that this library needs no JSON library of its own).
template <class Json>
void to_json(Json& j, const Status& s) {
    j = Json{{"depth", s.depth},   {"searchDepth", s.searchDepth},
             {"timeMs", s.timeMs}, {"nodesPerMs", s.nodesPerMs},
             {"score", s.score},   {"text", s.text}};
}

}  // namespace manager

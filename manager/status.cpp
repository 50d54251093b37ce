// Reading a brain's status line.
#include "manager/status.h"

#include <sstream>
#include <vector>

namespace manager {

std::optional<Status> ParseStatus(const std::string& status) {
    // "14 | 6 | 69ms | 3.5 | 877 | 4 | -197 :-)"
    std::vector<std::string> fields;
    std::stringstream in(status);
    std::string field;
    while (std::getline(in, field, '|')) fields.push_back(field);
    // The moves per node and reach fields count towards the seven but are not parsed.
    if (fields.size() != 7) return std::nullopt;
    Status s;
    try {
        size_t used = 0;
        s.depth = std::stoi(fields[0]);
        s.searchDepth = std::stoi(fields[1]);
        s.timeMs = std::stoi(fields[2], &used);
        // For " 69ms " stoi skips the blank and sets used to 3, leaving "ms " to be searched for
        // the unit.
        if (fields[2].substr(used).find("ms") == std::string::npos) return std::nullopt;
        s.nodesPerMs = std::stoi(fields[4]);
        // stoi stops after the digits, so " -197 :-)" gives -197 whatever the mood.
        s.score = std::stoi(fields[6]);
    } catch (const std::exception&) {
        // stoi throws when a field starts with no number or overflows int.
        return std::nullopt;
    }
    s.text = "MESSAGE " + status;
    return s;
}

}  // namespace manager

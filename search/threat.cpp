// Threat search (to be filled in).
#include "search/threat.h"

#include <cstring>

#include "search/principal.h"

namespace tarvo {

int32_t ThreatDepthLimit = 400;
ThreatEntry ThreatTable[TableEntries];
int32_t NodeCount;
int32_t MinThreatRemaining;
int32_t SearchAborted;

int32_t ScoreToTable(int32_t, int32_t score) { return score; }
int32_t ScoreFromTable(int32_t, int32_t score) { return score; }
int32_t ThreatProbe(int, int32_t, uint64_t) { return TableMiss; }
void ThreatStore(int32_t, int32_t, int) {}
int32_t ThreatSearch(int, int, int, int) { return 0; }
void ClearSearchTables() {
    std::memset(ThreatTable, 0, sizeof(ThreatTable));
    std::memset(SearchTable, 0, sizeof(SearchTable));
}
bool PollStop() { return false; }

}  // namespace tarvo

// The two hash tables' storage and their clears.
#include "search/hash_table.h"

#include <cstring>

namespace tarvo {

alignas(TableAlignment) ThreatEntry ThreatTable[TableEntries];
alignas(TableAlignment) SearchEntry SearchTable[TableEntries];
int32_t TableGeneration;

void ClearSearchTables() {
    // Nothing is written: the entries of the old generation read as empty from
    // now on. Only when the generations run out are the tables zeroed.
    if (TableGeneration >= MaxTableGeneration) {
        WipeSearchTables();
    } else {
        ++TableGeneration;
    }
}

void WipeSearchTables() {
    std::memset(ThreatTable, 0, sizeof(ThreatTable));
    std::memset(SearchTable, 0, sizeof(SearchTable));
    TableGeneration = 0;
}

}  // namespace tarvo

// Principal search (to be filled in).
#include "search/principal.h"

#include <cstring>

#include "search/threat.h"

namespace tarvo {

SearchEntry SearchTable[1 << 20];
uint64_t PlySerials[400];
uint64_t PlyStamps[400][20][20];
const AdjacencyMask AdjacencyMasks[3] = {{2, 63}, {2, 63}, {2, 63}};
Move RootMove;
int32_t ExpandedNodeCount;
double MovesSearchedSum;

void ClearPlyStamps() {
    std::memset(PlySerials, 0, sizeof(PlySerials));
    std::memset(PlyStamps, 0, sizeof(PlyStamps));
}

int32_t SearchProbe(int, int32_t, int32_t, int, uint64_t, int&, int&) { return TableMiss; }
void SearchStore(int, int32_t, int, int, int, int) {}
bool HasNeighbour(int, int) { return false; }
int32_t PrincipalSearch(int, int32_t, int32_t, int, int) { return 0; }

}  // namespace tarvo

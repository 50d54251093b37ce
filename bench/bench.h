// The benchmark program's parts; main picks one by its first argument.
#pragma once

namespace tarvo::bench {

int BenchBoard();     // PlaceStone+RemoveStone pairs, table build and replay
int BenchEvaluate();  // Evaluate on midgame positions
int BenchSearch();    // fixed-depth searches
int BenchEngine();    // the engine benchmark: iterative deepening, node signature
// Fresh brain processes: START, the first searched turn against the second;
// argv holds the options after "firstturn".
int BenchFirstTurn(int argc, char** argv);

}  // namespace tarvo::bench

// Benchmark part (to be filled in).
#include "bench/bench.h"

namespace tarvo::bench {

int BenchEvaluate() { return 0; }

}  // namespace tarvo::bench

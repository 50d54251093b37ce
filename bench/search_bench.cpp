// Benchmark part (to be filled in).
#include "bench/bench.h"

namespace tarvo::bench {

int BenchSearch() { return 0; }

}  // namespace tarvo::bench

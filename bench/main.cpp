// tarvo_bench [engine|board|eval|search|all]: without an argument the engine
// benchmark, whose node total is the search's signature.
#include <cstdio>
#include <cstring>

#include "bench/bench.h"

int main(int argc, char** argv) {
    using namespace tarvo::bench;
    const char* what = argc > 1 ? argv[1] : "engine";
    if (!std::strcmp(what, "engine")) return BenchEngine();
    if (!std::strcmp(what, "board")) return BenchBoard();
    if (!std::strcmp(what, "eval")) return BenchEvaluate();
    if (!std::strcmp(what, "search")) return BenchSearch();
    if (!std::strcmp(what, "all"))
        return BenchBoard() | BenchEvaluate() | BenchSearch() | BenchEngine();
    std::fprintf(stderr, "usage: tarvo_bench [engine|board|eval|search|all]\n");
    return 2;
}

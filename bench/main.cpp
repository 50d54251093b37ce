// tarvo_bench [engine|board|eval|search|all|firstturn]: without an argument
// the engine benchmark, whose node total is the search's signature. firstturn
// (fresh brain processes, options after it) is not part of all.
#include <cstdio>
#include <cstring>

#include "bench/bench.h"
#include "search/table_pages.h"

int main(int argc, char** argv) {
    using namespace tarvo::bench;
    const char* what = argc > 1 ? argv[1] : "engine";
    if (!std::strcmp(what, "firstturn")) return BenchFirstTurn(argc - 2, argv + 2);
    // The hash tables' pages come in before anything is timed, as the brain
    // brings them in from start-up.
    tarvo::BringInTablePages();
    if (!std::strcmp(what, "engine")) return BenchEngine();
    if (!std::strcmp(what, "board")) return BenchBoard();
    if (!std::strcmp(what, "eval")) return BenchEvaluate();
    if (!std::strcmp(what, "search")) return BenchSearch();
    if (!std::strcmp(what, "all"))
        return BenchBoard() | BenchEvaluate() | BenchSearch() | BenchEngine();
    std::fprintf(stderr, "usage: tarvo_bench [engine|board|eval|search|all|firstturn [options]]\n");
    return 2;
}

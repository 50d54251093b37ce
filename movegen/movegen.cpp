// Threat move lists: the bit tables, the per-ply move buffers and the sort of
// a scored list.
#include "movegen/movegen.h"

#include <cstring>
#include <utility>

namespace tarvo {

MoveBuffer MoveBuffers[PlyCount];
uint8_t PopCountTable[BitTableSize];

void BuildBitTables() {
    std::memset(PopCountTable, 0, sizeof(PopCountTable));
    // The count of i is the count of i without its lowest bit, plus one.
    for (int i = 1; i < BitTableSize; ++i) PopCountTable[i] = PopCountTable[i - (i & -i)] + 1;
}

namespace {

inline bool Before(const ScoredMove& a, const ScoredMove& b) {
    return CompareScoredMoves(a, b) < 0;
}

// Inserts moves[i] into the sorted moves[0 .. i - 1]. Unguarded: some entry
// before i does not sort after moves[i], so the walk needs no bound check.
inline void InsertUnguarded(ScoredMove* moves, int i) {
    const ScoredMove m = moves[i];
    for (; Before(m, moves[i - 1]); --i) moves[i] = moves[i - 1];
    moves[i] = m;
}

// Heap sort, for a part of the list whose partitions went too deep. A max-heap
// built from the last parent down, then the root swapped out to the end n - 1
// times. Each sift takes the hole from its start down to a leaf along the
// greater child (the right one on a tie), then lifts the value back up from
// there while its parent sorts before it.
void Sift(ScoredMove* heap, int hole, int n, ScoredMove value) {
    const int top = hole;
    int child = hole;
    while (child < (n - 1) / 2) {
        child = 2 * child + 2;
        if (Before(heap[child], heap[child - 1])) --child;
        heap[hole] = heap[child];
        hole = child;
    }
    if (n % 2 == 0 && child == (n - 2) / 2) {  // a last parent with one child
        child = 2 * child + 1;
        heap[hole] = heap[child];
        hole = child;
    }
    for (int parent = (hole - 1) / 2; hole > top && Before(heap[parent], value);
         parent = (hole - 1) / 2) {
        heap[hole] = heap[parent];
        hole = parent;
    }
    heap[hole] = value;
}

void HeapSort(ScoredMove* moves, int n) {
    if (n < 2) return;
    for (int parent = (n - 2) / 2; parent >= 0; --parent) Sift(moves, parent, n, moves[parent]);
    for (int end = n - 1; end > 0; --end) {
        const ScoredMove last = moves[end];
        moves[end] = moves[0];
        Sift(moves, 0, end, last);
    }
}

// The pivot: the median of the second, middle and last entries, swapped to the
// front.
inline void MedianToFront(ScoredMove* moves, int n) {
    ScoredMove* const a = moves + 1;
    ScoredMove* const b = moves + n / 2;
    ScoredMove* const c = moves + n - 1;
    ScoredMove* median;
    if (Before(*a, *b)) {
        median = Before(*b, *c) ? b : Before(*a, *c) ? c : a;
    } else {
        median = Before(*a, *c) ? a : Before(*b, *c) ? c : b;
    }
    std::swap(moves[0], *median);
}

// Partitions moves[1 .. n - 1] around the pivot in moves[0]: entries that sort
// before it to the left, after it to the right, equal ones on either side
// (both scans stop on them, which splits a run of equal keys evenly). The
// pivot and the median rule are sentinels, so the scans check no bounds.
// Returns the start of the right part, at least 1.
inline int Partition(ScoredMove* moves, int n) {
    const ScoredMove pivot = moves[0];
    int left = 1, right = n;
    for (;;) {
        while (Before(moves[left], pivot)) ++left;
        --right;
        while (Before(pivot, moves[right])) --right;
        if (left >= right) return left;
        std::swap(moves[left], moves[right]);
        ++left;
    }
}

// Quicksort down to runs of InlineSortLimit entries, which it leaves unsorted but
// each holding nothing that sorts after anything in a later run. The right
// part recursively, the left one in the loop; past depthLimit levels a part
// is heap sorted instead.
void QuickPasses(ScoredMove* moves, int n, int depthLimit) {
    while (n > InlineSortLimit) {
        if (depthLimit == 0) {
            HeapSort(moves, n);
            return;
        }
        --depthLimit;
        MedianToFront(moves, n);
        const int cut = Partition(moves, n);
        QuickPasses(moves + cut, n - cut, depthLimit);
        n = cut;
    }
}

}  // namespace

// An introsort: the order it leaves among equal scores is its own, the same
// with every compiler and library, and the searches' trees with it.
// (It is also the order the GNU C++ library's std::sort leaves.)
void SortManyMoves(ScoredMove* moves, int count) {
    if (count < 2) return;
    int log2 = 0;
    while ((count >> (log2 + 1)) != 0) ++log2;
    QuickPasses(moves, count, 2 * log2);
    // Insertion sort to finish: guarded over the first run, which holds the
    // smallest entry; every later insertion stops on it at the latest.
    const int guarded = count < InlineSortLimit ? count : InlineSortLimit;
    SortMoves(moves, guarded);
    for (int i = guarded; i < count; ++i) InsertUnguarded(moves, i);
}

}  // namespace tarvo

// The two hash tables: the threat search's ThreatTable and the principal
// search's SearchTable. Their entries, the bucket of a key, the test whether
// an entry holds a key, the generations that empty them, the rule of where a
// store goes, the prefetch of a bucket, the conversions of win and loss scores
// between root-relative and node-relative form, and each table's probe and
// store, inline: the searches make them at nearly every node.
#pragma once

#include <cstddef>
#include <cstdint>

#include "board/board.h"
#include "protocol/game_record.h"
#include "search/scores.h"

namespace tarvo {

// Each table holds TableEntries entries in two halves of TableBucketsPerHalf
// buckets; bucket b is entries 2b and 2b + 1. The half is the threat search's
// role (0 attacker, 1 defender) or the principal search's side to move - 1,
// and the low 18 bits of the key pick the bucket in it. Both kinds of entry
// hold:
//   keyLow, keyHigh  the 64-bit PositionHash of the position stored;
//   score            its result, win and loss scores node-relative
//                    (ScoreToTable with the entry's base, below);
//   moveCount        the GameRecord length when stored, which ages the entry
//                    (StoreTarget);
//   generation       TableGeneration when stored: an entry of any other
//                    generation reads as all zero, as in a cleared table.
// And of their own:
//   ThreatEntry  base: 400 - k of the storing node at threat ply k (1 .. 400),
//                the base of its score. Empty while its key is 0. 16 bytes.
//   SearchEntry  bound (Bound); depth: the remaining depth of the storing node,
//                the base of its score; bestX, bestY: the best move or the one
//                that cut off, -1 for none. Empty while its bound is
//                BoundNone. 24 bytes.
constexpr int TableEntries = 1 << 20;
constexpr int TableBucketsPerHalf = 1 << 18;
constexpr uint32_t TableBucketMask = TableBucketsPerHalf - 1;
static_assert(2 * 2 * TableBucketsPerHalf == TableEntries);

// What a search-table score says of the true score of its position.
enum Bound : int32_t {
    BoundNone = 0,   // an empty entry
    BoundUpper = 1,  // at most the stored score
    BoundLower = 2,  // at least the stored score
    BoundExact = 3,  // the stored score
};

struct ThreatEntry {
    uint32_t keyLow;
    uint32_t keyHigh;
    int32_t score;
    int32_t base : 11;
    int32_t moveCount : 11;
    int32_t generation : 10;
};
static_assert(sizeof(ThreatEntry) == 16);

struct SearchEntry {
    uint32_t keyLow;
    uint32_t keyHigh;
    Bound bound;
    int32_t score;
    int16_t depth;
    int16_t moveCount;
    int8_t bestX;
    int8_t bestY;
    int16_t generation;  // in what was padding
};
static_assert(sizeof(SearchEntry) == 24);

// Where the system has transparent huge pages (Linux), both tables start on a
// 2 MiB boundary so that they can be mapped in 2 MiB pages: fewer page faults
// on first touch and hardly a TLB miss in the search.
#if defined(__linux__)
constexpr size_t TableAlignment = size_t{1} << 21;
#else
constexpr size_t TableAlignment = 64;
#endif

// Half 0 for attacker nodes, half 1 for defender nodes.
extern ThreatEntry ThreatTable[TableEntries];
static_assert(sizeof(ThreatTable) == 16 * 1024 * 1024);
// Half 0 for side 1 to move, half 1 for side 2.
extern SearchEntry SearchTable[TableEntries];
static_assert(sizeof(SearchTable) == 24 * 1024 * 1024);

// Both tables are emptied by starting a new generation instead of zeroing
// 40 MiB. The counter wraps to a real clear after MaxTableGeneration
// generations. Memory that was never written has generation 0, and so do the
// entries after a real clear, which is then generation 0 again.
extern int32_t TableGeneration;
constexpr int32_t MaxTableGeneration = 511;
// The threat entry's narrow fields.
static_assert(MaxTableGeneration < (1 << 9), "generation in 10 signed bits");
static_assert(MaxRecordLength < (1 << 10), "move count in 11 signed bits");

// Empties both tables: a new generation, and a real clear once the
// generations are used up.
void ClearSearchTables();
// Zeroes every byte of both tables and restarts the generations.
void WipeSearchTables();

inline bool InUse(const ThreatEntry& e) {
    return (e.keyLow | e.keyHigh) != 0;
}
inline bool InUse(const SearchEntry& e) {
    return e.bound != BoundNone;
}
// The base of an entry's score, also what a store weighs against it.
inline int32_t StoredDepth(const ThreatEntry& e) {
    return e.base;
}
inline int32_t StoredDepth(const SearchEntry& e) {
    return e.depth;
}

// An entry written in the current generation; any other reads as all zero.
template <typename Entry>
inline bool IsCurrent(const Entry& e) {
    return e.generation == TableGeneration;
}
// The entry as a cleared table shows it: itself when current, else all zero.
template <typename Entry>
inline Entry AsRead(const Entry& e) {
    return IsCurrent(e) ? e : Entry{};
}

// First entry of the bucket of a key in one half of a table.
template <typename Entry>
inline Entry* BucketOf(Entry* table, int half, uint64_t key) {
    const uint32_t bucket = static_cast<uint32_t>(half) * TableBucketsPerHalf +
                            (static_cast<uint32_t>(key) & TableBucketMask);
    return &table[2 * bucket];
}

// Whether the entry, as a cleared table would show it, holds the key: an entry
// of an earlier generation holds key 0, as a zeroed one does.
// The key is compared first: another key is the common miss, and then the
// generation only matters to a probe for key 0.
template <typename Entry>
inline bool Holds(const Entry& e, uint64_t key) {
    if ((uint64_t{e.keyHigh} << 32 | e.keyLow) != key) return key == 0 && !IsCurrent(e);
    return key == 0 || IsCurrent(e);
}

// The entry of a bucket that a probe for the key reads: the first one if it
// holds the key, else the second, which the probe must still test with Holds.
// Only full 64-bit equality counts: a bucket collision is a miss.
template <typename Entry>
inline const Entry* ProbedEntry(const Entry* bucket, uint64_t key) {
    if (!Holds(bucket[0], key)) ++bucket;
    return bucket;
}

// Distance between two stone counts.
inline int32_t AbsDiff(int32_t a, int32_t b) {
    return a > b ? a - b : b - a;
}

// The entry a store of a result of the given depth overwrites: the first one,
// unless that keeps a result from a deeper node (greater depth or base)
// stored during this game move or an adjacent one; then the second, which is
// overwritten without any test.
template <typename Entry>
inline Entry* StoreTarget(Entry* bucket, int32_t depth) {
    const Entry& first = bucket[0];
    if (IsCurrent(first) && InUse(first) && StoredDepth(first) > depth &&
        AbsDiff(first.moveCount, GameRecord.length) <= 1)
        return bucket + 1;
    return bucket;
}

// What every store writes besides its result: the key, the stone count and the
// generation.
template <typename Entry>
inline void StampEntry(Entry& e, uint64_t key) {
    e.keyLow = static_cast<uint32_t>(key);
    e.keyHigh = static_cast<uint32_t>(key >> 32);
    e.moveCount = static_cast<decltype(e.moveCount)>(GameRecord.length);
    e.generation = static_cast<decltype(e.generation)>(TableGeneration);
}

// Starts loading a bucket, so that the probe that follows finds it in the
// cache. Only a hint: nothing changes.
template <typename Entry>
inline void PrefetchBucket(const Entry* bucket) {
    const char* const first = reinterpret_cast<const char*>(bucket);
    __builtin_prefetch(first);
    // The tables start on a cache line; a bucket of a size that does not divide
    // a line (the search table's 48 bytes) reaches into a second one for half
    // of the buckets.
    if constexpr (64 % (2 * sizeof(Entry)) != 0) __builtin_prefetch(first + 2 * sizeof(Entry) - 1);
    // The compiler counts a prefetch as no effect at all and would drop a loop
    // that does nothing else; this empty statement keeps every one.
    asm volatile("" : : "r"(first));
}

inline void PrefetchThreatBucket(int role, uint64_t key) {
    PrefetchBucket(BucketOf(ThreatTable, role, key));
}
inline void PrefetchSearchBucket(int side, uint64_t key) {
    PrefetchBucket(BucketOf(SearchTable, side - 1, key));
}

// The position hash after side plays (x, y), before the stone is placed: the
// key of a child's probes and prefetches.
inline uint64_t ChildKey(int x, int y, int side) {
    return PositionHash ^ ZobristKeys[MaxBoardSize * x + y][side - 1];
}

// A win or loss score is stored less its node's base (the remaining depth, or
// 400 - k in the threat search) and read back plus the reading node's: a win
// worth WinScore + b1 - d at base b1 reads as WinScore + b2 - d at base b2.
// Ordinary scores pass unchanged.
inline int32_t ScoreToTable(int32_t base, int32_t score) {
    if (score >= WinThreshold) return score - base;
    if (score <= -WinThreshold) return score + base;
    return score;
}
inline int32_t ScoreFromTable(int32_t base, int32_t score) {
    if (score >= WinThreshold) return score + base;
    if (score <= -WinThreshold) return score - base;
    return score;
}

// The threat table's result for the key in role's half, or TableMiss. A stored
// result is exact wherever the position recurs: no depth or age test.
inline int32_t ThreatProbe(int role, int32_t base, uint64_t key) {
    const ThreatEntry* e = ProbedEntry(BucketOf(ThreatTable, role, key), key);
    if (!Holds(*e, key)) return TableMiss;
    return ScoreFromTable(base, IsCurrent(*e) ? e->score : 0);
}

// Stores the result of the current position; the first entry keeps a result
// from nearer a threat root (a larger base).
inline void ThreatStore(int32_t score, int32_t base, int role) {
    const uint64_t key = PositionHash;
    ThreatEntry* e = StoreTarget(BucketOf(ThreatTable, role, key), base);
    e->score = ScoreToTable(base, score);
    e->base = base;
    StampEntry(*e, key);
}

// The search table's score for the key with side to move, or TableMiss: a hit
// when the entry is exact, or its bound settles the window (alpha, beta). Its
// depth must reach depth, unless its score is a win or a loss, which holds at
// any depth. On a hit x, y get the entry's move (-1 for none).
inline int32_t SearchProbe(int depth, int32_t alpha, int32_t beta, int side, uint64_t key, int& x,
                           int& y) {
    const SearchEntry* e = ProbedEntry(BucketOf(SearchTable, side - 1, key), key);
    // An entry of an earlier generation reads as bound 0, which never hits.
    if (!Holds(*e, key) || !IsCurrent(*e)) return TableMiss;
    int32_t s = e->score;
    if (s >= WinThreshold || s <= -WinThreshold) {
        s = ScoreFromTable(depth, s);
    } else if (e->depth < depth) {
        return TableMiss;
    }
    if (e->bound == BoundExact || (e->bound == BoundUpper && s <= alpha) ||
        (e->bound == BoundLower && s >= beta)) {
        x = e->bestX;
        y = e->bestY;
        return s;
    }
    return TableMiss;
}

// Stores for the current position with side to move; the first entry keeps a
// result from a greater depth.
inline void SearchStore(int depth, int32_t score, Bound bound, int side, int x, int y) {
    const uint64_t key = PositionHash;
    SearchEntry* e = StoreTarget(BucketOf(SearchTable, side - 1, key), depth);
    StampEntry(*e, key);
    e->bound = bound;
    e->score = ScoreToTable(depth, score);
    e->depth = static_cast<int16_t>(depth);
    e->bestX = static_cast<int8_t>(x);
    e->bestY = static_cast<int8_t>(y);
}

}  // namespace tarvo

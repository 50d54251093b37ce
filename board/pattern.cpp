// Line pattern classifier: the window shape rule as constant data, the
// classification of a nine-cell view for both sides, and the 2^18-entry
// pattern table built from it.
#include "board/pattern.h"

#include <cstring>

namespace tarvo {

// Row: occupancy of the five-cell window by the classified side (bit j = position
// j), +32 left end blocked, +64 right end blocked; column k: the window covers
// view cells k..k+4, so the cell being classified is window position 4 - k.
// The comment shows the row: '#' a blocked end, '|' a free one.
// Entries whose occupancy already holds the centre are 0 and never read.
// clang-format off
const int8_t WindowShapeTable[WindowShapeRows * WindowShapeColumns] = {
     1,  1,  1,  1,  1,  //   0: |.....|
     1,  3,  4,  5,  0,  //   1: |X....|
     3,  4,  5,  0,  5,  //   2: |.X...|
     6,  7,  8,  0,  0,  //   3: |XX...|
     4,  5,  0,  5,  4,  //   4: |..X..|
     6,  7,  0,  8,  0,  //   5: |X.X..|
     7,  8,  0,  0,  8,  //   6: |.XX..|
    10, 11,  0,  0,  0,  //   7: |XXX..|
     5,  0,  5,  4,  3,  //   8: |...X.|
     6,  0,  7,  7,  0,  //   9: |X..X.|
     7,  0,  8,  0,  7,  //  10: |.X.X.|
     9,  0, 11,  0,  0,  //  11: |XX.X.|
     8,  0,  0,  8,  7,  //  12: |..XX.|
    10,  0,  0, 11,  0,  //  13: |X.XX.|
    11,  0,  0,  0, 11,  //  14: |.XXX.|
    12,  0,  0,  0,  0,  //  15: |XXXX.|
     0,  5,  4,  3,  1,  //  16: |....X|
     0,  6,  6,  6,  0,  //  17: |X...X|
     0,  7,  7,  0,  6,  //  18: |.X..X|
     0,  9, 10,  0,  0,  //  19: |XX..X|
     0,  8,  0,  7,  6,  //  20: |..X.X|
     0, 10,  0, 10,  0,  //  21: |X.X.X|
     0, 11,  0,  0, 10,  //  22: |.XX.X|
     0, 12,  0,  0,  0,  //  23: |XXX.X|
     0,  0,  8,  7,  6,  //  24: |...XX|
     0,  0, 10,  9,  0,  //  25: |X..XX|
     0,  0, 11,  0,  9,  //  26: |.X.XX|
     0,  0, 12,  0,  0,  //  27: |XX.XX|
     0,  0,  0, 11, 10,  //  28: |..XXX|
     0,  0,  0, 12,  0,  //  29: |X.XXX|
     0,  0,  0,  0, 12,  //  30: |.XXXX|
     0,  0,  0,  0,  0,  //  31: |XXXXX|
     1,  1,  1,  1,  0,  //  32: #.....|
     1,  2,  2,  2,  0,  //  33: #X....|
     3,  4,  5,  0,  2,  //  34: #.X...|
     6,  6,  6,  0,  0,  //  35: #XX...|
     4,  5,  0,  5,  2,  //  36: #..X..|
     6,  6,  0,  6,  0,  //  37: #X.X..|
     7,  8,  0,  0,  6,  //  38: #.XX..|
     9,  9,  0,  0,  0,  //  39: #XXX..|
     5,  0,  5,  4,  2,  //  40: #...X.|
     6,  0,  6,  6,  0,  //  41: #X..X.|
     7,  0,  8,  0,  6,  //  42: #.X.X.|
     9,  0,  9,  0,  0,  //  43: #XX.X.|
     8,  0,  0,  8,  6,  //  44: #..XX.|
    10,  0,  0,  9,  0,  //  45: #X.XX.|
    11,  0,  0,  0,  9,  //  46: #.XXX.|
    12,  0,  0,  0,  0,  //  47: #XXXX.|
     0,  5,  4,  3,  1,  //  48: #....X|
     0,  6,  6,  6,  0,  //  49: #X...X|
     0,  7,  7,  0,  6,  //  50: #.X..X|
     0,  9,  9,  0,  0,  //  51: #XX..X|
     0,  8,  0,  7,  6,  //  52: #..X.X|
     0, 10,  0,  9,  0,  //  53: #X.X.X|
     0, 11,  0,  0,  9,  //  54: #.XX.X|
     0, 12,  0,  0,  0,  //  55: #XXX.X|
     0,  0,  8,  7,  6,  //  56: #...XX|
     0,  0, 10,  9,  0,  //  57: #X..XX|
     0,  0, 11,  0,  9,  //  58: #.X.XX|
     0,  0, 12,  0,  0,  //  59: #XX.XX|
     0,  0,  0, 11, 10,  //  60: #..XXX|
     0,  0,  0, 12,  0,  //  61: #X.XXX|
     0,  0,  0,  0, 12,  //  62: #.XXXX|
     0,  0,  0,  0,  0,  //  63: #XXXXX|
     0,  1,  1,  1,  1,  //  64: |.....#
     1,  3,  4,  5,  0,  //  65: |X....#
     2,  4,  5,  0,  5,  //  66: |.X...#
     6,  7,  8,  0,  0,  //  67: |XX...#
     2,  5,  0,  5,  4,  //  68: |..X..#
     6,  7,  0,  8,  0,  //  69: |X.X..#
     6,  8,  0,  0,  8,  //  70: |.XX..#
    10, 11,  0,  0,  0,  //  71: |XXX..#
     2,  0,  5,  4,  3,  //  72: |...X.#
     6,  0,  7,  7,  0,  //  73: |X..X.#
     6,  0,  8,  0,  7,  //  74: |.X.X.#
     9,  0, 11,  0,  0,  //  75: |XX.X.#
     6,  0,  0,  8,  7,  //  76: |..XX.#
     9,  0,  0, 11,  0,  //  77: |X.XX.#
     9,  0,  0,  0, 11,  //  78: |.XXX.#
    12,  0,  0,  0,  0,  //  79: |XXXX.#
     0,  2,  2,  2,  1,  //  80: |....X#
     0,  6,  6,  6,  0,  //  81: |X...X#
     0,  6,  6,  0,  6,  //  82: |.X..X#
     0,  9, 10,  0,  0,  //  83: |XX..X#
     0,  6,  0,  6,  6,  //  84: |..X.X#
     0,  9,  0, 10,  0,  //  85: |X.X.X#
     0,  9,  0,  0, 10,  //  86: |.XX.X#
     0, 12,  0,  0,  0,  //  87: |XXX.X#
     0,  0,  6,  6,  6,  //  88: |...XX#
     0,  0,  9,  9,  0,  //  89: |X..XX#
     0,  0,  9,  0,  9,  //  90: |.X.XX#
     0,  0, 12,  0,  0,  //  91: |XX.XX#
     0,  0,  0,  9,  9,  //  92: |..XXX#
     0,  0,  0, 12,  0,  //  93: |X.XXX#
     0,  0,  0,  0, 12,  //  94: |.XXXX#
     0,  0,  0,  0,  0,  //  95: |XXXXX#
     0,  0,  0,  0,  0,  //  96: #.....#
     1,  1,  1,  1,  0,  //  97: #X....#
     1,  1,  1,  0,  1,  //  98: #.X...#
     6,  6,  6,  0,  0,  //  99: #XX...#
     1,  1,  0,  1,  1,  // 100: #..X..#
     6,  6,  0,  6,  0,  // 101: #X.X..#
     6,  6,  0,  0,  6,  // 102: #.XX..#
     9,  9,  0,  0,  0,  // 103: #XXX..#
     1,  0,  1,  1,  1,  // 104: #...X.#
     6,  0,  6,  6,  0,  // 105: #X..X.#
     6,  0,  6,  0,  6,  // 106: #.X.X.#
     9,  0,  9,  0,  0,  // 107: #XX.X.#
     6,  0,  0,  6,  6,  // 108: #..XX.#
     9,  0,  0,  9,  0,  // 109: #X.XX.#
     9,  0,  0,  0,  9,  // 110: #.XXX.#
    12,  0,  0,  0,  0,  // 111: #XXXX.#
     0,  1,  1,  1,  1,  // 112: #....X#
     0,  6,  6,  6,  0,  // 113: #X...X#
     0,  6,  6,  0,  6,  // 114: #.X..X#
     0,  9,  9,  0,  0,  // 115: #XX..X#
     0,  6,  0,  6,  6,  // 116: #..X.X#
     0,  9,  0,  9,  0,  // 117: #X.X.X#
     0,  9,  0,  0,  9,  // 118: #.XX.X#
     0, 12,  0,  0,  0,  // 119: #XXX.X#
     0,  0,  6,  6,  6,  // 120: #...XX#
     0,  0,  9,  9,  0,  // 121: #X..XX#
     0,  0,  9,  0,  9,  // 122: #.X.XX#
     0,  0, 12,  0,  0,  // 123: #XX.XX#
     0,  0,  0,  9,  9,  // 124: #..XXX#
     0,  0,  0, 12,  0,  // 125: #X.XXX#
     0,  0,  0,  0, 12,  // 126: #.XXXX#
     0,  0,  0,  0,  0,  // 127: #XXXXX#
};
// clang-format on

uint32_t PatternTable[1u << WindowBits];
uint8_t PatternKeys[1u << WindowBits];

namespace {

// The code of one side from two 9-bit masks of the view (bit i = view cell i):
// own, the side's stones; bad, the cells that block it (opponent stones and
// walls). The centre is empty in both.
int SideCode(unsigned own, unsigned bad, int exactFive) {
    int best = 0;
    bool overline = false;
    for (int k = 0; k < 5; ++k) {
        const unsigned occupancy = (own >> k) & 31;
        if (occupancy == 0 || ((bad >> k) & 31) != 0) continue;  // the window does not count
        // An end beyond the view counts as blocked.
        const int left = k == 0 || ((bad >> (k - 1)) & 1);
        const int right = k == 4 || ((bad >> (k + 5)) & 1);
        const int code = WindowShapeTable[(occupancy + 32 * left + 64 * right) * 5 + k];
        if (code > best) best = code;
        // A five with one more own stone right beyond it, inside the view, is an overline.
        if (code == 12 && exactFive &&
            ((k > 0 && ((own >> (k - 1)) & 1)) || (k < 4 && ((own >> (k + 5)) & 1))))
            overline = true;
    }
    return overline ? 13 : best;
}

// SideCodes[own8 | bad8 << 8]: SideCode of the eight cells around the centre
// (view cells 0..3 in bits 0..3, 5..8 in bits 4..7), for own8 & bad8 == 0.
int8_t SideCodes[1 << 16];

// For one byte of an index (four cells): the cells holding 1, 2 and 3, four bits each.
struct QuadMasks {
    uint8_t stones1[256];
    uint8_t stones2[256];
    uint8_t walls[256];
};

constexpr QuadMasks MakeQuadMasks() {
    QuadMasks m{};
    for (int byte = 0; byte < 256; ++byte)
        for (int i = 0; i < 4; ++i) {
            const int v = (byte >> (2 * i)) & 3;
            if (v == 1) m.stones1[byte] |= static_cast<uint8_t>(1 << i);
            if (v == 2) m.stones2[byte] |= static_cast<uint8_t>(1 << i);
            if (v == 3) m.walls[byte] |= static_cast<uint8_t>(1 << i);
        }
    return m;
}
constexpr QuadMasks Quads = MakeQuadMasks();

inline unsigned SpreadAroundCentre(unsigned mask8) {
    return (mask8 & 15) | ((mask8 >> 4) << 5);
}

}  // namespace

CodePair ClassifyWindow(uint32_t index, int exactFive) {
    if ((index >> 8) & 3) return {0, 0};  // the centre holds a stone or a wall
    unsigned own1 = 0, own2 = 0, walls = 0;
    for (int i = 0; i < 9; ++i) {
        const unsigned v = (index >> (2 * i)) & 3;
        if (v == 1) own1 |= 1u << i;
        if (v == 2) own2 |= 1u << i;
        if (v == 3) walls |= 1u << i;
    }
    return {static_cast<PatternCode>(SideCode(own1, own2 | walls, exactFive)),
            static_cast<PatternCode>(SideCode(own2, own1 | walls, exactFive))};
}

int32_t PatternTableRule = 0;

void BuildPatternTable(int exactFive) {
    PatternTableRule = exactFive;
    // A side's code depends only on which of the eight cells around the centre are
    // its own and which block it: classify those 3^8 cases once, then assemble
    // every index with an empty centre from two lookups.
    for (unsigned own = 0; own < 256; ++own) {
        const unsigned free = ~own & 255;
        for (unsigned bad = free;; bad = (bad - 1) & free) {
            SideCodes[own | bad << 8] = static_cast<int8_t>(
                SideCode(SpreadAroundCentre(own), SpreadAroundCentre(bad), exactFive));
            if (bad == 0) break;
        }
    }
    std::memset(PatternTable, 0, sizeof(PatternTable));  // occupied centres stay (0, 0)
    std::memset(PatternKeys, 0, sizeof(PatternKeys));
    for (unsigned high = 0; high < 256; ++high) {  // view cells 5..8
        const unsigned s1 = Quads.stones1[high] << 4, s2 = Quads.stones2[high] << 4;
        const unsigned w = Quads.walls[high] << 4;
        for (unsigned low = 0; low < 256; ++low) {  // view cells 0..3
            const unsigned own1 = s1 | Quads.stones1[low], own2 = s2 | Quads.stones2[low];
            const unsigned walls = w | Quads.walls[low];
            const unsigned c1 = static_cast<uint8_t>(SideCodes[own1 | (own2 | walls) << 8]);
            const unsigned c2 = static_cast<uint8_t>(SideCodes[own2 | (own1 | walls) << 8]);
            PatternTable[high << 10 | low] = c1 | c2 << 16;
            PatternKeys[high << 10 | low] = static_cast<uint8_t>(c1 | c2 << 4);
        }
    }
}

}  // namespace tarvo

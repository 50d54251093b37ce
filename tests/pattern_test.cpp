// The line pattern classifier: the window shape rule, a window of every code
// under both rules, and every one of the 2^18 indices against the model's own
// classification and the two symmetries.
#include "board/pattern.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/support/reference_board.h"

namespace tarvo {
namespace {

// Nine characters, cell i first: '.' and '*' empty, 'X' side 1, 'o' side 2, '#' wall.
uint32_t IndexOf(const char* window, bool swapColours = false) {
    // Two bits per cell, with cell i at bits 2i and 2i + 1. ".XXX*XX.." sets cells 1, 2, 3, 5 and
    // 6 to 1, giving 4 + 16 + 64 + 1024 + 4096 = 5204. The string needs nine characters, and any
    // character without a case of its own reads as empty.
    uint32_t index = 0;
    for (int i = 0; i < 9; ++i) {
        uint32_t v = 0;
        switch (window[i]) {
            case 'X':
                v = swapColours ? 2 : 1;
                break;
            case 'o':
                v = swapColours ? 1 : 2;
                break;
            case '#':
                v = 3;
                break;
            default:
                v = 0;
        }
        index |= v << (2 * i);
    }
    return index;
}

// Cell i moves to 8 - i, so the centre, cell 4, stays in place. A lone 1 in cell 0 (index 1)
// becomes 1 << 16.
uint32_t Mirror(uint32_t index) {
    uint32_t mirrored = 0;
    for (int i = 0; i < 9; ++i) mirrored |= ((index >> (2 * i)) & 3) << (2 * (8 - i));
    return mirrored;
}

uint32_t SwapColours(uint32_t index) {
    uint32_t swapped = 0;
    for (int i = 0; i < 9; ++i) {
        const uint32_t v = (index >> (2 * i)) & 3;
        // Only 1 and 2 trade places; empty (0) and wall (3) belong to neither side.
        swapped |= (v == 1 ? 2 : v == 2 ? 1 : v) << (2 * i);
    }
    return swapped;
}

TEST(WindowShape, EveryEntryFollowsTheRule) {
    for (int row = 0; row < WindowShapeRows; ++row)
        for (int k = 0; k < WindowShapeColumns; ++k)
            EXPECT_EQ(WindowShapeTable[row * 5 + k],
                      reference::WindowRule(row & 31, row >> 5 & 1, row >> 6 & 1, k))
                << "row " << row << " column " << k;
}

// What the weights must say of the shapes, whatever their values: nothing and
// an exact-five overline weigh nothing; a stronger shape weighs more, up to the
// fours, and the two fours the same (the ordering key and the evaluation rank
// cells by these sums); an open four more than a four, a five more than four
// open fours (the level bands; see board.cpp).
TEST(WindowShape, CodeScoresRankTheShapes) {
    EXPECT_EQ(CodeScore[0], 0);
    EXPECT_EQ(CodeScore[13], 0);
    for (int code = 1; code <= 9; ++code)
        EXPECT_GT(CodeScore[code], CodeScore[code - 1]) << "code " << code;
    EXPECT_EQ(CodeScore[10], CodeScore[9]);
    EXPECT_GT(CodeScore[11], CodeScore[10]);
    EXPECT_GT(CodeScore[12], 4 * CodeScore[11]);
}

struct WindowCase {
    const char* window;
    int freeStyle;
    int exactFive;
};

// The two expected codes differ only where filling the centre joins six or more stones.
// "#XXX*X..." makes exactly five and stays 12. Zero has several causes: an occupied centre, no
// stones of the side, or walls too close together, as in "..#X*XX#." with four cells between them.
const WindowCase WindowCases[] = {
    {".XXX*XX..", 12, 13}, {"XXXX*X...", 12, 13}, {"#XXX*X...", 12, 12}, {"....*XXXX", 12, 12},
    {"XXX.*....", 9, 9},   {"...X*X.X.", 10, 10}, {"..X.*XX..", 10, 10}, {".XX.*X...", 9, 9},
    {"oXXX*....", 9, 9},   {".XXX*....", 11, 11}, {"..XX*....", 8, 8},   {".X.X*....", 7, 7},
    {"o.XX*.o..", 6, 6},   {"X.X.*....", 6, 6},   {"...X*....", 5, 5},   {"..X.*....", 4, 4},
    {".X..*....", 3, 3},   {"..oX*....", 2, 2},   {"X...*....", 1, 1},   {"...o*o...", 0, 0},
    {"....*....", 0, 0},   {"XXXXXXXXX", 0, 0},   {"...#*....", 0, 0},   {"XXXX*XXXX", 12, 13},
    {"#XXX*X#..", 12, 12}, {"oXXX*Xo..", 12, 12}, {"XXX.*.XXX", 9, 9},   {"..#X*XX#.", 0, 0},
};

TEST(Classifier, AWindowOfEveryCodeUnderBothRules) {
    for (int exactFive = 0; exactFive <= 1; ++exactFive) {
        // The table holds one rule at a time and must be rebuilt on each change, while
        // ClassifyWindow takes the rule as an argument.
        BuildPatternTable(exactFive);
        for (const WindowCase& c : WindowCases) {
            const int expected = exactFive ? c.exactFive : c.freeStyle;
            const uint32_t index = IndexOf(c.window), swapped = IndexOf(c.window, true);
            EXPECT_EQ(ClassifyWindow(index, exactFive).side1, expected)
                << c.window << " rule " << exactFive;
            EXPECT_EQ(PatternSide1(PatternTable[index]), expected)
                << c.window << " rule " << exactFive;
            // The same window with the colours exchanged is side 2's.
            EXPECT_EQ(ClassifyWindow(swapped, exactFive).side2, expected)
                << c.window << " rule " << exactFive;
            EXPECT_EQ(PatternSide2(PatternTable[swapped]), expected)
                << c.window << " rule " << exactFive;
        }
    }
}

TEST(Classifier, OccupiedCentreGivesNothing) {
    for (int exactFive = 0; exactFive <= 1; ++exactFive) {
        BuildPatternTable(exactFive);
        // Bits 8 and 9 are the centre cell. A wall there counts as occupied like a stone, so three
        // quarters of the indices must give 0 for both sides.
        for (uint32_t index = 0; index < (1u << WindowBits); ++index)
            if ((index >> 8) & 3) {
                ASSERT_EQ(PatternTable[index], 0u) << index;
            }
    }
}

// Every index, both rules: the table, and the byte table the update passes
// read, are ClassifyWindow packed; the table agrees with the
// model's classification of the same nine cells, is symmetric under exchanging
// colours and under reversing the cells, and holds 13 only under exact five.
TEST(Classifier, AllIndicesAgainstTheModelAndSymmetric) {
    for (int exactFive = 0; exactFive <= 1; ++exactFive) {
        BuildPatternTable(exactFive);
        int overlines = 0;
        for (uint32_t index = 0; index < (1u << WindowBits); ++index) {
            const uint32_t entry = PatternTable[index];
            const CodePair pair = ClassifyWindow(index, exactFive);
            // Side 1 takes the low 16 bits and side 2 the high 16. Codes 12 and 5 pack to 5 *
            // 65536 + 12 = 327692. The casts through uint16_t keep a negative code from spilling
            // into the other half.
            ASSERT_EQ(entry, static_cast<uint32_t>(static_cast<uint16_t>(pair.side1)) |
                                 static_cast<uint32_t>(static_cast<uint16_t>(pair.side2)) << 16)
                << index;
            // Codes reach 13 at most, so each fits in four bits: 12 and 5 give 12 + 80 = 92.
            ASSERT_EQ(PatternKeys[index], static_cast<uint8_t>(pair.side1 | pair.side2 << 4))
                << index;
            int view[9];
            for (int i = 0; i < 9; ++i) view[i] = (index >> (2 * i)) & 3;
            ASSERT_EQ(PatternSide1(entry), reference::ViewCode(view, 1, exactFive)) << index;
            ASSERT_EQ(PatternSide2(entry), reference::ViewCode(view, 2, exactFive)) << index;
            const uint32_t swapped = PatternTable[SwapColours(index)];
            ASSERT_EQ(PatternSide1(swapped), PatternSide2(entry)) << index;
            ASSERT_EQ(PatternSide2(swapped), PatternSide1(entry)) << index;
            ASSERT_EQ(PatternTable[Mirror(index)], entry) << index;
            // Counting side 1 is enough, because the colour exchange above ties side 2's codes to
            // it.
            overlines += PatternSide1(entry) == 13;
        }
        if (exactFive) {
            // Without this the zero count under the free rule would prove little, since a
            // classifier that never gave 13 would pass as well.
            EXPECT_GT(overlines, 0);
        } else {
            EXPECT_EQ(overlines, 0);
        }
    }
}

TEST(Classifier, RebuildFollowsTheRule) {
    BuildPatternTable(1);
    // Three stones, the centre and two more make six in a row, so the same index must change from
    // 13 to 12. An entry left over from the first build would show here.
    const uint32_t six = IndexOf(".XXX*XX..");
    EXPECT_EQ(PatternSide1(PatternTable[six]), 13);
    BuildPatternTable(0);
    EXPECT_EQ(PatternSide1(PatternTable[six]), 12);
}

}  // namespace
}  // namespace tarvo

// Build smoke test; replaced by the real suites.
#include <gtest/gtest.h>

#include "board/pattern.h"

TEST(Build, CodeScoresAreTheDocumentedWeights) {
    EXPECT_EQ(tarvo::CodeScore[12], 2047);
    EXPECT_EQ(tarvo::CodeScore[13], 0);
}

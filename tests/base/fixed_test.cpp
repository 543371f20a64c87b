/*
 * Pins fixed-point conversion and arithmetic to exact results, with 65536 standing for 1.0.
 */
#include "base/fixed.h"

#include <gtest/gtest.h>

TEST(Fixed, ConversionsTruncateTowardZero) {
    EXPECT_EQ(to_fixed(-1.5), -98304);
    EXPECT_EQ(to_fixed(-1e-6), 0);
    EXPECT_EQ(to_fixed(1.0), 65536);
    EXPECT_EQ(to_fixed(1e12), INT32_MAX);
    EXPECT_DOUBLE_EQ(from_fixed(98304), 1.5);
}

TEST(Fixed, SqrtAndWrap) {
    EXPECT_EQ(fixed_sqrt(to_fixed(4.0)), to_fixed(2.0));
    // 1.414213 * 65536 is about 92681.9, cut to 92681.
    EXPECT_EQ(fixed_sqrt(to_fixed(2.0)), 92681);
    EXPECT_EQ(wrap_add(INT32_MAX, 1), INT32_MIN);
    EXPECT_EQ(fixed_mul(to_fixed(1.5), to_fixed(-2.0)), to_fixed(-3.0));
}

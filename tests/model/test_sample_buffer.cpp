// The sample buffer: zero-filled at every size, on both sides of the size
// from which it maps whole huge pages, and safe to move and reset.
#include "model/SampleBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using svk::SampleBuffer;

TEST(SampleBuffer, EverySizeArrivesZeroedAndWritableToItsEnd) {
    const size_t mb = size_t(1) << 20;
    for (const size_t n : {size_t(1), size_t(4000), mb - 1, mb, 2 * mb, 2 * mb + 1, 5 * mb + 3}) {
        SampleBuffer b(n);
        ASSERT_NE(b.data(), nullptr) << n;
        EXPECT_EQ(b.size(), n);
        EXPECT_TRUE(std::all_of(b.data(), b.data() + n, [](char c) { return c == 0; })) << n;
        std::memset(b.data(), 0x5a, n);
        EXPECT_EQ(b.data()[n - 1], 0x5a) << n;
    }
}

TEST(SampleBuffer, MovesOwnershipAndResets) {
    SampleBuffer big(3 << 20), small(100);
    big.data()[0] = 7;
    const char* p = big.data();
    SampleBuffer moved(std::move(big));
    EXPECT_EQ(moved.data(), p);
    EXPECT_EQ(moved.data()[0], 7);
    EXPECT_TRUE(big.empty());
    EXPECT_EQ(big.data(), nullptr);
    moved = std::move(small); // the mapping is given back, the small block taken over
    EXPECT_EQ(moved.size(), 100u);
    moved.reset();
    EXPECT_TRUE(moved.empty());
    EXPECT_EQ(SampleBuffer(0).data(), nullptr);
}

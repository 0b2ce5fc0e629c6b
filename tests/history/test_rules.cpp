// The pure rules: the next overlap of a review, the content hash of a lesson
// file.
#include <gtest/gtest.h>

#include "HistoryTestUtil.h"
#include "history/ContentHash.h"
#include "history/OverlapRule.h"

using namespace svk::history;
using namespace svk::history::testing;

namespace {

TEST(OverlapRule, RaisesAfterOkAndLowersAfterNot) {
    struct Case {
        std::vector<OverlapSample> history;
        double want;
    };
    const Case cases[] = {
        {{}, 30},                  // the default
        {{{20, Verdict::Ok}}, 40}, // a quarter of the way to 100
        {{{20, Verdict::Ok}, {40, Verdict::Ok}}, 55},
        {{{55, Verdict::Ok}}, 66.3}, // 66.25, to 0.1
        {{{60, Verdict::Not}}, 45},  // three quarters
        {{{60, Verdict::AgainLow}}, 45},
        {{{60, Verdict::AgainHigh}}, 70},
        {{{70, Verdict::Ok}, {40, Verdict::Not}}, 30}, // only the last one counts
        {{{78, Verdict::Ok}}, 80},                     // capped at the maximum
        {{{22, Verdict::Not}}, 20},                    // and at the minimum
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.history.size());
        EXPECT_DOUBLE_EQ(proposeNextOverlap(c.history, 30, 20, 80), c.want);
    }
}

TEST(ContentHash, FollowsTheContentNotTheName) {
    ScratchDir dir;
    std::string big(3 * 1024 * 1024 + 17, '\0'); // spans several read chunks
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = char(i * 131 % 251);
    std::ofstream(dir.file("a.svk"), std::ios::binary) << big;
    const auto a = contentHashOfFile(dir.file("a.svk"));
    ASSERT_TRUE(a.ok()) << a.error.full();
    EXPECT_EQ(a.hash.size(), 32u);
    EXPECT_EQ(a.hash, contentHashOfBytes(big.data(), big.size()));

    std::filesystem::create_directory(dir.file("moved"));
    std::filesystem::rename(dir.file("a.svk"), dir.file("moved/renamed.svk"));
    EXPECT_EQ(contentHashOfFile(dir.file("moved/renamed.svk")).hash, a.hash);

    big[big.size() / 2] ^= 1;
    std::ofstream(dir.file("changed.svk"), std::ios::binary) << big;
    EXPECT_NE(contentHashOfFile(dir.file("changed.svk")).hash, a.hash);

    // XXH3-128 of nothing, as the reference implementation gives it.
    EXPECT_EQ(contentHashOfBytes("", 0), "99aa06d3014798d86001c324468d497f");

    const auto missing = contentHashOfFile(dir.file("missing.svk"));
    EXPECT_FALSE(missing.ok());
    EXPECT_EQ(missing.error.failure, HistoryFailure::LessonUnreadable);
    EXPECT_NE(missing.error.detail.find("missing.svk"), std::string::npos);
}

} // namespace

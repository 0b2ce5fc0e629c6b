// A take recorded through the sound server against a private PulseAudio
// whose default input is a pipe source fed with a click train at known
// moments: every click sits in the take where it was fed relative to the
// moment the turn's first sample was heard, within 10 ms, and bit-exact.
#include "PulseRig.h"
#include "TakeProbe.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(TakeOffset, FedClicksSitInTheTakeWhereTheTurnHeardThem) {
    constexpr unsigned kRate = 44100;
    svk::test::PulseRig rig;
    if (!rig.startWithPipeSource(kRate)) GTEST_SKIP() << "no private PulseAudio: " << rig.why();
    for (int turn = 0; turn < 2; ++turn) {
        SCOPED_TRACE(turn);
        const auto r = svk::test::probeTakeOffset(rig, kRate, 1.5);
        ASSERT_TRUE(r.ok) << r.why;
        EXPECT_TRUE(r.missing.empty())
            << r.missing.size() << " clicks missing, first expected at " << r.missing.front();
        EXPECT_EQ(size_t(1.5 * kRate), r.take.size());
        EXPECT_GE(r.errorsMs.size(), 5u);
        for (double e : r.errorsMs)
            EXPECT_LE(std::fabs(e), 10.0) << "a click is off by " << e << " ms";
    }
}

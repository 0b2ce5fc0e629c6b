// A take recorded through the sound server against a private PulseAudio
// whose default input is a pipe source fed with a click train at known
// moments: every click sits in the take where it was fed relative to the
// moment the turn's first sample was heard, within 10 ms, and bit-exact.
#include "PulseRig.h"
#include "TakeProbe.h"
#include "audio/PulseInputDevice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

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

TEST(PulseInput, TheRigsInputsAreListedAndAMissingInputOrServerIsNamed) {
    constexpr unsigned kRate = 44100;
    {
        svk::test::PulseRig rig;
        if (!rig.startWithPipeSource(kRate)) GTEST_SKIP() << "no private PulseAudio: " << rig.why();
        std::vector<svk::InputSource> sources;
        std::string defaultName, error;
        ASSERT_TRUE(svk::listInputSources(sources, defaultName, error)) << error;
        EXPECT_EQ("svkpipe", defaultName);
        ASSERT_EQ(1u, sources.size()) << "the null sink's monitor is no input to choose";
        EXPECT_EQ("svkpipe", sources[0].name);

        svk::PulseInputDevice input;
        EXPECT_EQ(svk::InputResult::NoDevice, input.open(kRate, "svk-no-such-input", nullptr));
        EXPECT_FALSE(input.lastError().empty());
        EXPECT_EQ(svk::InputResult::Ok, input.open(kRate, "svkpipe", nullptr));
        input.close();
    }
    // The rig is gone: its socket no longer answers.
    svk::test::PulseRig rig;
    if (!rig.start(kRate)) GTEST_SKIP() << rig.why();
    const std::string server = rig.server();
    rig.stop();
    setenv("PULSE_SERVER", server.c_str(), 1);
    svk::PulseInputDevice input;
    EXPECT_EQ(svk::InputResult::NoServer, input.open(kRate, "", nullptr));
    std::vector<svk::InputSource> sources;
    std::string defaultName, error;
    EXPECT_FALSE(svk::listInputSources(sources, defaultName, error));
    EXPECT_FALSE(error.empty());
    unsetenv("PULSE_SERVER");
}

// The drill's question and answer at their own speeds: each part plays its
// element stretched to the question's or the answer's speed (the guide and
// everything at 1.00 as before), the next lesson's sounds are asked for
// while the one before is drilled, and a failed stretch plays at 1.0 and is
// said once.
#include "DrillFixture.h"

#include <cmath>
#include <memory>
#include <utility>

namespace svk::test {
namespace {

// Bytes of an element stretched to `speed`: whole 4-byte frames, as many as
// the time at that speed takes.
uint32_t stretchedBytes(size_t bytes, double speed) {
    return 4u * static_cast<uint32_t>(std::lround(double(bytes / 4) / speed));
}

// A stretch port that logs every request and answers it at once or when the
// test says, with silence of the stretched length or, set to fail, nothing.
struct LoggedStretch : StretchPort {
    struct Asked {
        size_t bytes;
        double speed;
        Done done; // empty once answered
    };
    std::vector<Asked> asked;
    bool deferred = false;
    bool fail = false;

    void stretch(SoundBytes mix, const tWAVEFORMATEX&, double speed, Done done) override {
        asked.push_back({mix->size(), speed, std::move(done)});
        if (!deferred) answer(asked.size() - 1);
    }
    void answer(size_t i) {
        Done done = std::exchange(asked[i].done, nullptr);
        if (!done) return;
        if (fail) return done(nullptr, "no speed module");
        done(std::make_shared<std::vector<char>>(stretchedBytes(asked[i].bytes, asked[i].speed)),
             "");
    }
    void answerAll() {
        for (size_t i = 0; i < asked.size(); ++i)
            answer(i);
    }
};

constexpr int32_t kQuestionBits = kFlagQuestionOverlap | kFlagQuestionNormal | kFlagQuestionSilent;

// A lesson of sentence `no` with a guide, asked overlapped and then in a
// silent turn, answered with its normal sound.
TLesson spokenLesson(int32_t no) {
    TLesson l = guideLesson(no, 1);
    l.Qov = l.Qrp = true;
    l.Anm = true;
    return l;
}

struct SpedDrill : Drill {
    LoggedStretch port;
    StretchedSounds cache;
    SpedDrill(int question, int answer) {
        settings.questionSpeed = question;
        settings.answerSpeed = answer;
        runner.setStretch(&port, &cache);
    }
    // Start, the question, Answer, the answer: what a learner hears of one lesson.
    void runLesson() {
        runner.btVPokClick();
        finishChain();
        runner.btVPokClick();
        finishChain();
    }
};

TEST(DrillSpeed, EachPartPlaysAtItsSpeedAndTheGuideAtOne) {
    Drill plain;
    plain.setLessons({spokenLesson(0)});
    plain.runner.btVPokClick();
    plain.finishChain();
    plain.runner.btVPokClick();
    plain.finishChain();
    const uint32_t element = FakeMixer::length(kTypeSentence, 0);
    ASSERT_EQ(plain.plays(), 4u) << "guide, overlapped, silent turn, answer";

    struct Case {
        int question, answer;
        size_t stretches; // the question's overlapped and the answer's sound
    } cases[] = {{80, 125, 2}, {100, 100, 0}, {100, 75, 1}, {50, 100, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.question) + " / " + std::to_string(c.answer));
        SpedDrill d(c.question, c.answer);
        d.setLessons({spokenLesson(0)});
        d.runLesson();
        ASSERT_EQ(d.plays(), plain.plays());
        for (size_t i = 0; i < d.plays(); ++i) {
            const auto& got = d.player.requests[i];
            const auto& was = plain.player.requests[i];
            EXPECT_EQ(got.flags, was.flags) << i;
            const int speed = got.flags & kFlagGuide      ? 100
                              : got.flags & kQuestionBits ? c.question
                                                          : c.answer;
            EXPECT_EQ(got.bytes, was.bytes - element + stretchedBytes(element, speed / 100.0))
                << "request " << i << " at " << speed;
        }
        EXPECT_EQ(d.port.asked.size(), c.stretches) << "each asked once, and only what changes";
        for (const auto& a : d.port.asked)
            EXPECT_EQ(a.bytes, element) << "one repetition of the element, never the guide";
    }
}

TEST(DrillSpeed, TheNextQuestionIsMadeWhileTheOneBeforeIsDrilled) {
    SpedDrill d(75, 100);
    d.port.deferred = true;
    TLesson first = sentenceLesson(0), second = sentenceLesson(1);
    first.Qov = second.Qov = true;
    first.Anm = second.Anm = true;
    d.setLessons({first, second});
    ASSERT_EQ(d.port.asked.size(), 1u) << "the first question, while the drill is at Start";

    d.runner.btVPokClick();
    EXPECT_EQ(d.plays(), 0u) << "the question waits for its stretch";
    EXPECT_TRUE(d.runner.stretchWaiting());
    EXPECT_EQ(d.view.okPanel, kPanelGrey) << "and the drill waits with it";
    ASSERT_EQ(d.port.asked.size(), 2u);
    EXPECT_EQ(d.port.asked[1].bytes, FakeMixer::length(kTypeSentence, 1))
        << "the next lesson's question is asked for as this one starts";
    d.port.answerAll();
    ASSERT_EQ(d.plays(), 1u);
    EXPECT_EQ(d.player.requests[0].bytes,
              stretchedBytes(FakeMixer::length(kTypeSentence, 0), 0.75) + d.gap(d.m.DorIntv));
    d.finishChain();
    d.runner.btVPokClick(); // Answer
    d.finishChain();
    d.runner.btVPokClick(); // OK: the next lesson's question
    ASSERT_EQ(d.plays(), 3u) << "plays at once";
    EXPECT_EQ(d.player.requests[2].bytes,
              stretchedBytes(FakeMixer::length(kTypeSentence, 1), 0.75) + d.gap(d.m.DorIntv));
    EXPECT_EQ(d.port.asked.size(), 2u) << "nothing asked twice";
}

// A speed set in the dialog is made ahead as it closes: at the top for the
// first lesson, in a drill for the current lesson's answer and the next one.
TEST(DrillSpeed, ASpeedChangedOnTheWayIsMadeAheadAtOnce) {
    SpedDrill d(100, 100);
    TLesson first = sentenceLesson(0), second = sentenceLesson(1);
    first.Qov = second.Qov = true;
    first.Anm = second.Anm = true;
    d.setLessons({first, second});
    EXPECT_TRUE(d.port.asked.empty());
    d.settings.questionSpeed = 75;
    d.runner.settingsChanged();
    ASSERT_EQ(d.port.asked.size(), 1u);
    EXPECT_EQ(d.port.asked[0].bytes, FakeMixer::length(kTypeSentence, 0));

    d.runner.btVPokClick(); // the first question, made already
    d.settings.answerSpeed = 125;
    d.runner.settingsChanged();
    ASSERT_EQ(d.port.asked.size(), 4u);
    EXPECT_EQ(d.port.asked[2].bytes, FakeMixer::length(kTypeSentence, 0)) << "this answer";
    EXPECT_EQ(d.port.asked[2].speed, 1.25);
    EXPECT_EQ(d.port.asked[3].bytes, FakeMixer::length(kTypeSentence, 1)) << "the next answer";
}

TEST(DrillSpeed, AStretchThatCameTooLateForItsSoundIsKeptNotPlayed) {
    SpedDrill d(75, 75);
    d.port.deferred = true;
    TLesson l = sentenceLesson(0);
    l.Qov = true;
    l.Anm = true;
    d.setLessons({l, sentenceLesson(1)});
    d.runner.btVPokClick();
    ASSERT_TRUE(d.runner.stretchWaiting());
    d.runner.lsnBackToTop(); // the learner leaves before the question could play
    EXPECT_FALSE(d.runner.stretchWaiting());
    d.port.answerAll();
    EXPECT_EQ(d.plays(), 0u);
    EXPECT_NE(d.cache.size(), 0u) << "made ahead for the next time";
}

TEST(DrillSpeed, AFailedStretchPlaysAtOneAndIsSaidOnce) {
    Drill plain;
    plain.setLessons({spokenLesson(0), spokenLesson(1)});
    SpedDrill d(75, 75);
    d.port.fail = true;
    d.setLessons({spokenLesson(0), spokenLesson(1)});
    for (Drill* drill : {static_cast<Drill*>(&plain), static_cast<Drill*>(&d)}) {
        for (int press = 0; press < 4; ++press) {
            drill->runner.btVPokClick();
            drill->finishChain();
        }
    }
    ASSERT_EQ(d.plays(), plain.plays());
    for (size_t i = 0; i < d.plays(); ++i) {
        if (playsSilentTurn(d.player.requests[i].flags)) continue; // no voice to stretch
        EXPECT_EQ(d.player.requests[i].bytes, plain.player.requests[i].bytes) << i;
    }
    EXPECT_EQ(d.view.stretchFailures, std::vector<std::string>{"no speed module"});
}

} // namespace
} // namespace svk::test

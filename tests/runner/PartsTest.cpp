// The drill's building blocks: the mix buffer pair, the headless element
// panel, the settings table, and lessons whose numbers point outside their
// tables.
#include "DrillFixture.h"

#include <cstring>
#include <limits>

namespace svk::test {
namespace {

TEST(MixBuffers, SlotsAlternateAndStartZeroFilled) {
    MixBufferPair pair;
    EXPECT_EQ(pair.buffer(), nullptr);
    ASSERT_TRUE(pair.allocMixBuf(64));
    char* first = pair.buffer();
    std::memset(first, 0x5a, 64);
    pair.toggle(); // handed to the player: the next sound goes to the other slot
    ASSERT_TRUE(pair.allocMixBuf(32));
    EXPECT_NE(pair.buffer(), first);
    EXPECT_EQ(pair.mixSize(), 32u);
    EXPECT_EQ(first[63], 0x5a); // the playing buffer is left alone
    pair.toggle();
    ASSERT_TRUE(pair.allocMixBuf(64));
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(pair.buffer()[i], 0) << i;
    ASSERT_TRUE(pair.allocMixBuf(0));
    EXPECT_NE(pair.buffer(), nullptr); // an empty buffer can still be handed over
}

TEST(MixBuffers, DrillSoundsUseTheSlotsInTurn) {
    Drill d;
    d.settings.setFlag(setting::QandA, false);
    TLesson l = sentenceLesson(0);
    l.Qov = l.Anm = true;
    d.setLessons({l});
    d.runner.btVPokClick();
    int slotAfterFirst = d.panel.buffers().slot();
    d.player.completeNext();
    EXPECT_NE(d.panel.buffers().slot(), slotAfterFirst);
}

TEST(ElementPanel, OverlapIsClampedAndShownWhenEnabled) {
    struct Case {
        bool enabled;
        double percent;
        double stored;
        const char* text;
    } cases[] = {
        {true, 60.0, 60.0, "60.0"},  {true, 150.0, 100.0, "100.0"}, {true, -5.0, 0.0, "0.0"},
        {false, 40.0, 40.0, "75.0"}, {true, 7.25, 7.25, "7.2"},
    };
    for (const Case& c : cases) {
        TDorBase m;
        HeadlessElementPanel panel(m);
        panel.setOverlap(c.enabled, c.percent);
        EXPECT_EQ(m.EOvlpFlg, c.enabled);
        EXPECT_EQ(m.EOvlp, c.stored);
        EXPECT_EQ(panel.overlapText(), c.text);
    }
}

TEST(Settings, DefaultsAndNames) {
    SettingsTable s;
    EXPECT_EQ(lessonSettingDefaults().size(), 27u);
    EXPECT_FALSE(s.flag(setting::RandomLesson));
    EXPECT_TRUE(s.flag(setting::QandA));
    EXPECT_TRUE(s.flag(setting::NotAndAgain));
    EXPECT_TRUE(s.flag("randominall")); // names compare without case
    EXPECT_EQ(s.text(setting::OverlapMin), "20.0");
    EXPECT_EQ(s.text(setting::OverlapMax), "80.0");

    EXPECT_TRUE(s.set("okandnext", "1"));
    EXPECT_TRUE(s.flag(setting::OkAndNext));
    EXPECT_TRUE(s.set("OverlapMin", "abc"));
    EXPECT_EQ(s.text(setting::OverlapMin), "abc");
    EXPECT_FALSE(s.set("NoSuchSetting", "1"));
    EXPECT_FALSE(s.set(setting::QandA, "maybe"));
    EXPECT_TRUE(s.flag(setting::QandA));
}

// Numbers in a lesson that point outside their tables: nothing is read
// there, nothing plays, the texts are empty, and the drill still waits.
TEST(OutsideTables, LessonNumbersThatPointNowhere) {
    struct Case {
        const char* name;
        int32_t tp, no, lsNo;
    } cases[] = {
        {"element number past the table", kTypeSentence, 999, -1},
        {"negative element number", kTypeWord, -3, -1},
        {"unknown element type", 9, 0, -1},
        {"announcement past the spans", kTypeSentence, 999, 99},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Drill d;
        TLesson l = guideLesson(0, c.lsNo);
        l.tp = c.tp;
        l.no = c.no;
        l.Qov = l.Qen = l.Aen = true;
        d.setLessons({l});
        d.runner.btVPokClick();
        EXPECT_EQ(d.plays(), 0u);
        EXPECT_EQ(d.view.question, "\r\n");
        EXPECT_EQ(d.view.ok, "Answer");
        EXPECT_EQ(d.view.okPanel, kPanelGrey); // a part with nothing to lay out ends no chain
        d.runner.btVPokClick();
        EXPECT_EQ(d.view.ok, "OK");
        EXPECT_EQ(d.view.answer, "\r\n");
    }
}

TEST(OutsideTables, SectionAndBlockNumbersOfAHandBuiltModel) {
    Drill d;
    d.setLessons({sentenceLesson(0), sentenceLesson(1)});
    d.m.Lsn[1].Grp = 40; // stale derived numbers
    d.m.Lsn[1].Elm = -7;
    d.m.Lsn[1].Lsn = 12;
    d.runner.lsnGoto(1);
    d.runner.btVPprevSectionClick();
    EXPECT_EQ(d.m.LsnNw, 0);
    d.runner.lsnGoto(1);
    d.runner.btElmPrevClick();
    EXPECT_EQ(d.m.LsnNw, 0);
    d.runner.lsnGoto(1);
    d.runner.btElmNextClick();
    EXPECT_EQ(d.m.LsnNw, 0);
}

} // namespace
} // namespace svk::test

namespace svk::test {
namespace {

TEST(OutsideTables, RepeatCountThatCannotFitPlaysNothing) {
    Drill d;
    TLesson l = sentenceLesson(1);
    l.tm = std::numeric_limits<int32_t>::max();
    l.Qnm = true;
    d.setLessons({l});
    d.runner.btVPokClick();
    EXPECT_EQ(d.plays(), 0u);
    EXPECT_LE(d.mixer.calls.size(), 2u); // settled after the first repetition
    EXPECT_EQ(d.view.ok, "OK");

    // A range holding it is refused as a whole.
    d.runner.lsnPlayRange(0, 0, 256);
    EXPECT_EQ(d.plays(), 0u);
}

} // namespace
} // namespace svk::test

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
    d.settings.qAndA = false;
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
    LessonSettings s;
    EXPECT_EQ(lessonSettingNames().size(), 27u);
    EXPECT_EQ(settingFlag(s, "RandomLesson"), false);
    EXPECT_EQ(settingFlag(s, "QandA"), true);
    EXPECT_EQ(settingFlag(s, "NotAndAgain"), true);
    EXPECT_EQ(settingFlag(s, "randominall"), true); // names compare without case
    EXPECT_EQ(settingText(s, setting::OverlapMin), "20.0");
    EXPECT_EQ(settingText(s, setting::OverlapMax), "80.0");

    EXPECT_TRUE(setSettingByName(s, "okandnext", "1"));
    EXPECT_TRUE(s.okAndNext);
    EXPECT_TRUE(setSettingByName(s, "OverlapMin", "35.5"));
    EXPECT_EQ(s.overlapMin, "35.5");
    EXPECT_EQ(s.overlapMin.percent(), 35.5);
    EXPECT_FALSE(setSettingByName(s, "NoSuchSetting", "1"));
    EXPECT_FALSE(setSettingByName(s, "QandA", "maybe"));
    EXPECT_TRUE(s.qAndA);
    EXPECT_FALSE(settingFlag(s, setting::OverlapMin).has_value());
}

// Radio partners are one choice: turning one on turns its partner off, and
// turning one off turns its partner on, whatever order the names come in.
TEST(Settings, RadioPartnersStayExclusive) {
    struct Case {
        const char* first;
        bool firstOn;
        const char* second;
        bool secondOn;
        RandomRange range;
    } cases[] = {
        {setting::RandomInSentence, true, setting::RandomInAll, false, RandomRange::InSentence},
        {setting::RandomInSentence, true, setting::RandomInAll, true, RandomRange::All},
        {setting::RandomInSentence, false, setting::RandomInAll, false, RandomRange::InSentence},
        {setting::RandomInAll, true, setting::RandomInSentence, true, RandomRange::InSentence},
    };
    for (const Case& c : cases) {
        LessonSettings s;
        setSettingFlag(s, c.first, c.firstOn);
        setSettingFlag(s, c.second, c.secondOn);
        EXPECT_EQ(s.range, c.range) << c.first << c.firstOn << c.second << c.secondOn;
        EXPECT_NE(*settingFlag(s, setting::RandomInAll),
                  *settingFlag(s, setting::RandomInSentence));
    }
    LessonSettings s;
    setSettingFlag(s, setting::GuideStringJpn, true);
    EXPECT_EQ(s.guideLanguage, GuideLanguage::Japanese);
    setSettingFlag(s, setting::RandomLesson, true);
    EXPECT_TRUE(s.random());
}

// Numbers in a lesson that point outside their tables: nothing is read
// there and the texts are empty. An element outside its table (a damaged
// lesson) is laid out as silences of the interval, as an element the mixer
// has no sound for, so its chain ends and the drill reaches its judgement;
// a part with nothing to lay out at all (an unknown type, a missing
// announcement) plays nothing and ends no chain.
TEST(OutsideTables, LessonNumbersThatPointNowhere) {
    struct Case {
        const char* name;
        int32_t tp, no, lsNo;
        size_t plays; // sounds of the first press
    } cases[] = {
        {"element number past the table", kTypeSentence, 999, -1, 1},
        {"negative element number", kTypeWord, -3, -1, 1},
        // Nothing to play: the part ends at once, so the drill never waits
        // with grey panels for a sound that does not come.
        {"unknown element type", 9, 0, -1, 0},
        {"announcement past the spans", kTypeSentence, 999, 99, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Drill d;
        TLesson l = guideLesson(0, c.lsNo);
        l.tp = c.tp;
        l.no = c.no;
        l.tm = 2;
        l.Qov = l.Qen = l.Aen = true;
        d.setLessons({l});
        d.runner.btVPokClick();
        ASSERT_EQ(d.plays(), c.plays);
        if (c.plays > 0) {
            EXPECT_EQ(d.player.requests[0].bytes, 2 * d.gap(d.m.DorIntv)); // two silences
        }
        EXPECT_TRUE(d.mixer.calls.empty()); // nothing is read from a table
        d.finishChain();
        EXPECT_EQ(d.view.question, "\r\n");
        EXPECT_EQ(d.view.ok, "Answer");
        EXPECT_EQ(d.view.okPanel, kPanelGreen);
        EXPECT_EQ(d.view.face, FacePicture::None);
        d.runner.btVPokClick();
        d.finishChain();
        EXPECT_EQ(d.view.ok, "OK");
        EXPECT_EQ(d.view.answer, "\r\n");
        EXPECT_EQ(d.view.notPanel, kPanelGreen); // the judgement is reached as usual
        d.runner.btVPokClick();
        EXPECT_EQ(d.view.ok, "Start"); // judged: the last lesson is done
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

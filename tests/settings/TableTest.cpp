// The settings table: the values built from it agree with it, every lesson
// row can be read and set through the value's accessors, and the overlap
// bounds are numbers for the command line's setter.
#include "runner/LessonSettings.h"
#include "settings/SettingsDialog.h"
#include "settings/SettingsStore.h"
#include "takes/RecordingSettings.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using svk::StoredKind;
using svk::StoredSetting;

TEST(SettingsTable, NamesAreUniqueAndEveryLessonRowHasItsField) {
    std::set<std::string> seen;
    for (const StoredSetting& row : svk::kStoredSettings) {
        std::string lower(row.key);
        for (char& c : lower)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_TRUE(seen.insert(lower).second) << row.key;
    }
    const svk::LessonSettings defaults;
    std::vector<StoredSetting> rows(svk::lessonSettingNames().begin(),
                                    svk::lessonSettingNames().end());
    rows.insert(rows.end(), svk::drillSettingNames().begin(), svk::drillSettingNames().end());
    EXPECT_FALSE(svk::drillSettingNames().empty());
    for (const StoredSetting& row : rows) {
        SCOPED_TRACE(std::string(row.key));
        if (row.kind == StoredKind::Flag) {
            // The value starts at the table's default, and the field answers to the name.
            EXPECT_EQ(svk::settingFlag(defaults, row.key), row.value != 0);
            svk::LessonSettings s;
            ASSERT_TRUE(svk::setSettingFlag(s, row.key, row.value == 0));
            EXPECT_EQ(svk::settingFlag(s, row.key), row.value == 0);
        } else if (row.kind == StoredKind::Integer) {
            // A speed, in hundredths: within the scale and answering to its name.
            EXPECT_EQ(svk::settingSpeed(defaults, row.key), int(row.value));
            EXPECT_EQ(row.min, 50);
            EXPECT_EQ(row.max, 150);
            svk::LessonSettings s;
            ASSERT_TRUE(svk::setSettingSpeed(s, row.key, 75));
            EXPECT_EQ(svk::settingSpeed(s, row.key), 75);
        } else {
            ASSERT_EQ(row.kind, StoredKind::Percent);
            EXPECT_EQ(svk::settingText(defaults, row.key), std::string(row.text));
            EXPECT_FALSE(svk::settingFlag(defaults, row.key).has_value());
        }
    }
    const svk::takes::RecordingSettings recording;
    EXPECT_EQ(recording.enabled, svk::defaultFlag("RecordTakes"));
    EXPECT_EQ(recording.keepPerElement, svk::storedSetting("RecordKeep").value);
    EXPECT_EQ(recording.capMegabytes, svk::storedSetting("RecordCapMB").value);
}

// The command line's setter takes a bound only as a number within the
// table's limits, and leaves the value as it was otherwise; a text from the
// store is kept as it was and reads as the bound's default.
TEST(SettingsTable, OverlapBoundsAreValidatedNumbers) {
    struct Case {
        const char* name;
        const char* given;
        bool taken;
        double percent; // after the call
    } cases[] = {
        {"OverlapMin", "30", true, 30.0},   {"overlapmax", "65.5", true, 65.5},
        {"OverlapMin", "+5", true, 5.0},    {"OverlapMin", "0", true, 0.0},
        {"OverlapMax", "100", true, 100.0}, {"OverlapMin", "abc", false, 20.0},
        {"OverlapMin", "", false, 20.0},    {"OverlapMin", "30%", false, 20.0},
        {"OverlapMax", "nan", false, 80.0}, {"OverlapMax", "inf", false, 80.0},
        {"OverlapMin", "-10", false, 20.0}, {"OverlapMax", "150", false, 80.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=" + c.given);
        svk::LessonSettings s;
        EXPECT_EQ(svk::setSettingByName(s, c.name, c.given), c.taken);
        const svk::OverlapBound& bound =
            svk::sameSettingName(c.name, "OverlapMin") ? s.overlapMin : s.overlapMax;
        EXPECT_EQ(bound.percent(), c.percent);
        if (!c.taken) {
            EXPECT_EQ(s, svk::LessonSettings{});
        }
    }
    svk::LessonSettings s;
    ASSERT_TRUE(svk::setSettingText(s, "OverlapMax", "abc"));
    EXPECT_EQ(s.overlapMax.text(), "abc");
    EXPECT_FALSE(s.overlapMax.number().has_value());
    EXPECT_EQ(s.overlapMax.percent(), 80.0);
}

// A speed is taken from the command line as a factor on the scale (the
// nearest step), from the store as hundredths brought onto it; the two
// speeds are set apart.
TEST(SettingsTable, SpeedsAreFactorsOnTheirScale) {
    struct Case {
        const char* name;
        const char* given;
        bool taken;
        int question, answer; // after the call
    } cases[] = {
        {"QuestionSpeed", "0.75", true, 75, 100}, {"answerspeed", "1.25", true, 100, 125},
        {"QuestionSpeed", "0.5", true, 50, 100},  {"AnswerSpeed", "1.5", true, 100, 150},
        {"QuestionSpeed", "0.77", true, 75, 100}, {"QuestionSpeed", "0.4", false, 100, 100},
        {"AnswerSpeed", "1.6", false, 100, 100},  {"QuestionSpeed", "75", false, 100, 100},
        {"QuestionSpeed", "", false, 100, 100},   {"QuestionSpeed", "fast", false, 100, 100},
        {"AnswerSpeed", "nan", false, 100, 100},  {"AnswerSpeed", "1.0x", false, 100, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=" + c.given);
        svk::LessonSettings s;
        EXPECT_EQ(svk::setSettingByName(s, c.name, c.given), c.taken);
        EXPECT_EQ(s.questionSpeed, c.question);
        EXPECT_EQ(s.answerSpeed, c.answer);
    }
    const std::pair<int, int> stored[] = {{73, 75}, {10, 50}, {1000, 150}, {-5, 50}, {100, 100}};
    for (const auto& [hundredths, speed] : stored) {
        svk::LessonSettings s;
        ASSERT_TRUE(svk::setSettingSpeed(s, "QuestionSpeed", hundredths));
        EXPECT_EQ(s.questionSpeed, speed) << hundredths;
    }
}

// The dialog names its controls as the table does and starts at the table's defaults.
TEST(SettingsTable, DialogCaptionsAndDefaultsComeFromTheTable) {
    TvovPlConfig_f dlg;
    const auto caption = [](const char* key) {
        return svk::storedText(svk::storedSetting(key).caption);
    };
    const std::pair<const char*, QAbstractButton*> buttons[] = {
        {"RandomLesson", dlg.rbRndQ},
        {"GuideStringJpn", dlg.rbGuideJpn},
        {"NextAndGuide", dlg.cbNextAndGuide},
        {"QandA", dlg.cbQandA},
        {"OkAndNext", dlg.cbOkAndNext},
        {"Qovlp", dlg.cbQovlp},
        {"Ajpn", dlg.cbA1jpn},
        {"RandomWord", dlg.cbQwdR},
        {"RandomInSentence", dlg.rbRndInSn},
        {"RandomInAll", dlg.rbRndInAll},
        {"RecordTakes", dlg.cbRecordTakes}};
    for (const auto& [key, button] : buttons) {
        SCOPED_TRACE(key);
        EXPECT_EQ(button->text(), caption(key));
        EXPECT_EQ(button->isChecked(), svk::storedSetting(key).value != 0);
    }
    EXPECT_EQ(dlg.lbRecordKeep->text(), caption("RecordKeep"));
    EXPECT_EQ(dlg.edOvlpStR->text(), "20.0");
    EXPECT_EQ(dlg.edOvlpEdR->text(), "80.0");
    EXPECT_EQ(dlg.editedSettings(), svk::LessonSettings{});
}

} // namespace

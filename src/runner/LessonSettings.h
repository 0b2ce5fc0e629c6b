// The 27 lesson settings of the drill as one value, their defaults taken from
// the settings table (runner/SettingsTable.h). The settings dialog edits a copy
// and hands it back; the settings store reads and writes it under the table's
// store names; svk-tool sets fields by those names. Partners that the dialog
// shows as radio buttons are one enum each, so no state can be built that the
// dialog cannot show.
#pragma once

#include "runner/SettingsTable.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace svk {

// RandomLesson: ordered lessons of a cluster, or a random quiz.
enum class LessonOrder { Ordered, Random };
// GuideStringJpn: the guide text in English (lsCmE) or Japanese (lsCmJ).
enum class GuideLanguage { English, Japanese };
// RandomInAll / RandomInSentence: the quiz draws from every element, or from
// the elements of one sentence (rndSnNo).
enum class RandomRange { All, InSentence };

// What a random quiz asks (or answers) with. (All off here: LessonSettings
// gives each part its default from the table, as it does for QuizKinds.)
struct QuizParts {
    bool overlap = false;  // the overlapped sound
    bool normal = false;   // the normal sound
    bool silent = false;   // a silent stretch as long as the element
    bool english = false;  // the English text
    bool japanese = false; // the Japanese text
    bool operator==(const QuizParts&) const = default;
};

// Which kinds of element the random quiz draws.
struct QuizKinds {
    bool sentence = false;
    bool clause = false;
    bool phrase = false;
    bool collocation = false;
    bool word = false;
    bool operator==(const QuizKinds&) const = default;
};

// One end of the random quiz's overlap range, in percent. It reads as a
// number: the value of its text, or the end's default when the text is not
// one. The text is kept as the learner typed it in the dialog (or as the
// store held it), so that it is shown and written back unchanged.
class OverlapBound {
public:
    // The default of the table's row `key` (OverlapMin or OverlapMax).
    explicit OverlapBound(std::string_view key)
        : fallback_(storedSetting(key).value), text_(storedSetting(key).text) {}
    OverlapBound& operator=(std::string_view text) {
        text_.assign(text);
        return *this;
    }

    // The text's value when it is a finite decimal number.
    std::optional<double> number() const;
    // The percentage the drill uses: number(), else the default.
    double percent() const { return number().value_or(fallback_); }
    const std::string& text() const { return text_; }
    // The text, for code that reads it with textToReal.
    operator std::string_view() const { return text_; }

    bool operator==(const OverlapBound&) const = default;
    friend bool operator==(const OverlapBound& b, std::string_view text) { return b.text_ == text; }

private:
    double fallback_;
    std::string text_;
};

struct LessonSettings {
    LessonOrder order = defaultFlag("RandomLesson") ? LessonOrder::Random : LessonOrder::Ordered;
    GuideLanguage guideLanguage =
        defaultFlag("GuideStringJpn") ? GuideLanguage::Japanese : GuideLanguage::English;
    // Where the drill waits for a press.
    bool nextAndGuide = defaultFlag("NextAndGuide"); // "Guide" before a lesson's guide sound
    bool guideAndQ = defaultFlag("GuideAndQ");       // "Question" after the guide sound
    // "Question" before the question of a lesson without guide
    bool nextAndQ = defaultFlag("NextAndQ");
    bool qAndA = defaultFlag("QandA"); // "Answer" after the question
    // Not after the answer asks the same question again
    bool notAndAgain = defaultFlag("NotAndAgain");
    bool okAndNext = defaultFlag("OkAndNext"); // "Next" after the judgement
    // The random quiz.
    QuizParts question{defaultFlag("Qovlp"), defaultFlag("Qstd"), defaultFlag("Qrpt"),
                       defaultFlag("Qeng"), defaultFlag("Qjpn")};
    QuizParts answer{defaultFlag("Aovlp"), defaultFlag("Astd"), defaultFlag("Arpt"),
                     defaultFlag("Aeng"), defaultFlag("Ajpn")};
    QuizKinds kinds{defaultFlag("RandomSentence"), defaultFlag("RandomClause"),
                    defaultFlag("RandomPhrase"), defaultFlag("RandomCollocation"),
                    defaultFlag("RandomWord")};
    RandomRange range =
        defaultFlag("RandomInSentence") ? RandomRange::InSentence : RandomRange::All;
    OverlapBound overlapMin{"OverlapMin"};
    OverlapBound overlapMax{"OverlapMax"};
    // The quiz's question is a dictation (a drill value beside the 27).
    bool dictation = defaultFlag("Qdict");
    // The speeds the drill plays its question and its answer at, in
    // hundredths on the scale of PlaybackSpeed.h; the guide keeps 1.0.
    int questionSpeed = defaultInteger("QuestionSpeed");
    int answerSpeed = defaultInteger("AnswerSpeed");

    bool random() const { return order == LessonOrder::Random; }
    bool guideInJapanese() const { return guideLanguage == GuideLanguage::Japanese; }
    bool operator==(const LessonSettings&) const = default;
};

// The rows of the 27 settings in the settings table, in the order they are
// stored: Flag rows are bools, Percent rows the overlap range.
inline std::span<const StoredSetting> lessonSettingNames() {
    return storedGroup(SettingGroup::Lesson);
}
// The drill's values stored beside the 27 (bools read and set by name like
// them, and the two speeds); a store without one keeps its default quietly.
inline std::span<const StoredSetting> drillSettingNames() {
    return storedGroup(SettingGroup::Drill);
}

// A bool setting by store name (compared without case): its state, or nothing
// for an unknown name or a text setting.
std::optional<bool> settingFlag(const LessonSettings& s, std::string_view name);
// Sets a bool setting the way the dialog's control does: a radio button set
// on turns its partner off, set off turns its partner on. False for an unknown
// name or a text setting.
bool setSettingFlag(LessonSettings& s, std::string_view name, bool on);
// The text of an overlap bound (OverlapMin, OverlapMax) by store name, and
// setting it as the store held it (any text: one that is not a number reads
// as the bound's default).
std::optional<std::string> settingText(const LessonSettings& s, std::string_view name);
bool setSettingText(LessonSettings& s, std::string_view name, std::string_view text);
// A speed setting (QuestionSpeed, AnswerSpeed) by store name, in hundredths;
// setting one takes the nearest speed of the scale. Nothing / false for
// another name.
std::optional<int> settingSpeed(const LessonSettings& s, std::string_view name);
bool setSettingSpeed(LessonSettings& s, std::string_view name, int percent);
// NAME=VALUE as svk-tool takes it: bools as 1/0, true/false, on/off; an
// overlap bound as a decimal number within the table's limits; a speed as a
// factor from 0.5 to 1.5 ("0.75"). False (nothing changed) for an unknown
// name, a bad bool, or a bound or speed that is no such number.
bool setSettingByName(LessonSettings& s, std::string_view name, std::string_view value);

// Store names of the settings, for code that names one.
namespace setting {
inline constexpr const char* RandomLesson = "RandomLesson";
inline constexpr const char* GuideStringJpn = "GuideStringJpn";
inline constexpr const char* RandomInSentence = "RandomInSentence";
inline constexpr const char* RandomInAll = "RandomInAll";
inline constexpr const char* OverlapMin = "OverlapMin";
inline constexpr const char* OverlapMax = "OverlapMax";
} // namespace setting

} // namespace svk

// The 27 lesson settings of the drill as one value, with their defaults here
// and nowhere else. The settings dialog edits a copy and hands it back; the
// settings store reads and writes it under the store names below; svk-tool
// sets fields by those names. Partners that the dialog shows as radio buttons
// are one enum each, so no state can be built that the dialog cannot show.
#pragma once

#include <array>
#include <optional>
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

// What a random quiz asks (or answers) with.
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
    bool sentence = true;
    bool clause = false;
    bool phrase = false;
    bool collocation = false;
    bool word = false;
    bool operator==(const QuizKinds&) const = default;
};

struct LessonSettings {
    LessonOrder order = LessonOrder::Ordered;
    GuideLanguage guideLanguage = GuideLanguage::English;
    // Where the drill waits for a press.
    bool nextAndGuide = false; // "Guide" before a lesson's guide sound
    bool guideAndQ = false;    // "Question" after the guide sound
    bool nextAndQ = false;     // "Question" before the question of a lesson without guide
    bool qAndA = true;         // "Answer" after the question
    bool notAndAgain = true;   // Not after the answer asks the same question again
    bool okAndNext = false;    // "Next" after the judgement
    // The random quiz.
    QuizParts question{true, false, false, false, false};
    QuizParts answer{false, true, false, true, false};
    QuizKinds kinds;
    RandomRange range = RandomRange::All;
    // The overlap range as typed in the dialog's boxes (UTF-8); read with
    // textToReal, 20.0 and 80.0 when a text is not a number.
    std::string overlapMin = "20.0";
    std::string overlapMax = "80.0";

    bool random() const { return order == LessonOrder::Random; }
    bool guideInJapanese() const { return guideLanguage == GuideLanguage::Japanese; }
    bool operator==(const LessonSettings&) const = default;
};

// The settings by their store names, in the order they are stored.
enum class SettingKind { Bool, Text };
struct SettingName {
    const char* name;
    SettingKind kind;
};
const std::array<SettingName, 27>& lessonSettingNames();

// A bool setting by store name (compared without case): its state, or nothing
// for an unknown name or a text setting.
std::optional<bool> settingFlag(const LessonSettings& s, std::string_view name);
// Sets a bool setting the way the dialog's control does: a radio button set
// on turns its partner off, set off turns its partner on. False for an unknown
// name or a text setting.
bool setSettingFlag(LessonSettings& s, std::string_view name, bool on);
// A text setting (OverlapMin, OverlapMax) by store name.
std::optional<std::string> settingText(const LessonSettings& s, std::string_view name);
bool setSettingText(LessonSettings& s, std::string_view name, std::string_view text);
// NAME=VALUE as svk-tool takes it: bools as 1/0, true/false, on/off; texts as
// given. False (nothing changed) for an unknown name or a bad bool.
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

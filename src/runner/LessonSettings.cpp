// The lesson settings by their store names.
#include "runner/LessonSettings.h"

#include "model/LessonModel.h"
#include "runner/PlaybackSpeed.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>

namespace svk {

// NaN goes to textToReal as its second argument, and any NaN result is turned into nothing, which
// makes percent() fall back to the row's default.
std::optional<double> OverlapBound::number() const {
    const double nan = std::nan("");
    const double v = textToReal(text_, nan);
    if (std::isnan(v)) return std::nullopt;
    return v;
}

namespace {

// One bool setting: how it reads and sets its field. (Its name, default and
// caption stand in the settings table.)
struct FlagField {
    const char* name;
    bool (*get)(const LessonSettings&);
    void (*set)(LessonSettings&, bool);
};

// Builds the entry of a flag held in one bool member: the getter reads it and the setter writes
// it, with no partner to change.
#define SVK_PLAIN_FLAG(NAME, MEMBER)                                                               \
    FlagField {                                                                                    \
        NAME, [](const LessonSettings& s) { return s.MEMBER; },                                    \
            [](LessonSettings& s, bool on) { s.MEMBER = on; }                                      \
    }

// Built once on the first call and shared by every lookup. The first two entries map a bool onto a
// two-valued enum, so setting one off selects the other value.
const std::array<FlagField, 26>& flagFields() {
    static const std::array<FlagField, 26> fields = {{
        {"RandomLesson", [](const LessonSettings& s) { return s.random(); },
         [](LessonSettings& s, bool on) {
             s.order = on ? LessonOrder::Random : LessonOrder::Ordered;
         }},
        {"GuideStringJpn", [](const LessonSettings& s) { return s.guideInJapanese(); },
         [](LessonSettings& s, bool on) {
             s.guideLanguage = on ? GuideLanguage::Japanese : GuideLanguage::English;
         }},
        SVK_PLAIN_FLAG("NextAndGuide", nextAndGuide),
        SVK_PLAIN_FLAG("GuideAndQ", guideAndQ),
        SVK_PLAIN_FLAG("NextAndQ", nextAndQ),
        SVK_PLAIN_FLAG("QandA", qAndA),
        SVK_PLAIN_FLAG("NotAndAgain", notAndAgain),
        SVK_PLAIN_FLAG("OkAndNext", okAndNext),
        SVK_PLAIN_FLAG("Qovlp", question.overlap),
        SVK_PLAIN_FLAG("Qstd", question.normal),
        SVK_PLAIN_FLAG("Qrpt", question.silent),
        SVK_PLAIN_FLAG("Qeng", question.english),
        SVK_PLAIN_FLAG("Qjpn", question.japanese),
        SVK_PLAIN_FLAG("Qdict", dictation),
        SVK_PLAIN_FLAG("Aovlp", answer.overlap),
        SVK_PLAIN_FLAG("Astd", answer.normal),
        SVK_PLAIN_FLAG("Arpt", answer.silent),
        SVK_PLAIN_FLAG("Aeng", answer.english),
        SVK_PLAIN_FLAG("Ajpn", answer.japanese),
        SVK_PLAIN_FLAG("RandomSentence", kinds.sentence),
        SVK_PLAIN_FLAG("RandomClause", kinds.clause),
        SVK_PLAIN_FLAG("RandomPhrase", kinds.phrase),
        SVK_PLAIN_FLAG("RandomCollocation", kinds.collocation),
        SVK_PLAIN_FLAG("RandomWord", kinds.word),
        {"RandomInSentence",
         [](const LessonSettings& s) { return s.range == RandomRange::InSentence; },
         [](LessonSettings& s, bool on) {
             // RandomInSentence and RandomInAll both write the one range field, so turning either
             // off turns the other on and their getters are never both true.
             s.range = on ? RandomRange::InSentence : RandomRange::All;
         }},
        {"RandomInAll", [](const LessonSettings& s) { return s.range == RandomRange::All; },
         [](LessonSettings& s, bool on) {
             s.range = on ? RandomRange::All : RandomRange::InSentence;
         }},
    }};
    return fields;
}

#undef SVK_PLAIN_FLAG

// A linear search in table order; nullptr for a name no entry has, including the bound and speed
// names.
const FlagField* findFlag(std::string_view name) {
    for (const FlagField& f : flagFields())
        if (sameSettingName(f.name, name)) return &f;
    return nullptr;
}

// The overlap bounds are not in the flag table; the pointer returned points into `s`.
OverlapBound* findBound(LessonSettings& s, std::string_view name) {
    if (sameSettingName(name, setting::OverlapMin)) return &s.overlapMin;
    if (sameSettingName(name, setting::OverlapMax)) return &s.overlapMax;
    return nullptr;
}

// Like findBound for the two speeds; settingSpeed and settingText only read through the pointer
// they get back.
int* findSpeed(LessonSettings& s, std::string_view name) {
    if (sameSettingName(name, "QuestionSpeed")) return &s.questionSpeed;
    if (sameSettingName(name, "AnswerSpeed")) return &s.answerSpeed;
    return nullptr;
}

} // namespace

std::optional<int> settingSpeed(const LessonSettings& s, std::string_view name) {
    const int* speed = findSpeed(const_cast<LessonSettings&>(s), name);
    if (speed == nullptr) return std::nullopt;
    return *speed;
}

// The percent becomes a factor and is snapped by speedPercent: 73 gives 0.73, 14.6 steps round to
// 15, stored as 75; values past 50 or 150 are held at that end.
bool setSettingSpeed(LessonSettings& s, std::string_view name, int percent) {
    int* speed = findSpeed(s, name);
    if (speed == nullptr) return false;
    *speed = speedPercent(percent / 100.0);
    return true;
}

std::optional<bool> settingFlag(const LessonSettings& s, std::string_view name) {
    const FlagField* f = findFlag(name);
    if (f == nullptr) return std::nullopt;
    return f->get(s);
}

bool setSettingFlag(LessonSettings& s, std::string_view name, bool on) {
    const FlagField* f = findFlag(name);
    if (f == nullptr) return false;
    f->set(s, on);
    return true;
}

std::optional<std::string> settingText(const LessonSettings& s, std::string_view name) {
    const OverlapBound* bound = findBound(const_cast<LessonSettings&>(s), name);
    if (bound == nullptr) return std::nullopt;
    return bound->text();
}

// Stores any text as given, with no number or range check; setSettingByName is the checked path.
bool setSettingText(LessonSettings& s, std::string_view name, std::string_view value) {
    OverlapBound* bound = findBound(s, name);
    if (bound == nullptr) return false;
    *bound = value;
    return true;
}

// A name is tried as an overlap bound, then a speed, then a flag; one that is none of these
// returns false before anything is written.
bool setSettingByName(LessonSettings& s, std::string_view name, std::string_view value) {
    if (OverlapBound* bound = findBound(s, name)) {
        // The text is tried on a copy, which keeps the bound's default, so a rejected value leaves
        // the bound as it was.
        OverlapBound given = *bound;
        given = value;
        const std::optional<double> percent = given.number();
        const StoredSetting& row = storedSetting(name);
        if (!percent || *percent < row.min || *percent > row.max) return false;
        *bound = given;
        return true;
    }
    if (findSpeed(s, name)) {
        const std::string text(value);
        char* end = nullptr;
        // strtod has to use up the whole text: "0.75x" stops short and fails, and "inf" or "nan"
        // parse but fail the finite check.
        const double factor = std::strtod(text.c_str(), &end);
        if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(factor))
            return false;
        // Rounded to whole hundredths and checked before setting: "0.75" gives 75, while "2" gives
        // 200 and fails instead of being held at 150 as setSettingSpeed alone would.
        const int percent = static_cast<int>(std::lround(factor * 100.0));
        if (percent < kSpeedMinPercent || percent > kSpeedMaxPercent) return false;
        return setSettingSpeed(s, name, percent);
    }
    if (findFlag(name) == nullptr) return false;
    // Bool words are compared after lowering each byte, so "TRUE" and "On" pass; any other word,
    // an empty one included, returns false with nothing changed.
    std::string v(value);
    std::transform(v.begin(), v.end(), v.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (v == "1" || v == "true" || v == "on") return setSettingFlag(s, name, true);
    if (v == "0" || v == "false" || v == "off") return setSettingFlag(s, name, false);
    return false;
}

} // namespace svk

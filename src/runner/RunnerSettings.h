// The lesson settings as the drill reads them, keyed by their store names
// ("RandomLesson", "OverlapMin", ...). The settings dialog implements the
// reader over its controls; svk::SettingsTable holds them in memory with the
// dialog's defaults (for svk-tool and the tests).
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace svk {

class RunnerSettings {
public:
    virtual ~RunnerSettings() = default;
    // A bool setting (a box or radio button); name compared without case.
    virtual bool flag(std::string_view name) const = 0;
    // A text setting ("OverlapMin", "OverlapMax"): the box's text as typed.
    virtual std::string text(std::string_view name) const = 0;
};

struct SettingDefault {
    const char* name;
    bool isText;
    const char* value; // "1"/"0" for bools
};

// The 27 lesson settings in store order, with their defaults.
const std::vector<SettingDefault>& lessonSettingDefaults();

class SettingsTable : public RunnerSettings {
public:
    SettingsTable(); // every setting at its default
    bool flag(std::string_view name) const override;
    std::string text(std::string_view name) const override;

    // Sets a setting by its store name; bools take 1/0, true/false, on/off.
    // False (nothing changed) for an unknown name or a bad bool value.
    bool set(std::string_view name, std::string_view value);
    void setFlag(std::string_view name, bool on);
    void setText(std::string_view name, std::string_view value);

private:
    std::map<std::string, std::string> values_; // lower-case name -> value
};

// Store names of the settings the drill reads.
namespace setting {
inline constexpr const char* RandomLesson = "RandomLesson";
inline constexpr const char* GuideStringJpn = "GuideStringJpn";
inline constexpr const char* NextAndGuide = "NextAndGuide";
inline constexpr const char* GuideAndQ = "GuideAndQ";
inline constexpr const char* NextAndQ = "NextAndQ";
inline constexpr const char* QandA = "QandA";
inline constexpr const char* NotAndAgain = "NotAndAgain";
inline constexpr const char* OkAndNext = "OkAndNext";
inline constexpr const char* Qovlp = "Qovlp";
inline constexpr const char* Qstd = "Qstd";
inline constexpr const char* Qrpt = "Qrpt";
inline constexpr const char* Qeng = "Qeng";
inline constexpr const char* Qjpn = "Qjpn";
inline constexpr const char* Aovlp = "Aovlp";
inline constexpr const char* Astd = "Astd";
inline constexpr const char* Arpt = "Arpt";
inline constexpr const char* Aeng = "Aeng";
inline constexpr const char* Ajpn = "Ajpn";
inline constexpr const char* RandomSentence = "RandomSentence";
inline constexpr const char* RandomClause = "RandomClause";
inline constexpr const char* RandomPhrase = "RandomPhrase";
inline constexpr const char* RandomCollocation = "RandomCollocation";
inline constexpr const char* RandomWord = "RandomWord";
inline constexpr const char* RandomInSentence = "RandomInSentence";
inline constexpr const char* RandomInAll = "RandomInAll";
inline constexpr const char* OverlapMin = "OverlapMin";
inline constexpr const char* OverlapMax = "OverlapMax";
} // namespace setting

} // namespace svk

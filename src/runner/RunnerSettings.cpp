// The lesson settings in memory, with the settings dialog's defaults.
#include "runner/RunnerSettings.h"

#include <algorithm>
#include <cctype>
#include <chrono>

#include "runner/RunnerPorts.h"

namespace svk {

namespace {
// Lower-cases byte by byte through unsigned char, so bytes above 127 never reach tolower as
// negative values. Every key in values_ and every lookup passes through here, which is what makes
// setting names compare without case.
std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}
} // namespace

// A function-local static, built once on first call. SettingsTable reads it for its starting
// values and, in set, for each name's kind. Bool defaults are held as "1"/"0" and the overlap
// limits as decimal text.
const std::vector<SettingDefault>& lessonSettingDefaults() {
    static const std::vector<SettingDefault> table = {
        {setting::RandomLesson, false, "0"},   {setting::GuideStringJpn, false, "0"},
        {setting::NextAndGuide, false, "0"},   {setting::GuideAndQ, false, "0"},
        {setting::NextAndQ, false, "0"},       {setting::QandA, false, "1"},
        {setting::NotAndAgain, false, "1"},    {setting::OkAndNext, false, "0"},
        {setting::Qovlp, false, "1"},          {setting::Qstd, false, "0"},
        {setting::Qrpt, false, "0"},           {setting::Qeng, false, "0"},
        {setting::Qjpn, false, "0"},           {setting::Aovlp, false, "0"},
        {setting::Astd, false, "1"},           {setting::Arpt, false, "0"},
        {setting::Aeng, false, "1"},           {setting::Ajpn, false, "0"},
        {setting::RandomSentence, false, "1"}, {setting::RandomClause, false, "0"},
        {setting::RandomPhrase, false, "0"},   {setting::RandomCollocation, false, "0"},
        {setting::RandomWord, false, "0"},     {setting::RandomInSentence, false, "0"},
        {setting::RandomInAll, false, "1"},    {setting::OverlapMin, true, "20.0"},
        {setting::OverlapMax, true, "80.0"},
    };
    return table;
}

// Keys are stored lower-cased, so "RandomLesson" becomes "randomlesson". Only these names are ever
// known, and set refuses any other.
SettingsTable::SettingsTable() {
    for (const SettingDefault& d : lessonSettingDefaults())
        values_[lower(d.name)] = d.value;
}

// An unknown name reads as off. Any stored text other than "0" reads as on, so the text setting
// "20.0" would read as true.
bool SettingsTable::flag(std::string_view name) const {
    auto it = values_.find(lower(name));
    return it != values_.end() && it->second != "0";
}

// An unknown name gives an empty string rather than failing.
std::string SettingsTable::text(std::string_view name) const {
    auto it = values_.find(lower(name));
    return it == values_.end() ? std::string() : it->second;
}

bool SettingsTable::set(std::string_view name, std::string_view value) {
    auto it = values_.find(lower(name));
    if (it == values_.end()) return false;
    // Finds the name's kind by a linear scan over the defaults, matching in lower case like the
    // map key.
    bool isText = false;
    for (const SettingDefault& d : lessonSettingDefaults())
        if (lower(d.name) == it->first) isText = d.isText;
    if (isText) {
        it->second = std::string(value);
        return true;
    }
    // Bool values are taken in any case, so "ON" and "True" both store "1". Anything else, such as
    // "yes" or "2", leaves the value unchanged and returns false.
    std::string v = lower(value);
    if (v == "1" || v == "true" || v == "on") {
        it->second.assign(1, '1');
    } else if (v == "0" || v == "false" || v == "off") {
        it->second.assign(1, '0');
    } else {
        return false;
    }
    return true;
}

// The result of set is dropped, so an unknown name or a refused value changes nothing without
// telling the caller.
void SettingsTable::setFlag(std::string_view name, bool on) {
    set(name, on ? "1" : "0");
}
void SettingsTable::setText(std::string_view name, std::string_view value) {
    set(name, value);
}

uint64_t StdRandom::clockSeed() {
    return static_cast<uint64_t>(
        std::chrono::high_resolution_clock::now().time_since_epoch().count());
}

} // namespace svk

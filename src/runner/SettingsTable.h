// Every value of the settings store in one table: its store name, the kind it
// is stored as, its default, its limits and how the learner sees it named (the
// caption of its control in the settings dialog and the name the start notice
// gives it). The lesson settings, the recording settings, the session values
// and the dialog read their names, defaults and limits from here. Pure C++:
// the svk-tool command line names the lesson settings too.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <stdexcept>
#include <string_view>

namespace svk {

enum class StoredKind {
    Flag,    // a 32-bit integer, on when not 0 (written 1 / 0)
    Text,    // a string
    Percent, // a string that reads as a decimal number (the overlap range)
    Integer, // a 32-bit integer
    Date,    // 8 bytes: days since 30 Dec 1899 as a double
};

// Which value a row is a part of.
enum class SettingGroup { Lesson, Recording, Display, Loop, Session, Hosts, Drill };

struct StoredSetting {
    std::string_view key;
    StoredKind kind;
    SettingGroup group;
    double value;          // the default of a Flag (0 / 1), Integer, Percent or Date
    std::string_view text; // the default of a Text, and a Percent's default as stored
    double min, max;       // the limits of an Integer or a Percent (min == max: none)
    // The caption of the value's control in the settings dialog (UTF-8; empty: no
    // control or one without a caption of its own).
    std::string_view caption;
    // How the start notice names a value that fell back (UTF-8; empty: the store
    // name alone).
    std::string_view noticeName;

    constexpr bool limited() const { return min < max; }
};

namespace detail {
constexpr StoredSetting flag(std::string_view key, bool on, std::string_view caption,
                             std::string_view noticeName) {
    return {key,     StoredKind::Flag, SettingGroup::Lesson, on ? 1.0 : 0.0, {}, 0, 0,
            caption, noticeName};
}
} // namespace detail

// In the order the values are written.
// clang-format off
inline constexpr std::array<StoredSetting, 50> kStoredSettings = {{
    // The 27 lesson settings.
    detail::flag("RandomLesson", false, "ランダム", "レッスンタイプ（ランダム）"),
    detail::flag("GuideStringJpn", false, "日本語", "ガイド文字（日本語）"),
    detail::flag("NextAndGuide", false, "ガイド音声の前で、「Guide」ボタンで待つ",
                 "動作モード「Guide」ボタンで待つ"),
    detail::flag("GuideAndQ", false, "ガイド音声の後で、「Question」ボタンで待つ",
                 "動作モード「Question」ボタンで待つ"),
    detail::flag("NextAndQ", false, "ガイド音声がない場合、「Question」ボタンで待つ",
                 "動作モード ガイド音声がない場合「Question」ボタンで待つ"),
    detail::flag("QandA", true, "出題した後、「Answer」ボタンで待つ",
                 "動作モード「Answer」ボタンで待つ"),
    detail::flag("NotAndAgain", true, "Not の場合は、もう一度出題する",
                 "動作モード Not の場合はもう一度出題する"),
    detail::flag("OkAndNext", false, "OK / Not 入力後、「Next」ボタンで待つ",
                 "動作モード「Next」ボタンで待つ"),
    detail::flag("Qovlp", true, "重覆音", "ランダム出題 出題 重覆音"),
    detail::flag("Qstd", false, "通常音", "ランダム出題 出題 通常音"),
    detail::flag("Qrpt", false, "無音部", "ランダム出題 出題 無音部"),
    detail::flag("Qeng", false, "英語", "ランダム出題 出題 英語"),
    detail::flag("Qjpn", false, "日本語", "ランダム出題 出題 日本語"),
    detail::flag("Aovlp", false, "重覆音", "ランダム出題 回答 重覆音"),
    detail::flag("Astd", true, "通常音", "ランダム出題 回答 通常音"),
    detail::flag("Arpt", false, "無音部", "ランダム出題 回答 無音部"),
    detail::flag("Aeng", true, "英語", "ランダム出題 回答 英語"),
    detail::flag("Ajpn", false, "日本語", "ランダム出題 回答 日本語"),
    detail::flag("RandomSentence", true, "文", "ランダム出題 項目 文"),
    detail::flag("RandomClause", false, "節", "ランダム出題 項目 節"),
    detail::flag("RandomPhrase", false, "句", "ランダム出題 項目 句"),
    detail::flag("RandomCollocation", false, "連語", "ランダム出題 項目 連語"),
    detail::flag("RandomWord", false, "語", "ランダム出題 項目 語"),
    detail::flag("RandomInSentence", false, "文ごと", "ランダム出題 範囲（文ごと）"),
    detail::flag("RandomInAll", true, "全て", "ランダム出題 範囲（全て）"),
    {"OverlapMin", StoredKind::Percent, SettingGroup::Lesson, 20.0, "20.0", 0, 100, {},
     "ランダム出題 Overlapping% の下限"},
    {"OverlapMax", StoredKind::Percent, SettingGroup::Lesson, 80.0, "80.0", 0, 100, {},
     "ランダム出題 Overlapping% の上限"},
    // The recording settings. A store from before recording has none of them,
    // which is no damage, so the notice names them by their store names alone.
    {"RecordTakes", StoredKind::Flag, SettingGroup::Recording, 0, {}, 0, 0,
     "無音部で自分の声を録音する", {}},
    {"RecordInput", StoredKind::Text, SettingGroup::Recording, 0, "", 0, 0, "入力", {}},
    {"RecordKeep", StoredKind::Integer, SettingGroup::Recording, 5, {}, 1, 50,
     "要素ごとに残す数", {}},
    {"RecordCapMB", StoredKind::Integer, SettingGroup::Recording, 200, {}, 10, 100000,
     "録音全体の上限", {}},
    // How the drill shows things; a store from before has none, which is no
    // damage either.
    {"DrillNotes", StoredKind::Flag, SettingGroup::Display, 1, {}, 0, 0,
     "通常のドリルでも答えの後に注釈を表示する", {}},
    // A shadower lags the model: a take runs on this long (ms) past its end.
    {"RecordTailMs", StoredKind::Integer, SettingGroup::Recording, 1500, {}, 1500, 10000,
     "お手本の後も録音する時間", "お手本の後も録音する時間"},
    // Where the comparison window was left ("beside"/"under" and its frame).
    {"CompareWindowPlace", StoredKind::Text, SettingGroup::Recording, 0, "", 0, 0, {},
     "比較ウィンドウの位置"},
    // The element panel's loop: its rounds (0: until stopped), the pause
    // between them and each round's speed. A store from before has none.
    {"LoopRounds", StoredKind::Integer, SettingGroup::Loop, 3, {}, 0, 99, "繰り返す回数", {}},
    {"LoopPauseMs", StoredKind::Integer, SettingGroup::Loop, 1000, {}, 0, 10000,
     "回と回の間の休み", {}},
    {"LoopSpeeds", StoredKind::Text, SettingGroup::Loop, 0, "1.00", 0, 0, "各回の速さ", {}},
    // The session: the last lesson, its position and the usage days.
    {"LastDorFileName", StoredKind::Text, SettingGroup::Session, 0, "", 0, 0, {},
     "前回のレッスンファイル"},
    {"LastLessonLevel", StoredKind::Integer, SettingGroup::Session, 0, {}, 0, 0, {},
     "前回の構成"},
    {"LastLessonNo", StoredKind::Integer, SettingGroup::Session, 0, {}, 0, 0, {},
     "前回のレッスン番号"},
    {"LastLessonSentence", StoredKind::Integer, SettingGroup::Session, 0, {}, 0, 0, {},
     "前回の文"},
    {"Sk2LvSv", StoredKind::Text, SettingGroup::Session, 0, "M", 0, 0, {}, "レベル"},
    {"LastAccessDate", StoredKind::Date, SettingGroup::Session, 0, {}, 0, 0, {},
     "前回の利用日"},
    {"AccessCount", StoredKind::Integer, SettingGroup::Session, 0, {}, 0, 0, {}, "利用日数"},
    // The main window's size and place at the last close (Qt's geometry, base64).
    {"WindowPlace", StoredKind::Text, SettingGroup::Session, 0, "", 0, 0, {},
     "ウィンドウの大きさと位置"},
    // Where the news page and the home page are fetched from; only read. The
    // defaults lie in the reserved ".example" domain so that nothing is sent
    // anywhere until a real host is configured.
    {"NewsHost", StoredKind::Text, SettingGroup::Hosts, 0, "news.saruvok.example", 0, 0, {}, {}},
    {"HomeHost", StoredKind::Text, SettingGroup::Hosts, 0, "www.saruvok.example", 0, 0, {}, {}},
    // Drill values beside the 27: a store from before has none of them, which
    // is no damage. The random quiz's question as a dictation.
    {"Qdict", StoredKind::Flag, SettingGroup::Drill, 0, {}, 0, 0, "書き取り",
     "ランダム出題 出題 書き取り"},
    // The speeds the drill plays its question and its answer at, in
    // hundredths (50 to 150 in steps of 5): slower without a lower voice.
    {"QuestionSpeed", StoredKind::Integer, SettingGroup::Drill, 100, {}, 50, 150, "問題の速さ",
     "問題の速さ"},
    {"AnswerSpeed", StoredKind::Integer, SettingGroup::Drill, 100, {}, 50, 150, "答えの速さ",
     "答えの速さ"},
}};
// clang-format on

constexpr bool sameSettingName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

// The row of a store name (compared without case), or null.
constexpr const StoredSetting* findStoredSetting(std::string_view key) {
    for (const StoredSetting& s : kStoredSettings)
        if (sameSettingName(s.key, key)) return &s;
    return nullptr;
}

// The row of a name the code spells out; an unknown name does not compile
// where the row is read at compile time.
constexpr const StoredSetting& storedSetting(std::string_view key) {
    for (const StoredSetting& s : kStoredSettings)
        if (sameSettingName(s.key, key)) return s;
    throw std::out_of_range("no such stored setting");
}

// The rows of one group, in their stored order (the groups are contiguous).
constexpr std::span<const StoredSetting> storedGroup(SettingGroup group) {
    std::size_t first = 0;
    while (first < kStoredSettings.size() && kStoredSettings[first].group != group)
        ++first;
    std::size_t last = first;
    while (last < kStoredSettings.size() && kStoredSettings[last].group == group)
        ++last;
    return std::span<const StoredSetting>(kStoredSettings).subspan(first, last - first);
}

// Defaults by name, for initialisers: a misspelt name does not compile.
consteval bool defaultFlag(std::string_view key) {
    return storedSetting(key).value != 0;
}
consteval int defaultInteger(std::string_view key) {
    return static_cast<int>(storedSetting(key).value);
}

} // namespace svk

// How the structure block stores the element tree, level by level: the one
// description the block reader and the lesson-file writer both follow.
#pragma once
#include "model/Element.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>

namespace svk::format {

struct LevelRecord {
    int32_t type;
    const char* name;      // the record's name in error messages
    const char* countName; // the count before the records
    const char* loName;    // the stored child range (nullptr: words store St, Ed instead)
    const char* hiName;
    int texts;   // 1 (Ant) or 5 (Ant, Eng, Jpn, EngOpt, JpnOpt)
    bool angles; // sentences: AngMx, ClOvEd, PhOvEd after the range

    // Bytes of the record before its texts: range or times, angles, text sizes.
    size_t fixedBytes() const { return (loName ? 8 : 16) + (angles ? 24 : 0) + 4 * texts; }
};

// The levels in the order of the file: chapters first, words last. Every
// level but the words stores the range of the level just below it.
inline constexpr LevelRecord kLevelRecords[] = {
    {kTypeChapter, "chapter", "EChCt", "PrL", "PrH", 1, false},
    {kTypeParagraph, "paragraph", "EPrCt", "SnL", "SnH", 1, false},
    {kTypeSentence, "sentence", "ESnCt", "ClL", "ClH", 5, true},
    {kTypeClause, "clause", "EClCt", "PhL", "PhH", 5, false},
    {kTypePhrase, "phrase", "EPhCt", "CoL", "CoH", 5, false},
    {kTypeCollocation, "collocation", "ECoCt", "WdL", "WdH", 5, false},
    {kTypeWord, "word", "EWdCt", nullptr, nullptr, 5, false},
};

inline const char* const kTextNames[5] = {"Ant", "Eng", "Jpn", "EngOpt", "JpnOpt"};

// The texts of an element in the order of the file; a record stores the
// first `texts` of them.
inline std::array<std::string*, 5> textsOf(Element& e) {
    return {&e.Ant, &e.Eng, &e.Jpn, &e.EngOpt, &e.JpnOpt};
}
inline std::array<const std::string*, 5> textsOf(const Element& e) {
    return {&e.Ant, &e.Eng, &e.Jpn, &e.EngOpt, &e.JpnOpt};
}

// The record of the level that `type` names (words for anything else).
inline const LevelRecord& levelRecord(int32_t type) {
    for (const LevelRecord& r : kLevelRecords)
        if (r.type == type) return r;
    return kLevelRecords[std::size(kLevelRecords) - 1];
}

} // namespace svk::format

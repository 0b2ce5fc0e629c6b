// One element of the lesson's tree (a word up to a chapter) and the table of
// them by level. Every level has the same record: a span in the recording,
// the numbers of the enclosing elements, the ranges of the enclosed ones and
// five texts. The named accessors carry the lesson file's field names.
#pragma once
#include "model/SharedText.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// Element type codes shared by the model, the mixer, the runner and the panel.
enum ElementType : int32_t {
    kTypeNone = 0,
    kTypeFree = 1,
    kTypeWord = 2,
    kTypeCollocation = 3,
    kTypePhrase = 4,
    kTypeClause = 5,
    kTypeSentence = 6,
    kTypeParagraph = 7,
    kTypeChapter = 8,
    kTypeAnnounce = 40,
};

// The levels of the tree run from kTypeWord up to kTypeChapter; per-level
// arrays are indexed by the type code itself.
constexpr int32_t kLowestLevel = kTypeWord;
constexpr int32_t kHighestLevel = kTypeChapter;
constexpr size_t kLevelSlots = kHighestLevel + 1;

inline bool isLevel(int64_t type) {
    return type >= kLowestLevel && type <= kHighestLevel;
}

struct Element {
    using PerLevel = std::array<int32_t, kLevelSlots>;

    // Seconds in the recording: stored for words, from the first and last
    // word for the levels above (chapters and paragraphs keep 0).
    double St = 0.0, Ed = 0.0;
    PerLevel up{};       // number of the enclosing element of each higher level
    PerLevel lo{}, hi{}; // inclusive range of the enclosed elements of each lower level
    std::string Ant, Eng, Jpn, EngOpt, JpnOpt;
    // Sentences only: the spread of the stereo directions (degrees) and the
    // clause and phrase overlap percentages at full overlap (stored), and the
    // explanation from the explanation file (shared, not copied).
    double AngMx = 0.0, ClOvEd = 0.0, PhOvEd = 0.0;
    svk::SharedText Cmt;

    bool operator==(const Element&) const = default;

    // The lesson file's names for the enclosing elements ...
    int32_t& ChNo() { return up[kTypeChapter]; }
    int32_t& PrNo() { return up[kTypeParagraph]; }
    int32_t& SnNo() { return up[kTypeSentence]; }
    int32_t& ClNo() { return up[kTypeClause]; }
    int32_t& PhNo() { return up[kTypePhrase]; }
    int32_t& CoNo() { return up[kTypeCollocation]; }
    int32_t ChNo() const { return up[kTypeChapter]; }
    int32_t PrNo() const { return up[kTypeParagraph]; }
    int32_t SnNo() const { return up[kTypeSentence]; }
    int32_t ClNo() const { return up[kTypeClause]; }
    int32_t PhNo() const { return up[kTypePhrase]; }
    int32_t CoNo() const { return up[kTypeCollocation]; }

    // ... and for the ranges of the enclosed ones.
    int32_t& PrL() { return lo[kTypeParagraph]; }
    int32_t& PrH() { return hi[kTypeParagraph]; }
    int32_t& SnL() { return lo[kTypeSentence]; }
    int32_t& SnH() { return hi[kTypeSentence]; }
    int32_t& ClL() { return lo[kTypeClause]; }
    int32_t& ClH() { return hi[kTypeClause]; }
    int32_t& PhL() { return lo[kTypePhrase]; }
    int32_t& PhH() { return hi[kTypePhrase]; }
    int32_t& CoL() { return lo[kTypeCollocation]; }
    int32_t& CoH() { return hi[kTypeCollocation]; }
    int32_t& WdL() { return lo[kTypeWord]; }
    int32_t& WdH() { return hi[kTypeWord]; }
    int32_t PrL() const { return lo[kTypeParagraph]; }
    int32_t PrH() const { return hi[kTypeParagraph]; }
    int32_t SnL() const { return lo[kTypeSentence]; }
    int32_t SnH() const { return hi[kTypeSentence]; }
    int32_t ClL() const { return lo[kTypeClause]; }
    int32_t ClH() const { return hi[kTypeClause]; }
    int32_t PhL() const { return lo[kTypePhrase]; }
    int32_t PhH() const { return hi[kTypePhrase]; }
    int32_t CoL() const { return lo[kTypeCollocation]; }
    int32_t CoH() const { return hi[kTypeCollocation]; }
    int32_t WdL() const { return lo[kTypeWord]; }
    int32_t WdH() const { return hi[kTypeWord]; }
};

using ElementRows = std::vector<Element>;

// The elements of every level, indexed by type code (the slots below
// kLowestLevel stay empty).
using ElementTable = std::array<ElementRows, kLevelSlots>;

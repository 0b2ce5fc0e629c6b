// The overlap mixer's layout of one element: where every clause, phrase,
// collocation and word starts when the pauses are dropped (0 % overlap) and
// when they are stacked (100 %), and each phrase's direction. The mixer works
// it out afresh on every call; the model holds none of it.
#pragma once
#include "model/LessonModel.h"

#include <cstdint>
#include <vector>

namespace svk::mix {

// Seconds; the "...Sn" values count from the start of the sentence, the
// "...Cl" values from the start of the clause.
struct SentenceLayout {
    double ClMxStSn = 0.0, ClMxVcSn = 0.0; // running start and end of the stacked clauses
};
struct ClauseLayout {
    double PhMxStCl = 0.0, PhMxVcCl = 0.0; // running start and end of the stacked phrases
    double Wvc100Sn = 0.0;                 // length with its phrases fully overlapped
    double STc0p0Sn = 0.0;                 // start, nothing overlapped
    double Stc0p100Sn = 0.0;               // start, phrases overlapped, clauses not
    double STc100p100Sn = 0.0;             // start, both overlapped
};
struct PhraseLayout {
    double WvcCl = 0.0;    // length without pauses
    double STp0Cl = 0.0;   // start, not overlapped
    double STp100Cl = 0.0; // start, overlapped
    double Ang100 = 0.0;   // direction at full overlap, degrees
};

// Indexed like the model's tables; entries the element does not reach stay 0.
struct MixLayout {
    std::vector<SentenceLayout> sn;
    std::vector<ClauseLayout> cl;
    std::vector<PhraseLayout> ph;
    std::vector<double> coStPh; // a collocation's start within its phrase
    std::vector<double> wdStCo; // a word's start within its collocation
};

// The layout MixCount and MixSet would use for element tp/no in overlap mode
// (empty tables when the element has none).
MixLayout overlapLayout(const TDorBase& m, int32_t tp, int32_t no);

} // namespace svk::mix

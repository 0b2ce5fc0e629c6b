// What a comparison of a learner's take with the model starts from: both
// sounds as mono 16-bit samples at the lesson's rate, each with its time 0 at
// the element's (or the turn's) start, and the model's words with their times
// on that same axis. The recorder fills it; the comparison window reads it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace svk::takes {

struct ModelWord {
    std::string text;  // as the lesson writes it (UTF-8)
    double start = 0;  // seconds from the model's first sample
    double end = 0;
};

// Which kind of element a take is of; the window names it in the learner's
// words. None: the take is of no element; Other: of a kind not named here.
enum class ElementKind { None, Sentence, Clause, Phrase, Collocation, Word, Other };

struct CompareInput {
    int rate = 0;                // samples per second of both sounds
    std::vector<int16_t> model;  // the element as played, mixed to mono
    std::vector<int16_t> take;   // the learner's take, time 0 = the turn's start
    std::vector<ModelWord> words;
    ElementKind element = ElementKind::None; // with elementNo, the window's title
    int32_t elementNo = 0;                   // the element's number in its table, from 0
    int32_t elementType = 0;                 // the element's type code, as the takes store keys it
    int64_t recordedAtMs = 0;                // the kept take's time (names its file); 0: not kept
};

} // namespace svk::takes

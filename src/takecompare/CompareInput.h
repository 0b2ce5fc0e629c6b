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

struct CompareInput {
    int rate = 0;                // samples per second of both sounds
    std::vector<int16_t> model;  // the element as played, mixed to mono
    std::vector<int16_t> take;   // the learner's take, time 0 = the turn's start
    std::vector<ModelWord> words;
    std::string elementLabel;    // shown as the window's title (UTF-8), e.g. "文 3"
};

} // namespace svk::takes

// Aligning one sentence again inside a lesson's recording, for the lesson
// editor: its text is marked into clauses and phrases as a plain
// transcript's sentence is, its words are found in a stretch of the
// recording (the lesson's own samples, any rate), and the answer is either
// every word's time or the words the sound does not match there. The
// module saruvok-align runs it (SvkAlignApi::alignSentence).
#pragma once
#include "align/AlignJob.h"

#include <cstdint>
#include <string>
#include <vector>

namespace svk::align {

struct SentenceSpanRequest {
    const int16_t* samples = nullptr; // interleaved 16-bit PCM, not owned
    int channels = 1;
    int64_t frames = 0;
    uint32_t rate = 0;
    double start = 0, end = 0; // the stretch searched, seconds
    std::string text;          // the sentence's English, UTF-8
};

enum class SentenceSpanFailure {
    None,
    Cancelled,
    NoWords,         // the text holds no word
    BadAudio,        // no samples, or the stretch lies outside them
    NoPronunciation, // a word nothing can pronounce
    NotFound,        // the words were not found in the stretch
    DoesNotMatch,    // found, but the sound is not these words (wrongWords names them)
    Internal,
};

// One word of the proposal, as written (punctuation kept), with where it is.
struct ProposedWord {
    std::string text;
    double start = 0, end = 0; // seconds in the recording
    bool clauseStart = false;  // the first word of a clause (and so of a phrase)
    bool phraseStart = false;
};

struct SentenceSpanResult {
    SentenceSpanFailure failure = SentenceSpanFailure::Internal;
    std::vector<ProposedWord> words;     // when failure is None
    std::vector<std::string> wrongWords; // as written, for DoesNotMatch
    std::string error;                   // English
};

// The text's words, marked as a transcript's sentence is, without times.
std::vector<ProposedWord> proposedWords(const std::string& text);

// Never throws. `control` reports the progress; another thread may cancel it.
void alignSentenceSpan(const SentenceSpanRequest& request, JobControl& control,
                       SentenceSpanResult& result);

} // namespace svk::align

// One sentence aligned in a stretch of a lesson's recording.
#include "align/SentenceAlign.h"

#include "align/Aligner.h"
#include "align/Pronouncer.h"
#include "align/TextNormalizer.h"
#include "align/TranscriptScript.h"
#include "builder/LessonScript.h"

#include <samplerate.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <sstream>

namespace svk::align {

namespace {
// Searched beyond the sentence's own ends, so a word cut early or late is
// still found whole.
constexpr double kMarginSeconds = 0.3;

// A token counts as a word when std::isalnum finds a letter or digit in it. A token of punctuation
// alone, such as "--", has none.
bool hasWordCharacter(const std::string& token) {
    return std::any_of(token.begin(), token.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
}

// The stretch as mono at the aligner's rate.
std::vector<int16_t> stretchAtAlignRate(const SentenceSpanRequest& r, int64_t first, int64_t end) {
    // Each frame's channels are summed and divided by 32768 times the channel count, which
    // averages them and scales 16-bit values into [-1, 1). For example, stereo samples 16384 and 0
    // give 16384 / 65536 = 0.25.
    const int64_t n = end - first;
    std::vector<float> mono(static_cast<size_t>(n));
    for (int64_t f = 0; f < n; ++f) {
        float sum = 0;
        for (int c = 0; c < r.channels; ++c)
            sum += r.samples[(first + f) * r.channels + c];
        mono[size_t(f)] = sum / (32768.0f * float(r.channels));
    }
    const double ratio = double(kAlignRate) / r.rate;
    // The n input frames become about n times the ratio. The 16 extra frames leave room for the
    // converter's rounding.
    std::vector<float> out(size_t(double(n) * ratio) + 16);
    SRC_DATA data{};
    data.data_in = mono.data();
    data.input_frames = long(n);
    data.data_out = out.data();
    data.output_frames = long(out.size());
    data.src_ratio = ratio;
    if (const int e = src_simple(&data, SRC_SINC_FASTEST, 1))
        throw AlignError(std::string("the rate conversion failed: ") + src_strerror(e));
    // Only the frames the converter actually produced are kept. The clamp keeps overshoot from
    // sinc conversion inside the int16 range.
    std::vector<int16_t> audio(size_t(data.output_frames_gen));
    for (size_t i = 0; i < audio.size(); ++i)
        audio[i] = int16_t(std::clamp(out[i] * 32768.0f, -32768.0f, 32767.0f));
    return audio;
}

// Carries a refusal's failure code and English reason out of alignSentenceSpan's body. It is
// caught there apart from other exceptions, and never reaches the caller.
struct Refused {
    SentenceSpanFailure failure;
    std::string why;
};
} // namespace

// Splits the marked sentence into words, with "/" starting a clause and "|" starting a phrase. A
// clause start also counts as a phrase start, and so does the first word. For example, "a / b | c"
// gives a (clause, phrase), b (clause, phrase) and c (phrase only).
std::vector<ProposedWord> proposedWords(const std::string& text) {
    std::vector<ProposedWord> words;
    std::istringstream marked(svk::build::markSentence(svk::build::transcriptSentence(text)));
    std::string token;
    bool clause = true, phrase = true;
    while (marked >> token) {
        if (token == "/") {
            clause = phrase = true;
        } else if (token == "|") {
            phrase = true;
        } else if (!hasWordCharacter(token)) {
            // Punctuation standing alone ("--") goes with the word before it.
            if (!words.empty()) words.back().text += " " + token;
        } else {
            // Start and end stay zero until alignSentenceSpan fills them in.
            words.push_back({token, 0, 0, clause, phrase || clause});
            clause = phrase = false;
        }
    }
    return words;
}

void alignSentenceSpan(const SentenceSpanRequest& r, JobControl& control,
                       SentenceSpanResult& result) {
    // Cleared first, so nothing from an earlier call stays in the result.
    result = {};
    try {
        control.start();
        // Progress is split into stages: reading takes 0 to 0.05, pronunciations 0.05 to 0.3, and
        // aligning 0.3 to 1.0.
        control.stage(JobStage::ReadingRecording, 0.0, 0.05);
        result.words = proposedWords(r.text);
        if (result.words.empty())
            throw Refused{SentenceSpanFailure::NoWords, "the text holds no word"};
        if (!r.samples || r.channels < 1 || r.rate < 1000 || r.frames <= 0 || !(r.end > r.start))
            throw Refused{SentenceSpanFailure::BadAudio, "there is no recording to align against"};
        // The margin widens the stretch on both sides. For example, start 12.4 s and end 15.1 s at
        // 44100 Hz give frames 533610 to 679140, clamped to the recording.
        const double offset = std::max(0.0, r.start - kMarginSeconds);
        const int64_t first = std::clamp<int64_t>(int64_t(offset * r.rate), 0, r.frames);
        const int64_t end =
            std::clamp<int64_t>(int64_t((r.end + kMarginSeconds) * r.rate), first, r.frames);
        // At least a twentieth of a second is needed, which is 2205 frames at 44100 Hz.
        if (end - first < r.rate / 20)
            throw Refused{SentenceSpanFailure::BadAudio,
                          "the stretch lies outside the recording or is too short"};
        const std::vector<int16_t> audio = stretchAtAlignRate(r, first, end);
        // The aligner's times are relative to the stretch. This offset turns them back into times
        // on the whole recording.
        const double from = double(first) / r.rate;

        control.check();
        control.stage(JobStage::LookingUpPronunciations, 0.05, 0.3);
        AlignSentence sentence;
        std::set<std::string> needed;
        for (const ProposedWord& w : result.words) {
            auto forms = spokenForms(w.text);
            // When there is no spoken form, the folded bare word stands as the only one, so every
            // token has at least one form.
            if (forms.empty()) forms.push_back({asciiFold(svk::build::bareWord(w.text))});
            for (const auto& form : forms)
                needed.insert(form.begin(), form.end());
            // Tokens stay in the same order as result.words. Later, aligned token i gives the
            // times of word i.
            sentence.tokens.push_back({std::move(forms)});
        }
        Lexicon lex = lookUpWords(needed, defaultDictionaryPath());
        // A form is kept when the dictionary knows all its words; a token
        // with no such form keeps its first, its unknown words guessed.
        std::vector<std::string> unknown;
        for (AlignToken& t : sentence.tokens) {
            std::vector<SpokenForm> known;
            for (const auto& form : t.forms)
                if (std::all_of(form.begin(), form.end(),
                                [&](const auto& w) { return lex.has(w); }))
                    known.push_back(form);
            if (known.empty()) {
                known.push_back(t.forms.front());
                for (const auto& w : t.forms.front())
                    if (!lex.has(w)) unknown.push_back(w);
            }
            t.forms = std::move(known);
        }
        if (!unknown.empty()) {
            // The callback lets guessing stop on cancellation. The check that follows then throws
            // JobCancelled.
            const auto guessed = guessPronunciations(unknown, [&] { return control.cancelled(); });
            control.check();
            for (const auto& w : unknown) {
                const auto it = guessed.find(w);
                // One word that cannot be guessed refuses the whole sentence.
                if (it == guessed.end())
                    throw Refused{SentenceSpanFailure::NoPronunciation,
                                  "no pronunciation could be found for \"" + w + "\""};
                lex.entries[w].push_back(it->second);
            }
        }

        control.check();
        control.stage(JobStage::AligningWords, 0.3, 1.0);
        Aligner aligner(lex);
        const auto aligned = aligner.align(audio, {sentence}, [&](double f) { control.report(f); });
        const SentenceAlignment& a = aligned.at(0);
        if (!a.found)
            throw Refused{SentenceSpanFailure::NotFound,
                          "the words were not found in the recording there"};
        // The unmatched tokens are named in the message and listed in wrongWords. The index is
        // bounded by both lists' sizes.
        if (!a.matched) {
            std::string named;
            for (size_t i = 0; i < a.tokens.size() && i < result.words.size(); ++i)
                if (!a.tokens[i].matched) {
                    result.wrongWords.push_back(result.words[i].text);
                    named += (named.empty() ? "\"" : ", \"") + result.words[i].text + "\"";
                }
            throw Refused{SentenceSpanFailure::DoesNotMatch,
                          named.empty() ? "the audio does not match the text"
                                        : "the audio does not match the words " + named};
        }
        for (size_t i = 0; i < result.words.size(); ++i) {
            result.words[i].start = from + a.tokens[i].start;
            result.words[i].end = from + a.tokens[i].end;
        }
        control.finish();
        result.failure = SentenceSpanFailure::None;
        return;
    } catch (const Refused& refused) {
        result.failure = refused.failure;
        result.error = refused.why;
    } catch (const JobCancelled&) {
        result.failure = SentenceSpanFailure::Cancelled;
        result.error = "cancelled";
    } catch (const PronounceError& e) {
        result.failure = SentenceSpanFailure::NoPronunciation;
        result.error = e.what();
    } catch (const std::exception& e) {
        result.failure = SentenceSpanFailure::Internal;
        result.error = e.what();
    }
    // wrongWords is kept only for a mismatch. The words are cleared on every failure, so a caller
    // never sees times from a failed attempt.
    if (result.failure != SentenceSpanFailure::DoesNotMatch) result.wrongWords.clear();
    result.words.clear();
    // finish() also runs on failure or cancellation, so the control does not stay in a running
    // stage.
    control.finish();
}

} // namespace svk::align

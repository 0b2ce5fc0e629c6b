// A one-sentence lesson over real speech for the stretch tests and bench:
// festival's HTS voice says the sentence, its word times make the words,
// and the sentence is two clauses, so its overlapped mix holds voices that
// overlap. Stereo 16-bit at 44 100 Hz, as recorded lessons are.
#pragma once

#include "../mixer/MixFixture.h"
#include "builder/Speech.h"

#include <memory>
#include <string>

namespace svk::test {

inline constexpr uint32_t kSpeechRate = 44100;

// Throws svk::build::SpeechError when festival cannot speak.
inline std::unique_ptr<LessonFixture> speechLesson() {
    const std::string text = "The morning train was crowded with students and office workers.";
    const auto spoken = svk::build::synthesize({text}, kSpeechRate).at(0);
    const double lead = 0.2;
    auto f = std::make_unique<LessonFixture>(kSpeechRate);
    f->sentence();
    // "The morning train was crowded" | "with students and office workers"
    for (size_t i = 0; i < spoken.tokens.size(); ++i) {
        if (i == 0 || i == 5) {
            f->clause();
            f->phrase();
        }
        f->collocation();
        f->word(lead + spoken.tokens[i].start, lead + spoken.tokens[i].end, true);
    }
    const auto leadFrames = static_cast<int64_t>(lead * kSpeechRate);
    const auto frames = leadFrames + static_cast<int64_t>(spoken.samples.size()) + kSpeechRate / 5;
    f->makeSource(frames, [&](int64_t i, int) -> int16_t {
        const int64_t k = i - leadFrames;
        return k >= 0 && k < int64_t(spoken.samples.size()) ? spoken.samples[size_t(k)] : 0;
    });
    return f;
}

} // namespace svk::test

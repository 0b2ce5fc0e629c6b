// Fuzzes the subtitle path from a file's bytes: decoding the encoding,
// parsing whichever format it is, cleaning every cue, joining the cues into
// sentences and matching cues to them by time; and the Japanese transcript's
// lines against a sentence count the input's first byte gives.
#include "align/JapaneseText.h"
#include "align/Subtitles.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    try {
        const std::vector<svk::align::Cue> cues =
            svk::align::parseSubtitles(svk::align::subtitleTextToUtf8(bytes));
        const std::vector<svk::align::TimedSentence> sentences =
            svk::align::sentencesFromCues(cues);
        (void)svk::align::japaneseByTime(sentences, cues);
    } catch (const svk::align::SubtitleError&) {
    }
    (void)svk::align::cleanCueText(bytes);
    try {
        (void)svk::align::japaneseByLines(bytes, size ? data[0] % 8 : 0);
    } catch (const svk::align::JapaneseError&) {
    } catch (const svk::align::SubtitleError&) {
    }
    return 0;
}

// What a take said when it is not the model's words: PocketSphinx decoding
// freely with the general English language model and dictionary of the
// speech model the aligner uses (pocketsphinx-en-us), so the learner can see
// which sentence was heard. Loading them takes a second or two and some
// fifty megabytes, so it happens at the first take of other words, not at
// the module's warm-up. Pure C++: no Qt.
#pragma once

#include <memory>
#include <span>
#include <string>

namespace svk::takes {

class FreeDecoder {
public:
    // modelDir: where en-us/, en-us.lm.bin and cmudict-en-us.dict lie;
    // empty: the Debian package's folder.
    explicit FreeDecoder(std::string modelDir = {});
    ~FreeDecoder();
    FreeDecoder(const FreeDecoder&) = delete;
    FreeDecoder& operator=(const FreeDecoder&) = delete;

    // x: mono at 16 kHz (-1..1). The words heard, lower case, one space
    // between them, noises and silences left out; empty when none. Loads
    // the recognizer on the first call. Throws std::runtime_error.
    std::string decode(std::span<const float> x);

private:
    struct Impl;
    std::string modelDir_;
    std::unique_ptr<Impl> d_;
};

} // namespace svk::takes

// Speech synthesis for the lesson builder: festival with the HTS voice
// cmu_us_slt_arctic_hts, run as a child process. Every word's start and end
// come from the synthesizer's own segment times.
#pragma once
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace svk::build {

class SpeechError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One spoken text and the times of its whitespace-separated tokens.
struct SpokenText {
    std::vector<int16_t> samples; // mono, at the requested rate
    struct Token {
        std::string name;          // as the synthesizer saw it, punctuation removed
        double start = 0, end = 0; // seconds: start of its first sound, end of its last
    };
    std::vector<Token> tokens;
};

// Synthesizes every text (plain ASCII English) in one run of the synthesizer.
// Throws SpeechError when the synthesizer is missing or fails.
// `voice` names a festival voice (voice_NAME must exist).
std::vector<SpokenText> synthesize(const std::vector<std::string>& texts, int sampleRate,
                                   const std::string& voice = "cmu_us_slt_arctic_hts");

// Removes the temporary folders ("svk-build-<pid>-XXXXXX", ours, real
// folders) in `tmp` whose build has ended without removing them (a killed
// build); returns how many. Every build calls it before making its own.
int removeStaleBuildFolders(const std::filesystem::path& tmp);

// Escapes a text for a double-quoted string of festival's Scheme.
std::string schemeString(const std::string& text);

} // namespace svk::build

// The real-speech check set: human recordings that Debian packages ship,
// with their true texts, and the cases the aligner's match decision is
// judged on (the right text, unrelated texts, half-right texts and texts
// with one word changed). Shared by the tests and the aligner's benchmark.
#pragma once
#include "align/Aligner.h"
#include "align/AudioSource.h"
#include "align/Pronouncer.h"

#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace svk::align::realvoices {

// alsa-utils' channel names, each said once by a man's voice at 48 kHz.
inline const char* const kAlsaDir = "/usr/share/sounds/alsa";
struct Recording {
    const char* file;
    const char* text; // what is said
};
inline const Recording kRecordings[] = {
    {"Front_Left.wav", "front left"},     {"Front_Right.wav", "front right"},
    {"Front_Center.wav", "front center"}, {"Rear_Left.wav", "rear left"},
    {"Rear_Right.wav", "rear right"},     {"Rear_Center.wav", "rear center"},
    {"Side_Left.wav", "side left"},       {"Side_Right.wav", "side right"},
};

enum class Kind { Right, Unrelated, HalfRight, OneWord };
inline const char* kindName(Kind k) {
    switch (k) {
    case Kind::Right:
        return "right";
    case Kind::Unrelated:
        return "unrelated";
    case Kind::HalfRight:
        return "half-right";
    case Kind::OneWord:
        return "one word changed";
    }
    return "";
}

struct Case {
    std::string file, text;
    Kind kind;
    int wrongWord = -1; // for OneWord: the index of the changed word
};

inline std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> w;
    std::istringstream in(text);
    for (std::string s; in >> s;)
        w.push_back(s);
    return w;
}

// Every recording with its own text; with the other channel names that
// share no word with it (unrelated) and share one (one word changed); with
// common short sentences (unrelated); with its text and words that are not
// said after it (half-right). The noise recording with short texts.
inline std::vector<Case> cases() {
    const char* const unrelated[] = {"please close the window", "good morning",
                                     "thank you very much"};
    std::vector<Case> out;
    for (const auto& r : kRecordings) {
        const auto mine = words(r.text);
        out.push_back({r.file, r.text, Kind::Right});
        for (const auto& o : kRecordings) {
            const auto other = words(o.text);
            if (other == mine) continue;
            if (other[0] != mine[0] && other[1] != mine[1])
                out.push_back({r.file, o.text, Kind::Unrelated});
            else
                out.push_back({r.file, o.text, Kind::OneWord, other[0] != mine[0] ? 0 : 1});
        }
        for (const char* u : unrelated)
            out.push_back({r.file, u, Kind::Unrelated});
        out.push_back({r.file, std::string(r.text) + " speaker is working", Kind::HalfRight});
        out.push_back({r.file, std::string("the ") + r.text + " door is open", Kind::HalfRight});
    }
    for (const char* u : {"front left", "good morning", "please close the window"})
        out.push_back({"Noise.wav", u, Kind::Unrelated});
    return out;
}

inline bool available() {
    return std::filesystem::exists(std::filesystem::path(kAlsaDir) / "Front_Left.wav") &&
           std::filesystem::exists(std::filesystem::path(kAlsaDir) / "Noise.wav");
}

// One aligner for every word of the cases; each case is one sentence.
class Judge {
public:
    explicit Judge(const std::vector<Case>& all, AlignOptions options = {}) {
        std::set<std::string> vocabulary;
        for (const auto& c : all)
            for (const auto& w : words(c.text))
                vocabulary.insert(w);
        lexicon_ = lookUpWords(vocabulary, defaultDictionaryPath());
        aligner_ = std::make_unique<Aligner>(lexicon_, options);
    }
    SentenceAlignment judge(const Case& c) {
        const auto audio =
            readMono((std::filesystem::path(kAlsaDir) / c.file).string(), kAlignRate);
        AlignSentence s;
        for (const auto& w : words(c.text))
            s.tokens.push_back({{SpokenForm{w}}});
        return aligner_->align(audio, {s}).front();
    }

private:
    Lexicon lexicon_;
    std::unique_ptr<Aligner> aligner_;
};

} // namespace svk::align::realvoices

// The real-speech check set: human recordings that Debian packages ship,
// with their true texts, and the cases the aligner's match decision is
// judged on (the right text, unrelated texts, half-right texts and texts
// with one word changed). Shared by the tests and the aligner's benchmark.
#pragma once
#include "align/Aligner.h"
#include "align/AudioSource.h"
#include "align/Pronouncer.h"

#include <cstdint>
#include <filesystem>
#include <iterator>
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

// KTuberling's English object names, each said alone by another speaker
// (44.1 kHz stereo Ogg Vorbis, about 0.4 s of word in 0.6 to 1.4 s). Only
// the names a free recognizer with a large vocabulary heard as written are
// kept (it heard "palm tree" as two words, "moustache" as "mustache").
inline const char* const kTuberlingDir = "/usr/share/ktuberling/sounds/en";
inline const Recording kNames[] = {
    {"egypt_donkey.ogg", "donkey"},      {"egypt_bridge.ogg", "bridge"},
    {"moon_satellite.ogg", "satellite"}, {"pizzeria_bacon.ogg", "bacon"},
    {"egypt_oasis.ogg", "oasis"},        {"flower.ogg", "flower"},
    {"pizzeria_onion.ogg", "onion"},     {"egypt_column.ogg", "column"},
    {"moon_rocket.ogg", "rocket"},       {"spectacles.ogg", "spectacles"},
    {"pizzeria_tomato.ogg", "tomato"},   {"egypt_woman.ogg", "woman"},
    {"moon_planet.ogg", "planet"},       {"pizzeria_pineapple.ogg", "pineapple"},
    {"sunglasses.ogg", "sunglasses"},    {"egypt_well.ogg", "well"},
    {"moon_alien.ogg", "alien"},         {"pizzeria_broccolli.ogg", "broccoli"},
    {"tv_bicycle.ogg", "bicycle"},       {"pizzeria_pepperoni.ogg", "pepperoni"},
    {"moustache.ogg", "mustache"},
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
    std::string file, text; // file: the name shown; a "+" joins recordings said one after the other
    Kind kind;
    int wrongWord = -1; // for OneWord: the index of the changed word
    std::vector<std::string> paths; // the recordings, played one after the other
};

inline std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> w;
    std::istringstream in(text);
    for (std::string s; in >> s;)
        w.push_back(s);
    return w;
}

inline std::string alsaPath(const std::string& file) {
    return (std::filesystem::path(kAlsaDir) / file).string();
}

// Every channel name with its own text; with the other channel names that
// share no word with it (unrelated) and share one (one word changed); with
// common short sentences (unrelated); with its text and words that are not
// said after it (half-right). The noise recording with short texts.
inline std::vector<Case> alsaCases() {
    const char* const unrelated[] = {"please close the window", "good morning",
                                     "thank you very much"};
    std::vector<Case> out;
    auto add = [&](const std::string& file, std::string text, Kind kind, int wrongWord = -1) {
        out.push_back({file, std::move(text), kind, wrongWord, {alsaPath(file)}});
    };
    for (const auto& r : kRecordings) {
        const auto mine = words(r.text);
        add(r.file, r.text, Kind::Right);
        for (const auto& o : kRecordings) {
            const auto other = words(o.text);
            if (other == mine) continue;
            if (other[0] != mine[0] && other[1] != mine[1])
                add(r.file, o.text, Kind::Unrelated);
            else
                add(r.file, o.text, Kind::OneWord, other[0] != mine[0] ? 0 : 1);
        }
        for (const char* u : unrelated)
            add(r.file, u, Kind::Unrelated);
        add(r.file, std::string(r.text) + " speaker is working", Kind::HalfRight);
        add(r.file, std::string("the ") + r.text + " door is open", Kind::HalfRight);
    }
    for (const char* u : {"front left", "good morning", "please close the window"})
        add("Noise.wav", u, Kind::Unrelated);
    return out;
}

// Two object names said one after the other (the two recordings joined,
// each with its own pauses): the pair's text; each word changed for a name
// further down the list; two other names and a common sentence
// (unrelated); the pair with words not said after it (half-right).
inline std::vector<Case> nameCases() {
    std::vector<Case> out;
    const size_t n = std::size(kNames);
    for (size_t i = 0; i < n; ++i) {
        const Recording &a = kNames[i], &b = kNames[(i + 1) % n];
        const std::string file = std::string(a.file) + "+" + b.file, A = a.text, B = b.text;
        const std::vector<std::string> paths = {
            (std::filesystem::path(kTuberlingDir) / a.file).string(),
            (std::filesystem::path(kTuberlingDir) / b.file).string()};
        auto add = [&](std::string text, Kind kind, int wrongWord = -1) {
            out.push_back({file, std::move(text), kind, wrongWord, paths});
        };
        add(A + " " + B, Kind::Right);
        add(std::string(kNames[(i + 3) % n].text) + " " + B, Kind::OneWord, 0);
        add(A + " " + kNames[(i + 4) % n].text, Kind::OneWord, 1);
        add(std::string(kNames[(i + 6) % n].text) + " " + kNames[(i + 8) % n].text,
            Kind::Unrelated);
        add(i % 2 ? "good morning" : "thank you very much", Kind::Unrelated);
        add(A + " " + B + " are on the table", Kind::HalfRight);
    }
    return out;
}

inline std::vector<Case> cases() {
    std::vector<Case> all = alsaCases();
    for (auto& c : nameCases())
        all.push_back(std::move(c));
    return all;
}

inline bool available() {
    return std::filesystem::exists(alsaPath("Front_Left.wav")) &&
           std::filesystem::exists(alsaPath("Noise.wav")) &&
           std::filesystem::exists(std::filesystem::path(kTuberlingDir) / kNames[0].file);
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
        std::vector<int16_t> audio;
        for (const auto& p : c.paths) {
            const auto part = readMono(p, kAlignRate);
            audio.insert(audio.end(), part.begin(), part.end());
        }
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

// bench_align: how well lessons from recordings cut their words.
//
// The labelled set is made here, reproducibly, and cached in the build
// folder: a passage of English spoken by three festival voices (the HTS voice
// cmu_us_slt_arctic_hts and the diphone voices kal and ked), each word's
// start and end taken from the synthesizer's own segment times; then copies
// of each with white noise at 20 dB SNR, with the tempo changed to 0.85x and
// 1.15x (sox tempo; the times scaled alike), and resampled to 8 kHz.
// Every copy goes through the same job as "svk-build --recording
// --transcript", and the job's word times are compared with the truth.
//
// Speed, growth and memory come from the svk-build program itself on a
// 5-minute and a 30-minute recording (the clean passage repeated), run as a
// child process: CPU seconds (one core) and peak resident memory.
#include "NoiseMix.h"
#include "RealVoices.h"
#include "align/RecordingLesson.h"
#include "align/TextNormalizer.h"
#include "builder/Speech.h"

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <numbers>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The passage every synthesized recording speaks. A sentence's index here is what Piece::text,
// Composite::text and the cue file refer to, and transcript() writes it one sentence per line, so
// the order of these 32 sentences fixes the sentence numbers that the job reports back.
const char* kPassage[] = {
    "The morning train was crowded with students and office workers.",
    "She found a seat near the window and opened her book.",
    "Outside, the fields were still covered with a thin layer of frost.",
    "A small boy across the aisle was counting the passing stations.",
    "His mother smiled and handed him an apple from her bag.",
    "When the train stopped at the river, a musician got on with his guitar.",
    "He played a quiet song that nobody in the carriage seemed to know.",
    "Some passengers looked up from their phones and listened carefully.",
    "The conductor walked slowly through the train checking every ticket.",
    "Near the city the sky turned grey and it began to rain.",
    "People reached for their umbrellas and buttoned their coats.",
    "The woman closed her book and looked at the wet streets below.",
    "She remembered the first time she had travelled to the capital alone.",
    "Everything had seemed so large and noisy and exciting then.",
    "Now the journey felt as familiar as her own kitchen.",
    "At the central station the doors opened with a loud sigh.",
    "Hundreds of travellers poured onto the platform at once.",
    "The musician packed his guitar and disappeared into the crowd.",
    "The boy waved goodbye to the driver through the glass.",
    "Outside the station a line of taxis waited in the rain.",
    "She decided to walk to the office instead of taking a taxi.",
    "The streets smelled of coffee and fresh bread from the bakeries.",
    "A delivery van blocked the corner while the driver unloaded boxes.",
    "Two police officers were giving directions to a lost tourist.",
    "Her office was on the seventh floor of an old brick building.",
    "The lift was broken again, so she climbed the stairs.",
    "Her colleagues were already discussing the plans for the new library.",
    "The architect had promised to send the final drawings by noon.",
    "Everyone agreed that the project would change the neighbourhood.",
    "In the afternoon the rain stopped and the sun came out.",
    "She opened the window and heard children playing in the park.",
    "It was going to be a long but pleasant day after all.",
};

// One word's edges in seconds from the start of its recording, used both for the truth and for
// copies shifted into other recordings.
struct Word {
    double start = 0, end = 0;
};
// A recording on disk with its truth. The name is "<voice>-<kind>", and variant() and noisy()
// strip the six characters of "-clean" from a clean name to get the voice back, so clean names
// must keep that suffix.
struct Labelled {
    std::string name;
    fs::path wav;
    // For the labelled set this holds one inner vector per kPassage line, in order, with one Word
    // per token the synthesizer timed.
    std::vector<std::vector<Word>> truth; // per sentence
};

// Writes mono 16-bit PCM at `rate`, with the format set by flags and not by the file extension. It
// throws only when libsndfile cannot open the path.
void writeWav(const fs::path& p, const std::vector<int16_t>& x, int rate) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(p.c_str(), SFM_WRITE, &info);
    if (!f) throw std::runtime_error("cannot write " + p.string());
    sf_write_short(f, x.data(), static_cast<sf_count_t>(x.size()));
    sf_close(f);
}

// Reads the file as interleaved 16-bit samples. The vector holds frames*channels values, and
// callers here treat it as mono. The rate comes back through the pointer because the return value
// carries the samples.
std::vector<int16_t> readWav(const fs::path& p, int* rate) {
    SF_INFO info{};
    SNDFILE* f = sf_open(p.c_str(), SFM_READ, &info);
    if (!f) throw std::runtime_error("cannot read " + p.string());
    std::vector<int16_t> x(static_cast<size_t>(info.frames * info.channels));
    sf_read_short(f, x.data(), static_cast<sf_count_t>(x.size()));
    sf_close(f);
    *rate = info.samplerate;
    return x;
}

// Writes one text line per sentence, each word as "start end ". Six significant digits lose
// resolution on long recordings: a time of 2345.678 s is written as 2345.68, so podcast truths
// keep 10 ms steps.
void saveTruth(const fs::path& p, const std::vector<std::vector<Word>>& t) {
    std::ofstream o(p);
    o.precision(6);
    for (const auto& s : t) {
        for (const auto& w : s)
            o << w.start << ' ' << w.end << ' ';
        o << '\n';
    }
}
// The inverse of saveTruth. An empty line becomes an empty sentence, and a missing file gives an
// empty result rather than an error.
std::vector<std::vector<Word>> loadTruth(const fs::path& p) {
    std::vector<std::vector<Word>> t;
    std::ifstream in(p);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::vector<Word> s;
        Word w;
        // Pairs are read until extraction fails, so a lone trailing number on a line is dropped.
        while (ls >> w.start >> w.end)
            s.push_back(w);
        t.push_back(s);
    }
    return t;
}

// The transcript the job reads: kPassage `repeats` times, one sentence per line. For example,
// repeats=3 gives 96 lines.
std::string transcript(int repeats = 1) {
    std::string t;
    for (int r = 0; r < repeats; ++r)
        for (const char* s : kPassage)
            t += std::string(s) + "\n";
    return t;
}

// Runs a program looked up on PATH with stdout and stderr sent to /dev/null, waits for it and
// returns its exit code. A child that cannot exec exits 127, and a child killed by a signal gives
// -1.
int run(const std::vector<std::string>& args) {
    pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv;
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        int nul = ::open("/dev/null", O_WRONLY);
        dup2(nul, 1);
        dup2(nul, 2);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    // waitpid is retried when a signal interrupts it, so the status is read only from a completed
    // wait.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The clean recording of one voice at 16 kHz: the sentences with pauses of
// 0.5 s between them, and each word's times.
Labelled makeVoice(const fs::path& cache, const std::string& voice) {
    // The cache counts as a hit only when both the audio and its times file exist. Otherwise both
    // are rebuilt, so the two never come from different runs.
    Labelled l{voice + "-clean", cache / (voice + "-clean.wav"), {}};
    const fs::path truth = cache / (voice + "-clean.times");
    if (fs::exists(l.wav) && fs::exists(truth)) {
        l.truth = loadTruth(truth);
        return l;
    }
    const int rate = 16000;
    std::vector<std::string> texts(std::begin(kPassage), std::end(kPassage));
    auto spoken = svk::build::synthesize(texts, rate, voice);
    // Leading silence of 0.4 s (6400 samples at 16 kHz), so the first word does not begin at
    // sample zero.
    std::vector<int16_t> all(static_cast<size_t>(0.4 * rate), 0);
    for (const auto& s : spoken) {
        // The synthesizer's token times are relative to their own sentence. `base` is where the
        // sentence starts in the whole recording: after the 0.4 s lead, a 2.1 s first sentence and
        // its 0.5 s pause, the second sentence's base is 3.0 s.
        const double base = static_cast<double>(all.size()) / rate;
        std::vector<Word> words;
        for (const auto& t : s.tokens)
            words.push_back({base + t.start, base + t.end});
        l.truth.push_back(words);
        all.insert(all.end(), s.samples.begin(), s.samples.end());
        all.resize(all.size() + static_cast<size_t>(0.5 * rate), 0);
    }
    writeWav(l.wav, all, rate);
    saveTruth(truth, l.truth);
    return l;
}

// Builds one derived copy of a clean recording: "noise20", "tempo085", "tempo115" or "8k". The
// truth is copied and scaled every time, even on a cache hit, because only the audio is cached.
Labelled variant(const fs::path& cache, const Labelled& clean, const std::string& kind) {
    std::string base = clean.name.substr(0, clean.name.size() - 6);
    Labelled l{base + "-" + kind, cache / (base + "-" + kind + ".wav"), clean.truth};
    double scale = 1.0;
    // Tempo 0.85 plays slower, so times stretch by 1/0.85 ≈ 1.176: a word at 2.0 s lands at about
    // 2.353 s. Under tempo 1.15 it lands at about 1.739 s.
    if (kind == "tempo085") scale = 1 / 0.85;
    if (kind == "tempo115") scale = 1 / 1.15;
    for (auto& s : l.truth)
        for (auto& w : s) {
            w.start *= scale;
            w.end *= scale;
        }
    // The truth is already scaled at this point, so a cached copy returns with correct times. A
    // kind matched by no branch below writes no audio but still returns the Labelled.
    if (fs::exists(l.wav)) return l;
    if (kind == "noise20") {
        int rate = 0;
        auto x = readWav(clean.wav, &rate);
        // The mix is done in place on the clean samples, and the noisy copy keeps the clean
        // recording's rate.
        svk::align::noisemix::addWhiteNoise(x, 20, 7);
        writeWav(l.wav, x, rate);
    } else if (kind == "tempo085" || kind == "tempo115") {
        // sox's tempo effect with -s (its speech setting) changes speed without changing pitch.
        // Word times therefore scale by the same factor as the length.
        if (run({"sox", clean.wav.string(), l.wav.string(), "tempo", "-s",
                 kind == "tempo085" ? "0.85" : "1.15"}) != 0)
            throw std::runtime_error("sox failed (Debian package sox)");
    } else if (kind == "8k") {
        // Only the output rate changes. The duration is kept, so the truth needs no scaling, which
        // is why the scale stays 1.0 for "8k".
        if (run({"sox", clean.wav.string(), "-r", "8000", l.wav.string()}) != 0)
            throw std::runtime_error("sox failed (Debian package sox)");
    }
    return l;
}

// Other sentences, for babble and for speech the text does not cover.
const char* kOtherText[] = {
    "Our sponsor today is a company that makes comfortable shoes for walking.",
    "Use the code on our website to get ten percent off your first order.",
    "The weather will be cloudy tomorrow with a chance of light showers.",
    "Please remember to switch off your phone before the concert begins.",
    "Fresh vegetables are half price at the market every Saturday morning.",
    "The library will be closed on Monday for the national holiday.",
};

// Noise of unit power: white, pink (Kellet's filter over white) or babble
// (six talkers of other text, the three voices twice at other offsets).
std::vector<double> makeNoise(const fs::path& cache, const std::string& kind, size_t n) {
    // Seeds are fixed per kind so every run mixes the same noise. This generator is drawn from
    // only in the white branch.
    std::mt19937 rng(kind == "white" ? 7 : 11);
    std::normal_distribution<double> g(0.0, 1.0);
    std::vector<double> v(n);
    if (kind == "white") {
        for (auto& s : v)
            s = g(rng);
    } else if (kind == "pink") {
        v = svk::align::noisemix::pinkNoise(n, 11);
    } else {
        // Each voice's recording of kOtherText is synthesized once into the cache at 16 kHz, with
        // 1600 samples (0.1 s) of silence after each sentence.
        std::vector<std::vector<int16_t>> talkers;
        for (const std::string voice : {"cmu_us_slt_arctic_hts", "kal_diphone", "ked_diphone"}) {
            const fs::path wav = cache / ("other-" + voice + ".wav");
            if (!fs::exists(wav)) {
                std::vector<int16_t> all;
                for (const auto& sp : svk::build::synthesize(
                         std::vector<std::string>(std::begin(kOtherText), std::end(kOtherText)),
                         16000, voice)) {
                    all.insert(all.end(), sp.samples.begin(), sp.samples.end());
                    all.resize(all.size() + 1600, 0);
                }
                writeWav(wav, all, 16000);
            }
            int rate = 0;
            talkers.push_back(readWav(wav, &rate));
        }
        // Six talkers from three recordings: t%3 picks the voice, so each voice is used twice, at
        // a start offset of t*7919*16 samples modulo its length. For example, t=0 starts at 0 and
        // t=3 starts at 380112 modulo the length.
        for (size_t t = 0; t < 6; ++t) {
            const auto& x = talkers[t % 3];
            const size_t offset = (t * 7919 * 16) % x.size();
            for (size_t i = 0; i < n; ++i)
                v[i] += x[(i + offset) % x.size()];
        }
    }
    // Normalises to unit mean power. The mean square is floored at 1e-12 so an all-zero vector
    // does not divide by zero, and n=0 uses a divisor of 1.
    double p = 0;
    for (double s : v)
        p += s * s;
    p = std::max(p / static_cast<double>(std::max<size_t>(1, n)), 1e-12);
    for (auto& s : v)
        s /= std::sqrt(p);
    return v;
}

// x with noise mixed in at snrDb below the speech.
void addNoise(const fs::path& cache, std::vector<int16_t>& x, const std::string& kind,
              double snrDb) {
    // The noise has unit power, so scaling it by sigma gives it power sigma² = Ps/10^(snr/10). For
    // example, a speech power of 1e6 at 10 dB gives sigma² = 1e5 and sigma ≈ 316. Sums are clamped
    // to the int16 range and then truncated by the cast.
    const auto noise = makeNoise(cache, kind, x.size());
    const double sigma =
        std::sqrt(svk::align::noisemix::speechPower(x) / std::pow(10.0, snrDb / 10));
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<int16_t>(std::clamp(x[i] + sigma * noise[i], -32768.0, 32767.0));
}

// A noisy copy of a clean recording ("white10", "pink5", "babble10").
Labelled noisy(const fs::path& cache, const Labelled& clean, const std::string& kind,
               double snrDb) {
    // Names the copy by voice, kind and the SNR truncated to an integer, e.g.
    // "ked_diphone-babble10". The cache check looks only at the audio, and the truth is the clean
    // one unchanged because added noise does not move words.
    const std::string base = clean.name.substr(0, clean.name.size() - 6);
    const std::string name = base + "-" + kind + std::to_string(static_cast<int>(snrDb));
    Labelled l{name, cache / (name + ".wav"), clean.truth};
    if (fs::exists(l.wav)) return l;
    int rate = 0;
    auto x = readWav(clean.wav, &rate);
    addNoise(cache, x, kind, snrDb);
    writeWav(l.wav, x, rate);
    return l;
}

// One sentence cut from a clean recording, with its words' times in it.
struct Piece {
    // Samples at the clean recording's rate, which makeVoice writes as 16 kHz; the composites
    // below assume that rate.
    std::vector<int16_t> samples;
    std::vector<Word> words;
    int text = 0; // index into kPassage
};
// Cuts each sentence from 0.1 s before its first word to 0.1 s after its last, clamped to the
// recording, and rebases the word times on the cut. For example, a first word at 3.00 s gives from
// = 2.9*16000 = 46400, and that word then starts at 0.1 s. Every truth sentence must be non-empty
// because front() and back() are read.
std::vector<Piece> pieces(const Labelled& clean) {
    int rate = 0;
    const auto x = readWav(clean.wav, &rate);
    std::vector<Piece> out;
    for (size_t s = 0; s < clean.truth.size(); ++s) {
        const double a = std::max(0.0, clean.truth[s].front().start - 0.1),
                     b = clean.truth[s].back().end + 0.1;
        // `from` is truncated to a whole sample and the shift below divides that same sample count
        // by the rate, so the rebased times match the samples actually kept.
        const auto from = static_cast<size_t>(a * rate),
                   to = std::min(x.size(), static_cast<size_t>(b * rate));
        Piece p{{x.begin() + static_cast<long>(from), x.begin() + static_cast<long>(to)},
                {},
                static_cast<int>(s)};
        for (const auto& w : clean.truth[s])
            p.words.push_back({w.start - static_cast<double>(from) / rate,
                               w.end - static_cast<double>(from) / rate});
        out.push_back(std::move(p));
    }
    return out;
}

// Music: a chord a second, four notes with their overtones, fading in and out.
void appendMusic(std::vector<int16_t>& x, double seconds, double amplitude) {
    // Four chords in Hz, one per second, cycling.
    const double chords[][4] = {{261.6, 329.6, 392.0, 523.3},
                                {220.0, 261.6, 329.6, 440.0},
                                {174.6, 220.0, 261.6, 349.2},
                                {196.0, 246.9, 293.7, 392.0}};
    const auto n = static_cast<size_t>(seconds * 16000);
    for (size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / 16000;
        // The chord index is the whole seconds modulo 4, so t = 5.3 s uses chords[1].
        const auto& c = chords[static_cast<size_t>(t) % 4];
        const double inChord = t - std::floor(t);
        double v = 0;
        for (double f : c)
            for (int h = 1; h <= 3; ++h)
                v += std::sin(2 * std::numbers::pi * f * h * t) / h;
        // Each chord starts at full level and decays within its second to e^-2.5 ≈ 0.08 just
        // before the next chord.
        v *= std::exp(-2.5 * inChord) * amplitude / 6;
        x.push_back(static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0)));
    }
}

// A recording put together from sentences of several voices, with the
// truth: each transcribed sentence's words, its text and its cue.
struct Composite {
    // Samples at 16 kHz, the rate that appendSentence, appendPause and appendMusic hard-code.
    std::vector<int16_t> x;
    // One entry per transcribed sentence in the order appended, matching `text` and `cues` index
    // by index. Music and speech added by appendOther add nothing here.
    std::vector<std::vector<Word>> truth;
    std::vector<int> text;
    // Filled only by podcast(), with one cue per sentence in seconds.
    std::vector<std::pair<double, double>> cues;
};
// Shifts the piece's word times by the current length of the composite, then appends its samples,
// so the truth is in place before the recording grows.
void appendSentence(Composite& c, const Piece& p) {
    const double base = static_cast<double>(c.x.size()) / 16000;
    std::vector<Word> w;
    for (const auto& v : p.words)
        w.push_back({base + v.start, base + v.end});
    c.truth.push_back(w);
    c.text.push_back(p.text);
    c.x.insert(c.x.end(), p.samples.begin(), p.samples.end());
}
// Appends speech that the transcript does not cover: the first sentences/6 of the kal recording of
// kOtherText, split by sample count rather than by sentence boundaries. For example, 2 gives the
// first third, and 6 or more gives all of it. The std::min caps the end at the whole recording.
void appendOther(Composite& c, const fs::path& cache, size_t sentences) {
    // Called with n=1 only to create the other talkers' cached recordings; the returned noise is
    // discarded.
    makeNoise(cache, "babble", 1); // the other talkers' recordings, made once
    int rate = 0;
    const auto other = readWav(cache / "other-kal_diphone.wav", &rate);
    c.x.insert(c.x.end(), other.begin(),
               other.begin() +
                   static_cast<long>(std::min(other.size(), other.size() * sentences / 6)));
}
void appendPause(Composite& c, double seconds) {
    c.x.resize(c.x.size() + static_cast<size_t>(seconds * 16000), 0);
}

// Sentence i comes from voice i%3 at passage index i, so the twenty sentences are passage
// sentences 1 to 20 in rotating voices; each voice's 32 pieces cover that. Eight seconds of music
// follow the 7th sentence and untranscribed speech follows the 14th. The pause lengths come from a
// fixed seed, so the recording is the same on every call.
Composite longPauses(const fs::path& cache, const std::vector<std::vector<Piece>>& voices) {
    Composite c;
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> pause(3.0, 9.0);
    appendPause(c, 1.0);
    for (int i = 0; i < 20; ++i) {
        appendSentence(c, voices[static_cast<size_t>(i) % 3][static_cast<size_t>(i)]);
        appendPause(c, pause(rng));
        if (i == 6) {
            appendMusic(c.x, 8.0, 4000);
            appendPause(c, 1.0);
        }
        if (i == 13) {
            appendOther(c, cache, 2);
            appendPause(c, pause(rng));
        }
    }
    // Faint white noise at 45 dB, so the pauses are not digital silence.
    addNoise(cache, c.x, "white", 45);
    return c;
}

// A podcast of about an hour: a music intro, sentences of the three voices
// with short pauses, an advertisement nobody transcribed half way, a
// little pink noise throughout. Every sentence has a cue a little off its
// true times; one cue is twenty seconds off.
constexpr size_t kWrongCue = 100;
// Builds the podcast: 30 s of music and 1 s of silence, then sentences until the length reaches
// minutes*60*16000 samples. Sentence i comes from voice i%3 at index (i*7)%32; for example, i=5
// takes voice 2, sentence 3. Each cue is the truth with up to ±0.25 s added at each end. Once the
// length passes half of the target, six full copies of the untranscribed kal recording are
// inserted, once. The 20 s shift on kWrongCue's cue applies only if the loop reaches that index.
Composite podcast(const fs::path& cache, const std::vector<std::vector<Piece>>& voices,
                  double minutes) {
    Composite c;
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> pause(0.4, 2.0), jitter(-0.25, 0.25);
    appendMusic(c.x, 30.0, 5000);
    appendPause(c, 1.0);
    bool advertised = false;
    // The length is checked before each sentence, so the recording ends with the sentence and
    // pause that cross the target.
    for (size_t i = 0; static_cast<double>(c.x.size()) < minutes * 60 * 16000; ++i) {
        const auto& p = voices[i % 3][(i * 7) % voices[i % 3].size()];
        appendSentence(c, p);
        c.cues.push_back(
            {c.truth.back().front().start + jitter(rng), c.truth.back().back().end + jitter(rng)});
        if (i == kWrongCue) {
            c.cues.back().first += 20;
            c.cues.back().second += 20;
        }
        appendPause(c, pause(rng));
        if (!advertised && static_cast<double>(c.x.size()) > minutes * 30 * 16000) {
            for (int k = 0; k < 6; ++k)
                appendOther(c, cache, 6);
            appendPause(c, 1.0);
            advertised = true;
        }
    }
    addNoise(cache, c.x, "pink", 30);
    return c;
}

// The aligner's input for sentences of text, with the lexicon it needs.
std::vector<svk::align::AlignSentence> alignInput(const std::vector<std::string>& texts,
                                                  svk::align::Lexicon* lex) {
    using namespace svk::align;
    // Splits each line on whitespace and asks spokenForms for each token's alternative word
    // sequences. Tokens with no forms are dropped, so a sentence can have fewer tokens than
    // whitespace words. Every word of every form goes into one set, so each word is looked up
    // once.
    std::vector<AlignSentence> sentences;
    std::set<std::string> vocabulary;
    for (const auto& line : texts) {
        AlignSentence s;
        std::istringstream in(line);
        for (std::string tok; in >> tok;) {
            auto forms = spokenForms(tok);
            if (forms.empty()) continue;
            for (const auto& f : forms)
                vocabulary.insert(f.begin(), f.end());
            s.tokens.push_back({forms});
        }
        sentences.push_back(s);
    }
    *lex = lookUpWords(vocabulary, defaultDictionaryPath());
    // Removes every form that uses a word the lexicon lacks. A token can end with no forms left,
    // and it still stays in its sentence.
    for (auto& s : sentences)
        for (auto& t : s.tokens)
            std::erase_if(t.forms, [&](const SpokenForm& f) {
                return !std::all_of(f.begin(), f.end(),
                                    [&](const std::string& w) { return lex->has(w); });
            });
    return sentences;
}

// A kept sentence more than this far from its true place is misplaced.
constexpr double kMisplaced = 0.3;
bool misplaced(const std::vector<std::pair<double, double>>& words,
               const std::vector<Word>& truth) {
    return std::abs(words.front().first - truth.front().start) > kMisplaced ||
           std::abs(words.back().second - truth.back().end) > kMisplaced;
}

// The child run of the podcast: reads the recording as the job does,
// aligns it sentence by sentence at the cues and writes, per sentence,
// "matched start end" to `result`.
int subtitleChild(const std::string& wav, const std::string& cueFile, const std::string& result) {
    using namespace svk::align;
    // Each cue line is "start end text". The text keeps the space left after the numbers, which
    // the whitespace split in alignInput ignores.
    std::vector<std::string> texts;
    std::vector<std::pair<double, double>> cues;
    std::ifstream in(cueFile);
    for (std::string line; std::getline(in, line);) {
        std::istringstream ls(line);
        double a = 0, b = 0;
        ls >> a >> b;
        std::string text;
        std::getline(ls, text);
        cues.push_back({a, b});
        texts.push_back(text);
    }
    Lexicon lex;
    auto sentences = alignInput(texts, &lex);
    // alignInput returns exactly one sentence per input line, so cue i belongs to sentence i.
    for (size_t i = 0; i < sentences.size(); ++i) {
        sentences[i].cueStart = cues[i].first;
        sentences[i].cueEnd = cues[i].second;
    }
    // The audio is read at kAlignRate, the rate the Aligner works at, and the file's own rate is
    // ignored.
    const auto audio = readMono(wav, kAlignRate);
    Aligner aligner(lex);
    const auto aligned = aligner.align(audio, sentences);
    std::ofstream out(result);
    for (const auto& a : aligned)
        out << a.matched << ' ' << a.start << ' ' << a.end << '\n';
    // A result of 0 tells the parent the whole result file was written, and the parent checks
    // nothing else before reading it.
    return out ? 0 : 1;
}

// `cpu` is the child's user plus system seconds. `maxRssKb` is ru_maxrss, which Linux reports in
// kilobytes. `status` stays -1 when the child dies by a signal.
struct Usage {
    double cpu = 0;
    long maxRssKb = 0;
    int status = -1;
};
// Works like run(), but stderr stays visible and wait4 also returns the resource usage of this
// child alone, so the parent's own work is not counted.
Usage runMeasured(const std::vector<std::string>& args) {
    Usage u;
    pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv;
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        int nul = ::open("/dev/null", O_WRONLY);
        dup2(nul, 1);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    struct rusage ru {};
    while (wait4(pid, &status, 0, &ru) < 0 && errno == EINTR) {
    }
    u.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // For example, 12.5 s user time and 0.25 s system time give 12.75 s.
    u.cpu = ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + ru.ru_stime.tv_sec +
            ru.ru_stime.tv_usec / 1e6;
    u.maxRssKb = ru.ru_maxrss;
    return u;
}

// The clean passage of the HTS voice repeated to at least `minutes`.
fs::path longRecording(const fs::path& cache, const Labelled& clean, int minutes, int* repeats) {
    // The repeat count is ceil(minutes*60 / the passage length). For a 100 s passage, 5 minutes
    // needs 3 repeats and 30 minutes needs 18. The audio is cached by name, but the transcript is
    // rewritten on every call with the count computed now.
    int rate = 0;
    auto x = readWav(clean.wav, &rate);
    const double once = static_cast<double>(x.size()) / rate;
    *repeats = static_cast<int>(std::ceil(minutes * 60.0 / once));
    const fs::path wav = cache / ("long-" + std::to_string(minutes) + "min.wav");
    const fs::path txt = cache / ("long-" + std::to_string(minutes) + "min-transcript.txt");
    if (!fs::exists(wav)) {
        std::vector<int16_t> all;
        for (int r = 0; r < *repeats; ++r)
            all.insert(all.end(), x.begin(), x.end());
        writeWav(wav, all, rate);
    }
    std::ofstream(txt) << transcript(*repeats);
    return wav;
}

// The aligner's match decision on the real voices: every case with the
// aligner's own limits. Returns false when the recordings are not installed.
// Every judged sentence, kept for trying other limits on the same scores
// (SVK_BENCH_ALIGN_SWEEP): the case's kind (-1 for a synthesized right
// text), the changed word, the sentence's alignment.
struct Judged {
    // `kind` is -1 for a synthesized right text and otherwise realvoices' Kind as an int.
    // `wrongWord` indexes the changed token for one-word cases and is -1 for synthesized entries.
    int kind = -1, wrongWord = -1;
    svk::align::SentenceAlignment a;
    std::string name; // the recording
};
// Filled by judgeRealVoices and scoreRightText. main calls sweep and dumpJudged only after both
// have run.
std::vector<Judged> judged;

struct RealFigures {
    // Percentages from 0 to 100, left at 0 when a category has no cases.
    double wrongAcceptedPct = 0, rightRefusedPct = 0, oneWordFlaggedPct = 0;
};
// Judges every real case with a Judge built from the whole case list and prints a line per case
// with each token's gap and state: blank when matched, "(not found)" when it has no start,
// "(flagged)" otherwise. Right texts count toward refusals and all other kinds toward wrong
// acceptances. A one-word case counts as flagged only if the sentence is refused and the changed
// word itself is unmatched.
bool judgeRealVoices(RealFigures* f) {
    namespace rv = svk::align::realvoices;
    if (!rv::available()) return false;
    const auto all = rv::cases();
    rv::Judge judge(all);
    int wrong = 0, wrongAccepted = 0, right = 0, rightRefused = 0, oneWord = 0, oneWordFlagged = 0;
    for (const auto& c : all) {
        const auto a = judge.judge(c);
        judged.push_back({static_cast<int>(c.kind), c.wrongWord, a, c.file});
        std::printf("real %-17s %-32s %-16s %-8s gap %+.2f words", c.file.c_str(),
                    ("\"" + c.text + "\"").c_str(), rv::kindName(c.kind),
                    a.matched ? "accepted" : "refused", a.scoreGap);
        for (const auto& t : a.tokens)
            std::printf(" %+.2f%s", t.scoreGap,
                        t.matched     ? ""
                        : t.start < 0 ? "(not found)"
                                      : "(flagged)");
        std::printf("\n");
        if (c.kind == rv::Kind::Right) {
            ++right;
            rightRefused += !a.matched;
            continue;
        }
        ++wrong;
        wrongAccepted += a.matched;
        if (c.kind == rv::Kind::OneWord) {
            ++oneWord;
            oneWordFlagged += !a.matched && !a.tokens[static_cast<size_t>(c.wrongWord)].matched;
        }
    }
    // The max(1, …) keeps an empty category at 0% instead of dividing by zero. For example, 3 of
    // 40 wrong texts accepted gives 7.5%.
    f->wrongAcceptedPct = 100.0 * wrongAccepted / std::max(1, wrong);
    f->rightRefusedPct = 100.0 * rightRefused / std::max(1, right);
    f->oneWordFlaggedPct = 100.0 * oneWordFlagged / std::max(1, oneWord);
    std::printf("real voices: %d right texts (%d refused), %d wrong ones (%d accepted), %d with "
                "one word changed "
                "(%d refused at that word)\n",
                right, rightRefused, wrong, wrongAccepted, oneWord, oneWordFlagged);
    return true;
}

// The aligner alone on a synthesized recording with its right text: every
// sentence's and every word's score gap, and how many sentences the
// aligner's own decision refuses.
void scoreRightText(const Labelled& l, std::vector<double>* sentenceGaps,
                    std::vector<double>* wordGaps, int* refused) {
    using namespace svk::align;
    // Aligns the whole recording against kPassage with no cues, using the aligner's own limits.
    // Each sentence is kept in `judged` as a synthesized case. The printed word for a flagged
    // token is the first word of its first remaining form.
    Lexicon lex;
    const auto sentences =
        alignInput(std::vector<std::string>(std::begin(kPassage), std::end(kPassage)), &lex);
    Aligner aligner(lex);
    const auto audio = readMono(l.wav.string(), kAlignRate);
    const auto aligned = aligner.align(audio, sentences);
    for (size_t s = 0; s < aligned.size(); ++s) {
        const auto& a = aligned[s];
        judged.push_back({-1, -1, a, l.name});
        sentenceGaps->push_back(a.scoreGap);
        *refused += !a.matched;
        for (size_t w = 0; w < a.tokens.size(); ++w) {
            const auto& t = a.tokens[w];
            wordGaps->push_back(t.scoreGap);
            if (!t.matched)
                std::printf("  %s: sentence %zu word %zu \"%s\" (%.0f ms) flagged, gap %+.2f, "
                            "heard again %+.2f\n",
                            l.name.c_str(), s + 1, w + 1,
                            sentences[s].tokens[w].forms.front().front().c_str(),
                            1000 * (t.end - t.start), t.scoreGap, t.checkGap);
        }
    }
}

// The decision again with other limits, from the scores kept.
void sweep() {
    namespace rv = svk::align::realvoices;
    // Replays the decision for 4×4×4 = 64 limit sets from the kept scores. A sentence passes when
    // it was found, its gap is at most sl, and every token was found with a gap at most wl or
    // lasting less than md seconds. For example, a token with gap +0.2 lasting 0.12 s passes when
    // wl = 0.0 and md = 0.15.
    std::printf("sweep: sentence limit, word limit, least judged word: synthesized right refused, "
                "real right "
                "refused, real wrong accepted, one word changed flagged\n");
    for (double sl : {-0.3, -0.8, -1.0, -1.2})
        for (double wl : {-0.5, -0.3, 0.0, 0.3})
            for (double md : {0.0, 0.1, 0.15, 0.2}) {
                int synth = 0, rightRef = 0, wrongAcc = 0, oneFlag = 0;
                for (const auto& j : judged) {
                    auto ok = [&](const svk::align::TokenTime& t) {
                        return t.start >= 0 && (t.scoreGap <= wl || t.end - t.start < md);
                    };
                    bool all = j.a.found && j.a.scoreGap <= sl;
                    for (const auto& t : j.a.tokens)
                        all = all && ok(t);
                    if (j.kind < 0)
                        synth += !all;
                    else if (j.kind == static_cast<int>(rv::Kind::Right))
                        rightRef += !all;
                    else {
                        wrongAcc += all;
                        if (j.kind == static_cast<int>(rv::Kind::OneWord))
                            oneFlag += !all && !ok(j.a.tokens[static_cast<size_t>(j.wrongWord)]);
                    }
                }
                std::printf("sweep %+.1f %+.1f %.2f: %d %d %d %d\n", sl, wl, md, synth, rightRef,
                            wrongAcc, oneFlag);
            }
}

// Every judged sentence as a line, for trying decisions outside the program:
// recording, kind, changed word, found, sentence gap, then each word's gap,
// seconds and second hearing's gap (nan when not heard again).
void dumpJudged(const char* path) {
    // One line per judged sentence, separated by spaces. A token that was not found gets -1 as its
    // duration.
    std::ofstream out(path);
    for (const auto& j : judged) {
        out << j.name << ' ' << j.kind << ' ' << j.wrongWord << ' ' << j.a.found << ' '
            << j.a.scoreGap;
        for (const auto& t : j.a.tokens)
            out << ' ' << t.scoreGap << ' ' << (t.start < 0 ? -1.0 : t.end - t.start) << ' '
                << t.checkGap;
        out << '\n';
    }
}

// Sorts a copy, then takes index n/2 for the median and n*99/100 for the 99th percentile. For
// example, with n = 50 the percentile is index 49, the maximum, and with n = 200 it is index 198.
// snprintf truncates the text to the 160-byte buffer.
std::string spread(std::vector<double> v) {
    if (v.empty()) return "none";
    std::sort(v.begin(), v.end());
    char b[160];
    std::snprintf(b, sizeof b, "min %+.2f, median %+.2f, 99th percentile %+.2f, max %+.2f",
                  v.front(), v[v.size() / 2], v[v.size() * 99 / 100], v.back());
    return b;
}

// Runs the job on a labelled recording with its right text, as
// "svk-build --recording --transcript" does, and adds the distance of every
// word edge from the truth to `errors`. False when it fails.
// With leftOutCount, a sentence left out counts each of its edges as an
// error of a whole second instead of failing the run.
bool measure(const Labelled& l, const fs::path& transcriptPath, const fs::path& cache,
             std::vector<double>* errors, double* audioSeconds, double* cpuSeconds,
             bool leftOutCount = false) {
    // Builds the same request as the command line. skipUnaligned makes refused sentences be left
    // out rather than stopping the job, and CPU time is process time taken around the in-process
    // run.
    svk::build::RecordingRequest req;
    req.recordingPath = l.wav.string();
    req.transcriptPath = transcriptPath.string();
    req.outputPath = (cache / (l.name + ".svk")).string();
    req.skipUnaligned = true;
    req.align.maxScoreGap = 1e9; // every sentence is right here: measure, do not judge
    req.align.maxWordGap = 1e9;
    const std::clock_t c0 = std::clock();
    svk::build::RecordingLessonJob job(req);
    job.run();
    const double cpu = static_cast<double>(std::clock() - c0) / CLOCKS_PER_SEC;
    const auto& r = job.result();
    if (!r.ok) {
        std::cerr << l.name << ": " << r.error << "\n";
        return false;
    }
    *cpuSeconds += cpu;
    *audioSeconds += r.seconds;
    // wordTimes holds only the kept sentences, so a shorter list means some were left out. Without
    // leftOutCount that fails the measurement; with it, the left-out sentences are scored below.
    if (r.wordTimes.size() != l.truth.size()) {
        std::cerr << l.name << ": " << r.unaligned.size() << " sentences left out\n";
        if (!leftOutCount) return false;
    }
    // The job numbers sentences from 1, and the truth indexes from 0.
    std::set<int> leftOut;
    for (const auto& u : r.unaligned)
        leftOut.insert(u.number - 1);
    std::vector<double> mine, startBias, endBias;
    // `s` walks the truth while `k` advances only on kept sentences. For example, if sentence
    // index 3 is left out, truth[4] pairs with wordTimes[3].
    for (size_t s = 0, k = 0; s < l.truth.size(); ++s) {
        if (leftOut.count(static_cast<int>(s))) {
            // A left-out sentence adds two errors of 1.0 s for each word. For example, a 10-word
            // sentence adds 20 entries.
            mine.insert(mine.end(), 2 * l.truth[s].size(), 1.0);
            continue;
        }
        const auto& times = r.wordTimes[k++];
        if (times.size() != l.truth[s].size()) {
            std::cerr << l.name << ": sentence " << s + 1 << " has " << times.size()
                      << " words, not " << l.truth[s].size() << "\n";
            return false;
        }
        // `mine` keeps absolute errors for both edges, and the bias lists keep the sign, where
        // positive means the job placed the edge later than the truth.
        for (size_t w = 0; w < l.truth[s].size(); ++w) {
            mine.push_back(std::abs(times[w].first - l.truth[s][w].start));
            mine.push_back(std::abs(times[w].second - l.truth[s][w].end));
            startBias.push_back(times[w].first - l.truth[s][w].start);
            endBias.push_back(times[w].second - l.truth[s][w].end);
        }
    }
    // A zero placeholder so the median lookups below still have an element.
    if (startBias.empty()) { // every sentence left out
        startBias.push_back(0);
        endBias.push_back(0);
    }
    std::sort(mine.begin(), mine.end());
    std::sort(startBias.begin(), startBias.end());
    std::sort(endBias.begin(), endBias.end());
    // The largest per-sentence score gap the job reported for this recording.
    const double worstGap = *std::max_element(r.scoreGaps.begin(), r.scoreGaps.end());
    // For example, 450 of 500 edges within 50 ms gives 90.0%.
    const double within = static_cast<double>(
        std::count_if(mine.begin(), mine.end(), [](double e) { return e <= 0.05; }));
    std::printf(
        "%-32s %4zu boundaries  median %5.1f ms  within 50 ms %5.1f%%  (%.1f s audio, %.1f s CPU, "
        "worst sentence score %.2f; median signed error: starts %+.1f ms, ends %+.1f ms; "
        "measured %.1f dB above the noise)\n",
        l.name.c_str(), mine.size(), 1000 * mine[mine.size() / 2], 100 * within / mine.size(),
        r.seconds, cpu, worstGap, 1000 * startBias[startBias.size() / 2],
        1000 * endBias[endBias.size() / 2], r.snrDb);
    errors->insert(errors->end(), mine.begin(), mine.end());
    // The lesson and its .txt are removed after a successful measurement, so lessons do not pile
    // up in the cache.
    fs::remove(req.outputPath);
    fs::remove(fs::path(req.outputPath).replace_extension(".txt"));
    return true;
}

// Each clean recording cut into its sentences.
std::vector<std::vector<Piece>> cleanPieces(const std::vector<Labelled>& set) {
    // Keeps only names containing "-clean". In main's set these come in voice order, so the HTS
    // voice is voices[0].
    std::vector<std::vector<Piece>> voices;
    for (const auto& l : set)
        if (l.name.find("-clean") != std::string::npos) voices.push_back(pieces(l));
    return voices;
}

// Twenty sentences with long pauses, music and speech without text: how
// many kept sentences are misplaced.
int longPausesMisplaced(const fs::path& cache, const std::vector<Labelled>& set) {
    // Twenty sentences of three voices with pauses of 3 to 9 s, music and
    // speech the text does not cover, through the job as a learner runs it.
    const auto voices = cleanPieces(set);
    int refusedLong = 0, misplacedLong = 0;
    {
        // Rebuilt on every call, with no cache check. The transcript lists only the appended
        // sentences, in order, so the job's sentence numbers match the truth's indices.
        const Composite c = longPauses(cache, voices);
        const fs::path wav = cache / "long-pauses.wav", txt = cache / "long-pauses-transcript.txt";
        writeWav(wav, c.x, 16000);
        std::ofstream t(txt);
        for (int i : c.text)
            t << kPassage[i] << "\n";
        t.close();
        svk::build::RecordingRequest req;
        req.recordingPath = wav.string();
        req.transcriptPath = txt.string();
        req.outputPath = (cache / "long-pauses.svk").string();
        req.skipUnaligned = true;
        // Runs with the job's default limits, unlike measure(), which sets the limits to 1e9.
        svk::build::RecordingLessonJob job(req);
        job.run();
        const auto& r = job.result();
        std::set<int> left;
        for (const auto& u : r.unaligned)
            left.insert(u.number - 1);
        refusedLong = static_cast<int>(left.size());
        size_t k = 0;
        // Skipped entirely when the job fails. `k` walks the kept sentences as it does in
        // measure().
        for (size_t s = 0; s < c.truth.size() && r.ok; ++s) {
            if (left.count(static_cast<int>(s))) continue;
            const bool off = misplaced(r.wordTimes[k++], c.truth[s]);
            misplacedLong += off;
            if (off)
                std::printf(
                    "long pauses: sentence %zu misplaced (%.2f-%.2f s, truly %.2f-%.2f s)\n", s + 1,
                    r.wordTimes[k - 1].front().first, r.wordTimes[k - 1].back().second,
                    c.truth[s].front().start, c.truth[s].back().end);
        }
        std::printf("long pauses: %.0f s, %zu sentences: %s, %d left out, %d misplaced\n",
                    static_cast<double>(c.x.size()) / 16000, c.truth.size(),
                    r.ok ? "written" : r.error.c_str(), refusedLong, misplacedLong);
        // A failed job counts every sentence as misplaced, so a failure cannot look better than a
        // poor placement.
        if (!r.ok) misplacedLong = static_cast<int>(c.truth.size());
        fs::remove(req.outputPath);
        fs::remove(fs::path(req.outputPath).replace_extension(".txt"));
    }

    return misplacedLong;
}

// `ok` stays false in the default-constructed value that noiseFigures returns when a measurement
// fails.
struct NoiseFigures {
    bool ok = false;
    double median10 = 0;                                        // ms
    std::vector<std::pair<std::string, double>> median10ByKind; // ms
    int misplaced = 0;                                          // in the long pauses' recording
};
// For each clean voice and each noise kind, measures the 10 dB copy with left-out sentences
// counted as 1 s errors. It then runs the 5 dB copy through the job with default limits and
// without skipUnaligned, and prints whether the job called it too noisy. Finally it runs the
// long-pause recording. The per-kind medians come out in map order: babble, pink, white.
NoiseFigures noiseFigures(const fs::path& cache, const std::vector<Labelled>& set,
                          const fs::path& transcriptPath) {
    // White, pink and babble noise at 10 dB: the word edges still; at 5 dB
    // the job says the recording is too noisy.
    makeNoise(cache, "babble", 1); // synthesizes the other talkers once
    std::vector<double> noisyErrors;
    std::map<std::string, std::vector<double>> kindErrors;
    double noisyAudio = 0, noisyCpu = 0;
    for (const auto& clean : set) {
        if (clean.name.find("-clean") == std::string::npos) continue;
        for (const std::string kind : {"white", "pink", "babble"}) {
            // The first measurement that fails returns a default result with ok false, and nothing
            // more is run.
            std::vector<double> errs;
            if (!measure(noisy(cache, clean, kind, 10), transcriptPath, cache, &errs, &noisyAudio,
                         &noisyCpu, true))
                return {};
            noisyErrors.insert(noisyErrors.end(), errs.begin(), errs.end());
            auto& k = kindErrors[kind];
            k.insert(k.end(), errs.begin(), errs.end());
            svk::build::RecordingRequest req;
            req.recordingPath = noisy(cache, clean, kind, 5).wav.string();
            req.transcriptPath = transcriptPath.string();
            req.outputPath = (cache / "noisy5.svk").string();
            svk::build::RecordingLessonJob job(req);
            job.run();
            std::printf("%-32s %s (%.1f dB): %s\n", (clean.name + " " + kind + " 5 dB").c_str(),
                        job.result().failure == svk::build::RecordingFailure::TooNoisy ? "too noisy"
                        : job.result().ok                                              ? "written"
                                                                                       : "refused",
                        job.result().snrDb, job.result().error.substr(0, 160).c_str());
            fs::remove(req.outputPath);
            fs::remove(fs::path(req.outputPath).replace_extension(".txt"));
        }
    }
    std::sort(noisyErrors.begin(), noisyErrors.end());

    NoiseFigures f;
    f.misplaced = longPausesMisplaced(cache, set);
    // The median over every voice and kind at 10 dB, in milliseconds, taken from the sorted list.
    f.median10 = 1000 * noisyErrors[noisyErrors.size() / 2];
    for (auto& [kind, errs] : kindErrors) {
        std::sort(errs.begin(), errs.end());
        f.median10ByKind.push_back({kind, 1000 * errs[errs.size() / 2]});
    }
    f.ok = true;
    return f;
}

// `seconds` is the podcast's audio length, `usage` is the child run's CPU and peak memory, and
// `misplaced` counts matched sentences outside the 0.3 s limit.
struct PodcastFigures {
    bool ok = false;
    double seconds = 0;
    Usage usage;
    int misplaced = 0;
};
PodcastFigures podcastFigures(const fs::path& cache,
                              const std::vector<std::vector<Piece>>& voices) {
    int rate = 0;
    // The hour-long podcast with its cues, made once: read and aligned in a
    // child process as the job does, for its CPU time and peak memory.
    // SVK_BENCH_PODCAST_MINUTES=N: a shorter one, for trying the placement.
    const char* minutesEnv = std::getenv("SVK_BENCH_PODCAST_MINUTES");
    // The length comes from the environment, at least 2 minutes and 60 by default. A value atoi
    // cannot read gives 0, which becomes 2.
    const int minutes = minutesEnv ? std::max(2, std::atoi(minutesEnv)) : 60;
    const std::string stem = "podcast-" + std::to_string(minutes) + "min";
    const fs::path podWav = cache / (stem + ".wav"), podCues = cache / (stem + ".cues"),
                   podTruth = cache / (stem + ".times"), podResult = cache / (stem + ".result");
    // The audio and cue file are rebuilt only when the audio or truth is missing, and they are
    // written together so they match.
    if (!fs::exists(podWav) || !fs::exists(podTruth)) {
        const Composite c = podcast(cache, voices, minutes);
        std::ofstream cues(podCues);
        cues.precision(6);
        for (size_t i = 0; i < c.text.size(); ++i)
            cues << c.cues[i].first << ' ' << c.cues[i].second << ' ' << kPassage[c.text[i]]
                 << '\n';
        saveTruth(podTruth, c.truth);
        writeWav(podWav, c.x, 16000);
    }
    const auto podTimes = loadTruth(podTruth);
    // Runs this same program again through Linux's /proc/self/exe with --subtitle-run. The
    // measured CPU and peak memory then cover only reading and aligning the podcast, not the
    // benchmark's own work.
    const Usage pod = runMeasured({"/proc/self/exe", "--subtitle-run", podWav.string(),
                                   podCues.string(), podResult.string()});
    if (pod.status != 0) return {};
    const double podSeconds = static_cast<double>(readWav(podWav, &rate).size()) / rate;
    int podMatched = 0, podMisplaced = 0;
    {
        std::ifstream in(podResult);
        // Reads one "matched start end" line per truth sentence, in order. Refusals of the
        // deliberately shifted cue are expected, so they are not printed.
        for (size_t i = 0; i < podTimes.size(); ++i) {
            int matched = 0;
            double a = 0, b = 0;
            in >> matched >> a >> b;
            if (!matched) {
                if (i != kWrongCue) std::printf("podcast: sentence %zu refused\n", i + 1);
                continue;
            }
            ++podMatched;
            // misplaced() reads only the first pair's start and the last pair's end, so the
            // sentence's two edges are passed as two pairs.
            const bool off = misplaced({{a, a}, {b, b}}, podTimes[i]);
            podMisplaced += off;
            if (off)
                std::printf("podcast: sentence %zu misplaced (%.2f-%.2f s, truly %.2f-%.2f s)\n",
                            i + 1, a, b, podTimes[i].front().start, podTimes[i].back().end);
        }
    }
    std::printf(
        "podcast: %.0f s, %zu sentences with cues (one 20 s off): %d matched, %d misplaced; "
        "%.1f s CPU, %ld kB peak\n",
        podSeconds, podTimes.size(), podMatched, podMisplaced, pod.cpu, pod.maxRssKb);

    return {true, podSeconds, pod, podMisplaced};
}

void printPodcast(const PodcastFigures& pod) {
    // Audio seconds per CPU second. For example, 3600 s of audio in 240 s of CPU gives 15.0.
    std::printf("FIGURE subtitle_align_realtime_factor: %.1f\n", pod.seconds / pod.usage.cpu);
    // Peak memory over the audio's size as 16 kHz 16-bit mono, 32000 bytes a second. For example,
    // a 230400 kB peak on 3600 s of audio gives 235929600 / 115200000 ≈ 2.05.
    std::printf("FIGURE subtitle_align_peak_rss_over_audio: %.2f\n",
                pod.usage.maxRssKb * 1024.0 / (pod.seconds * 32000));
}
// moreMisplaced: the podcast's, when it was aligned too.
void printNoise(const NoiseFigures& noise, int moreMisplaced) {
    // The long-pause count printed here adds moreMisplaced, so the podcast's misplaced sentences
    // join those of the long-pause recording in one figure.
    std::printf("FIGURE align_median_ms_at_10db: %.1f\n", noise.median10);
    for (const auto& [kind, ms] : noise.median10ByKind)
        std::printf("FIGURE align_median_ms_at_10db_%s: %.1f\n", kind.c_str(), ms);
    std::printf("FIGURE long_pauses_misplaced_sentences: %d\n", noise.misplaced + moreMisplaced);
}
void printNoiseAndPodcast(const NoiseFigures& noise, const PodcastFigures& pod) {
    printNoise(noise, pod.misplaced);
    printPodcast(pod);
}

} // namespace

int main(int argc, char** argv) {
    // The child run is dispatched first, so it builds no recordings and prints nothing of its own.
    if (argc == 5 && std::string(argv[1]) == "--subtitle-run")
        return subtitleChild(argv[2], argv[3], argv[4]);
    // Line-buffered stdout, so each report line appears as soon as it is printed, even through a
    // pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const fs::path cache = SVK_BENCH_CACHE;
    fs::create_directories(cache);
    const fs::path transcriptPath = cache / "passage.txt";
    std::ofstream(transcriptPath) << transcript();

    // Fifteen recordings: each voice's clean copy followed by its four variants. set.front() is
    // therefore the HTS voice's clean recording, which longRecording uses.
    std::vector<Labelled> set;
    for (const std::string voice : {"cmu_us_slt_arctic_hts", "kal_diphone", "ked_diphone"}) {
        Labelled clean = makeVoice(cache, voice);
        set.push_back(clean);
        for (const std::string kind : {"noise20", "tempo085", "tempo115", "8k"})
            set.push_back(variant(cache, clean, kind));
    }

    // SVK_BENCH_ALIGN_PART=podcast: only the hour with subtitles.
    const char* part = std::getenv("SVK_BENCH_ALIGN_PART");
    // Each part below builds only what its figures need and returns before the full run.
    if (part && std::string(part) == "podcast") {
        const PodcastFigures pod = podcastFigures(cache, cleanPieces(set));
        if (!pod.ok) return 1;
        printPodcast(pod);
        return 0;
    }
    // SVK_BENCH_ALIGN_PART=pauses: only the long pauses' recording.
    if (part && std::string(part) == "pauses") {
        std::printf("FIGURE long_pauses_misplaced_sentences: %d\n",
                    longPausesMisplaced(cache, set));
        return 0;
    }
    // SVK_BENCH_ALIGN_PART=noisy: only the match decision on the right text
    // in white, pink and babble noise at 10 and 15 dB.
    if (part && std::string(part) == "noisy") {
        // Creates the other talkers' recordings that the babble copies need, before noisy() makes
        // any.
        makeNoise(cache, "babble", 1);
        int refused = 0, sentences = 0;
        const char* voice = std::getenv("SVK_BENCH_ALIGN_ONLY"); // one voice's only
        for (const auto& clean : set) {
            if (clean.name.find("-clean") == std::string::npos) continue;
            if (voice && clean.name.find(voice) == std::string::npos) continue;
            for (const std::string kind : {"white", "pink", "babble"})
                for (const double db : {10.0, 15.0}) {
                    const Labelled l = noisy(cache, clean, kind, db);
                    std::vector<double> sg, wg;
                    int r = 0;
                    scoreRightText(l, &sg, &wg, &r);
                    std::printf("%-32s right text: %d of %zu sentences refused; sentence gaps "
                                "%s (%.1f dB above the noise)\n",
                                l.name.c_str(), r, sg.size(), spread(sg).c_str(),
                                svk::align::speechToNoiseDb(
                                    svk::align::readMono(l.wav.string(), svk::align::kAlignRate)));
                    refused += r;
                    sentences += static_cast<int>(sg.size());
                }
        }
        std::printf("noisy right texts: %d of %d sentences refused\n", refused, sentences);
        return 0;
    }
    // SVK_BENCH_ALIGN_PART=noise: only the noisy copies and the long pauses.
    if (part && std::string(part) == "noise") {
        const NoiseFigures noise = noiseFigures(cache, set, transcriptPath);
        if (!noise.ok) return 1;
        printNoise(noise, 0);
        return 0;
    }
    // SVK_BENCH_ALIGN_PART=new: only the noisy, long and subtitled material.
    if (part && std::string(part) == "new") {
        const NoiseFigures noise = noiseFigures(cache, set, transcriptPath);
        const PodcastFigures pod = podcastFigures(cache, cleanPieces(set));
        if (!noise.ok || !pod.ok) return 1;
        printNoiseAndPodcast(noise, pod);
        return 0;
    }
    std::vector<double> errors;
    double audioSeconds = 0, cpuSeconds = 0;
    // SVK_BENCH_ALIGN_ONLY=TEXT: only the recordings whose name holds TEXT,
    // and no long runs (for tuning by hand).
    const char* only = std::getenv("SVK_BENCH_ALIGN_ONLY");
    // SVK_BENCH_ALIGN_DECISION_ONLY: no boundaries either, only the match
    // decision (for trying its limits by hand).
    const bool decisionOnly = only && std::getenv("SVK_BENCH_ALIGN_DECISION_ONLY");
    // With SVK_BENCH_ALIGN_ONLY set, a failed recording is passed over instead of ending the run.
    // With decisionOnly, the loop stops before measuring anything.
    for (const auto& l : set) {
        if (only && l.name.find(only) == std::string::npos) continue;
        if (decisionOnly) break;
        // By hand, a recording with sentences refused is passed over, so
        // the rest still show how a change decides.
        if (!measure(l, transcriptPath, cache, &errors, &audioSeconds, &cpuSeconds) && !only)
            return 1;
    }
    // A zero placeholder when nothing was measured, so the median and share below are defined.
    if (errors.empty()) errors.push_back(0);
    std::sort(errors.begin(), errors.end());
    const double median = errors[errors.size() / 2];
    const double within = 100.0 *
                          static_cast<double>(std::count_if(errors.begin(), errors.end(),
                                                            [](double e) { return e <= 0.05; })) /
                          errors.size();
    std::printf("%zu boundaries in %zu recordings (%.0f s of audio)\n", errors.size(), set.size(),
                audioSeconds);

    // The match decision on the synthesized voices' right texts.
    std::vector<double> sentenceGaps, wordGaps;
    int synthRefused = 0;
    // The right-text decision runs on every recording in the set, including the tempo and 8 kHz
    // copies, filtered only by SVK_BENCH_ALIGN_ONLY.
    for (const auto& l : set) {
        if (only && l.name.find(only) == std::string::npos) continue;
        std::vector<double> sg, wg;
        int refused = 0;
        scoreRightText(l, &sg, &wg, &refused);
        std::printf(
            "%-32s right text: %d of %zu sentences refused; sentence gaps %s; word gaps %s\n",
            l.name.c_str(), refused, sg.size(), spread(sg).c_str(), spread(wg).c_str());
        sentenceGaps.insert(sentenceGaps.end(), sg.begin(), sg.end());
        wordGaps.insert(wordGaps.end(), wg.begin(), wg.end());
        synthRefused += refused;
    }
    std::printf(
        "synthesized right texts: %d of %zu sentences refused; sentence gaps %s; word gaps %s\n",
        synthRefused, sentenceGaps.size(), spread(sentenceGaps).c_str(), spread(wordGaps).c_str());
    RealFigures real;
    const bool haveReal = judgeRealVoices(&real);
    if (!haveReal)
        std::printf("real voices skipped: alsa-utils' /usr/share/sounds/alsa is not installed\n");
    // Both sweep and dump read `judged`, which is complete only after scoreRightText and
    // judgeRealVoices have run.
    if (std::getenv("SVK_BENCH_ALIGN_SWEEP")) sweep();
    if (const char* dump = std::getenv("SVK_BENCH_ALIGN_DUMP")) dumpJudged(dump);
    if (only) return 0;

    const NoiseFigures noise = noiseFigures(cache, set, transcriptPath);
    if (!noise.ok) return 1;
    // Growth and memory: the program itself on 5 and 30 minutes.
    int rep5 = 0, rep30 = 0;
    const fs::path wav5 = longRecording(cache, set.front(), 5, &rep5);
    const fs::path wav30 = longRecording(cache, set.front(), 30, &rep30);
    // Runs the svk-build tool as a child so its CPU time and peak memory are measured apart from
    // this process. The lesson size is read before the output is removed, and a failed run throws
    // only after cleanup.
    auto build = [&](const fs::path& wav, int minutes) {
        const fs::path out = cache / ("long-" + std::to_string(minutes) + "min.svk");
        Usage u = runMeasured(
            {SVK_BUILD_TOOL, "--recording", wav.string(), "--transcript",
             (cache / ("long-" + std::to_string(minutes) + "min-transcript.txt")).string(), "-o",
             out.string()});
        const double size = fs::exists(out) ? static_cast<double>(fs::file_size(out)) : 0;
        fs::remove(out);
        fs::remove(fs::path(out).replace_extension(".txt"));
        if (u.status != 0) throw std::runtime_error("svk-build failed on " + wav.string());
        return std::make_pair(u, size);
    };
    auto [u5, size5] = build(wav5, 5);
    auto [u30, size30] = build(wav30, 30);
    int rate = 0;
    const double seconds5 = static_cast<double>(readWav(wav5, &rate).size()) / rate;
    const double seconds30 = static_cast<double>(readWav(wav30, &rate).size()) / rate;
    std::printf("5 min: %.0f s audio, %.1f s CPU, %ld kB peak; 30 min: %.0f s audio, %.1f s CPU, "
                "%ld kB peak, lesson %.0f kB\n",
                seconds5, u5.cpu, u5.maxRssKb, seconds30, u30.cpu, u30.maxRssKb, size30 / 1024);
    (void)size5;
    // CPU per audio second at 30 minutes over that at 5 minutes, where 1.0 means the cost grows
    // linearly with length. For example, 20 s of CPU for 300 s of audio and 150 s of CPU for 1800
    // s gives 0.0833 / 0.0667 = 1.25.
    const double growth = (u30.cpu / seconds30) / (u5.cpu / seconds5);

    const PodcastFigures pod = podcastFigures(cache, cleanPieces(set));
    if (!pod.ok) return 1;
    std::printf("FIGURE align_boundary_median_ms: %.1f\n", 1000 * median);
    std::printf("FIGURE align_within_50ms_pct: %.1f\n", within);
    std::printf("FIGURE align_realtime_factor: %.1f\n", seconds30 / u30.cpu);
    std::printf("FIGURE align_time_growth: %.2f\n", growth);
    // Peak memory in bytes over the 30-minute lesson's size in bytes.
    std::printf("FIGURE align_peak_rss_over_lesson: %.2f\n", u30.maxRssKb * 1024.0 / size30);
    printNoiseAndPodcast(noise, pod);
    if (haveReal) {
        std::printf("FIGURE real_wrong_text_accepted_pct: %.1f\n", real.wrongAcceptedPct);
        std::printf("FIGURE real_right_text_refused_pct: %.1f\n", real.rightRefusedPct);
        std::printf("FIGURE one_word_wrong_flagged_pct: %.1f\n", real.oneWordFlaggedPct);
    }
    // These totals cover only the in-process measure() runs of the labelled set, timed with
    // std::clock.
    std::printf("(the labelled set's own run: %.0f s of audio in %.1f s of CPU)\n", audioSeconds,
                cpuSeconds);
    return 0;
}

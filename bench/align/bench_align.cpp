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
#include "RealVoices.h"
#include "align/RecordingLesson.h"
#include "align/TextNormalizer.h"
#include "builder/Speech.h"

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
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

struct Word {
    double start = 0, end = 0;
};
struct Labelled {
    std::string name;
    fs::path wav;
    std::vector<std::vector<Word>> truth; // per sentence
};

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

void saveTruth(const fs::path& p, const std::vector<std::vector<Word>>& t) {
    std::ofstream o(p);
    o.precision(6);
    for (const auto& s : t) {
        for (const auto& w : s)
            o << w.start << ' ' << w.end << ' ';
        o << '\n';
    }
}
std::vector<std::vector<Word>> loadTruth(const fs::path& p) {
    std::vector<std::vector<Word>> t;
    std::ifstream in(p);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::vector<Word> s;
        Word w;
        while (ls >> w.start >> w.end)
            s.push_back(w);
        t.push_back(s);
    }
    return t;
}

std::string transcript(int repeats = 1) {
    std::string t;
    for (int r = 0; r < repeats; ++r)
        for (const char* s : kPassage)
            t += std::string(s) + "\n";
    return t;
}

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
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The clean recording of one voice at 16 kHz: the sentences with pauses of
// 0.5 s between them, and each word's times.
Labelled makeVoice(const fs::path& cache, const std::string& voice) {
    Labelled l{voice + "-clean", cache / (voice + "-clean.wav"), {}};
    const fs::path truth = cache / (voice + "-clean.times");
    if (fs::exists(l.wav) && fs::exists(truth)) {
        l.truth = loadTruth(truth);
        return l;
    }
    const int rate = 16000;
    std::vector<std::string> texts(std::begin(kPassage), std::end(kPassage));
    auto spoken = svk::build::synthesize(texts, rate, voice);
    std::vector<int16_t> all(static_cast<size_t>(0.4 * rate), 0);
    for (const auto& s : spoken) {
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

Labelled variant(const fs::path& cache, const Labelled& clean, const std::string& kind) {
    std::string base = clean.name.substr(0, clean.name.size() - 6);
    Labelled l{base + "-" + kind, cache / (base + "-" + kind + ".wav"), clean.truth};
    double scale = 1.0;
    if (kind == "tempo085") scale = 1 / 0.85;
    if (kind == "tempo115") scale = 1 / 1.15;
    for (auto& s : l.truth)
        for (auto& w : s) {
            w.start *= scale;
            w.end *= scale;
        }
    if (fs::exists(l.wav)) return l;
    if (kind == "noise20") {
        int rate = 0;
        auto x = readWav(clean.wav, &rate);
        double power = 0;
        size_t voiced = 0;
        for (auto v : x)
            if (v != 0) {
                power += static_cast<double>(v) * v;
                ++voiced;
            }
        power /= std::max<size_t>(1, voiced);
        const double sigma = std::sqrt(power / 100.0); // 20 dB below the speech
        std::mt19937 rng(7);
        std::normal_distribution<double> n(0.0, sigma);
        for (auto& v : x)
            v = static_cast<int16_t>(std::clamp(v + n(rng), -32768.0, 32767.0));
        writeWav(l.wav, x, rate);
    } else if (kind == "tempo085" || kind == "tempo115") {
        if (run({"sox", clean.wav.string(), l.wav.string(), "tempo", "-s", kind == "tempo085" ? "0.85" : "1.15"}) != 0)
            throw std::runtime_error("sox failed (Debian package sox)");
    } else if (kind == "8k") {
        if (run({"sox", clean.wav.string(), "-r", "8000", l.wav.string()}) != 0)
            throw std::runtime_error("sox failed (Debian package sox)");
    }
    return l;
}

struct Usage {
    double cpu = 0;
    long maxRssKb = 0;
    int status = -1;
};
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
    u.cpu = ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + ru.ru_stime.tv_sec + ru.ru_stime.tv_usec / 1e6;
    u.maxRssKb = ru.ru_maxrss;
    return u;
}

// The clean passage of the HTS voice repeated to at least `minutes`.
fs::path longRecording(const fs::path& cache, const Labelled& clean, int minutes, int* repeats) {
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
    int kind = -1, wrongWord = -1;
    svk::align::SentenceAlignment a;
};
std::vector<Judged> judged;

struct RealFigures {
    double wrongAcceptedPct = 0, rightRefusedPct = 0, oneWordFlaggedPct = 0;
};
bool judgeRealVoices(RealFigures* f) {
    namespace rv = svk::align::realvoices;
    if (!rv::available()) return false;
    const auto all = rv::cases();
    rv::Judge judge(all);
    int wrong = 0, wrongAccepted = 0, right = 0, rightRefused = 0, oneWord = 0, oneWordFlagged = 0;
    for (const auto& c : all) {
        const auto a = judge.judge(c);
        judged.push_back({static_cast<int>(c.kind), c.wrongWord, a});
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
    std::vector<AlignSentence> sentences;
    std::set<std::string> vocabulary;
    for (const char* line : kPassage) {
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
    Lexicon lex = lookUpWords(vocabulary, defaultDictionaryPath());
    for (auto& s : sentences)
        for (auto& t : s.tokens)
            std::erase_if(t.forms, [&](const SpokenForm& f) {
                return !std::all_of(f.begin(), f.end(),
                                    [&](const std::string& w) { return lex.has(w); });
            });
    Aligner aligner(lex);
    const auto audio = readMono(l.wav.string(), kAlignRate);
    const auto aligned = aligner.align(audio, sentences);
    for (size_t s = 0; s < aligned.size(); ++s) {
        const auto& a = aligned[s];
        judged.push_back({-1, -1, a});
        sentenceGaps->push_back(a.scoreGap);
        *refused += !a.matched;
        for (size_t w = 0; w < a.tokens.size(); ++w) {
            const auto& t = a.tokens[w];
            wordGaps->push_back(t.scoreGap);
            if (!t.matched)
                std::printf("  %s: sentence %zu word %zu \"%s\" (%.0f ms) flagged, gap %+.2f\n",
                            l.name.c_str(), s + 1, w + 1,
                            sentences[s].tokens[w].forms.front().front().c_str(),
                            1000 * (t.end - t.start), t.scoreGap);
        }
    }
}

// The decision again with other limits, from the scores kept.
void sweep() {
    namespace rv = svk::align::realvoices;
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

std::string spread(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    char b[160];
    std::snprintf(b, sizeof b, "min %+.2f, median %+.2f, 99th percentile %+.2f, max %+.2f",
                  v.front(), v[v.size() / 2], v[v.size() * 99 / 100], v.back());
    return b;
}

} // namespace

int main() {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const fs::path cache = SVK_BENCH_CACHE;
    fs::create_directories(cache);
    const fs::path transcriptPath = cache / "passage.txt";
    std::ofstream(transcriptPath) << transcript();

    std::vector<Labelled> set;
    for (const std::string voice : {"cmu_us_slt_arctic_hts", "kal_diphone", "ked_diphone"}) {
        Labelled clean = makeVoice(cache, voice);
        set.push_back(clean);
        for (const std::string kind : {"noise20", "tempo085", "tempo115", "8k"})
            set.push_back(variant(cache, clean, kind));
    }

    std::vector<double> errors;
    double audioSeconds = 0, cpuSeconds = 0;
    // SVK_BENCH_ALIGN_ONLY=TEXT: only the recordings whose name holds TEXT,
    // and no long runs (for tuning by hand).
    const char* only = std::getenv("SVK_BENCH_ALIGN_ONLY");
    for (const auto& l : set) {
        if (only && l.name.find(only) == std::string::npos) continue;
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
            return 1;
        }
        cpuSeconds += cpu;
        audioSeconds += r.seconds;
        if (r.wordTimes.size() != l.truth.size()) {
            std::cerr << l.name << ": " << r.unaligned.size() << " sentences left out\n";
            return 1;
        }
        std::vector<double> mine, startBias, endBias;
        for (size_t s = 0; s < l.truth.size(); ++s) {
            if (r.wordTimes[s].size() != l.truth[s].size()) {
                std::cerr << l.name << ": sentence " << s + 1 << " has " << r.wordTimes[s].size() << " words, not "
                          << l.truth[s].size() << "\n";
                return 1;
            }
            for (size_t w = 0; w < l.truth[s].size(); ++w) {
                mine.push_back(std::abs(r.wordTimes[s][w].first - l.truth[s][w].start));
                mine.push_back(std::abs(r.wordTimes[s][w].second - l.truth[s][w].end));
                startBias.push_back(r.wordTimes[s][w].first - l.truth[s][w].start);
                endBias.push_back(r.wordTimes[s][w].second - l.truth[s][w].end);
            }
        }
        std::sort(mine.begin(), mine.end());
        std::sort(startBias.begin(), startBias.end());
        std::sort(endBias.begin(), endBias.end());
        const double worstGap = *std::max_element(r.scoreGaps.begin(), r.scoreGaps.end());
        const double within = static_cast<double>(std::count_if(mine.begin(), mine.end(), [](double e) { return e <= 0.05; }));
        std::printf("%-32s %4zu boundaries  median %5.1f ms  within 50 ms %5.1f%%  (%.1f s audio, %.1f s CPU, "
                    "worst sentence score %.2f; median signed error: starts %+.1f ms, ends %+.1f ms)\n",
                    l.name.c_str(), mine.size(), 1000 * mine[mine.size() / 2], 100 * within / mine.size(),
                    r.seconds, cpu, worstGap, 1000 * startBias[startBias.size() / 2], 1000 * endBias[endBias.size() / 2]);
        errors.insert(errors.end(), mine.begin(), mine.end());
        fs::remove(req.outputPath);
        fs::remove(fs::path(req.outputPath).replace_extension(".txt"));
    }
    std::sort(errors.begin(), errors.end());
    const double median = errors[errors.size() / 2];
    const double within = 100.0 * static_cast<double>(std::count_if(errors.begin(), errors.end(), [](double e) { return e <= 0.05; })) / errors.size();
    std::printf("%zu boundaries in %zu recordings (%.0f s of audio)\n", errors.size(), set.size(), audioSeconds);

    // The match decision on the synthesized voices' right texts.
    std::vector<double> sentenceGaps, wordGaps;
    int synthRefused = 0;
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
    if (std::getenv("SVK_BENCH_ALIGN_SWEEP")) sweep();

    if (only) return 0;
    // Growth and memory: the program itself on 5 and 30 minutes.
    int rep5 = 0, rep30 = 0;
    const fs::path wav5 = longRecording(cache, set.front(), 5, &rep5);
    const fs::path wav30 = longRecording(cache, set.front(), 30, &rep30);
    auto build = [&](const fs::path& wav, int minutes) {
        const fs::path out = cache / ("long-" + std::to_string(minutes) + "min.svk");
        Usage u = runMeasured({SVK_BUILD_TOOL, "--recording", wav.string(), "--transcript",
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
    std::printf("5 min: %.0f s audio, %.1f s CPU, %ld kB peak; 30 min: %.0f s audio, %.1f s CPU, %ld kB peak, lesson %.0f kB\n",
                seconds5, u5.cpu, u5.maxRssKb, seconds30, u30.cpu, u30.maxRssKb, size30 / 1024);
    (void)size5;
    const double growth = (u30.cpu / seconds30) / (u5.cpu / seconds5);

    std::printf("FIGURE align_boundary_median_ms: %.1f\n", 1000 * median);
    std::printf("FIGURE align_within_50ms_pct: %.1f\n", within);
    std::printf("FIGURE align_realtime_factor: %.1f\n", seconds30 / u30.cpu);
    std::printf("FIGURE align_time_growth: %.2f\n", growth);
    std::printf("FIGURE align_peak_rss_over_lesson: %.2f\n", u30.maxRssKb * 1024.0 / size30);
    if (haveReal) {
        std::printf("FIGURE real_wrong_text_accepted_pct: %.1f\n", real.wrongAcceptedPct);
        std::printf("FIGURE real_right_text_refused_pct: %.1f\n", real.rightRefusedPct);
        std::printf("FIGURE one_word_wrong_flagged_pct: %.1f\n", real.oneWordFlaggedPct);
    }
    std::printf("(the labelled set's own run: %.0f s of audio in %.1f s of CPU)\n", audioSeconds, cpuSeconds);
    return 0;
}

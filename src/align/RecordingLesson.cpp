// The job behind "svk-build SCRIPT" with a recording and "svk-build
// --recording ... --transcript ...": read, pronounce, align, check, write.
#include "align/RecordingLesson.h"

#include "builder/LessonBuilder.h"
#include "builder/Speech.h"
#include "writer/LessonWriter.h"
#include "align/TranscriptScript.h"

#include "align/AudioSource.h"
#include "align/JapaneseText.h"
#include "align/Pronouncer.h"
#include "align/RecordingInputs.h"
#include "align/TextNormalizer.h"
#include "builder/OutputPaths.h"
#include "model/Cp932.h"
#include "model/FileAccess.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <new>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace svk::build {

namespace fs = std::filesystem;
using namespace svk::align;

namespace {

// One clear sentence that stops the job, and what kind of failure it is.
class JobError : public std::runtime_error {
public:
    // detailCode is -1 when there is no finer code. run() copies kind and detailCode into the
    // result.
    JobError(RecordingFailure kind, const std::string& what, int detailCode = -1)
        : std::runtime_error(what), kind_(kind), detailCode_(detailCode) {}
    RecordingFailure kind() const { return kind_; }
    int detailCode() const { return detailCode_; }

private:
    RecordingFailure kind_;
    int detailCode_;
};

// A transcript or script file, refused without waiting when it is not a
// regular file (a FIFO, a device, a folder) or larger than `maxBytes`.
std::string readText(const std::string& path, const char* what, uint64_t maxBytes) {
    try {
        // readRegularFile refuses a file that is not regular or is over maxBytes, so a pipe or a
        // device never blocks the job.
        return svk::readRegularFile(path, maxBytes);
    } catch (const svk::FileTooLargeError&) {
        // The size in the message is maxBytes shifted right by 20, that is, whole megabytes
        // rounded down.
        throw JobError(RecordingFailure::TranscriptUnreadable,
                       std::string("the ") + what + " \"" + path + "\" is larger than " +
                           std::to_string(maxBytes >> 20) + " MB, far more than a recording of " +
                           std::to_string(static_cast<int>(kMaxRecordingSeconds / 3600)) +
                           " hours can say; is it the right file?");
    } catch (const std::exception&) {
        std::string error;
        // The file is opened again only to learn why the read failed. The descriptor is closed at
        // once, and the error text is sorted into folder, device or pipe, or other.
        const int fd = svk::openRegularFile(path, error);
        if (fd >= 0) ::close(fd);
        const bool notAFile = error.find("not a regular file") != std::string::npos;
        const bool folder = error.find("it is a folder") != std::string::npos;
        throw JobError(RecordingFailure::TranscriptUnreadable,
                       std::string("cannot read the ") + what + " \"" + path + "\": " +
                           (folder          ? "it is a folder, not a text file"
                            : notAFile      ? "it is a device or a pipe, not a text file"
                            : error.empty() ? "it cannot be read"
                                            : error.substr(error.rfind(": ") + 2)));
    }
}

// A file's identity is its device and inode, so two different paths to the same file compare
// equal.
struct FileId {
    dev_t dev = 0;
    ino_t ino = 0;
    bool exists = false;
};
FileId idOf(const std::string& path) {
    struct stat st {};
    // An empty path or a failing stat gives exists = false, and the output check skips such an
    // entry.
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return {};
    return {st.st_dev, st.st_ino, true};
}

// Little words that tell a language apart. The foreign ones are not
// English words, or rare ones: "die", "van", "met" and the like are left out.
const std::set<std::string> kEnglishFunctionWords = {
    "the",   "a",     "an",   "and",   "of",   "to",  "in",   "is", "was",  "it",  "that",  "with",
    "for",   "on",    "he",   "she",   "they", "we",  "you",  "i",  "his",  "her", "their", "this",
    "at",    "by",    "from", "but",   "not",  "are", "were", "be", "have", "has", "had",   "will",
    "would", "there", "what", "which", "who",  "as",  "or",   "my", "your"};
// Words shared by two languages ("des") appear twice in the list. The set keeps one copy, so each
// counts once.
const std::set<std::string> kForeignFunctionWords = {
    // German
    "der", "das", "und", "ist", "nicht", "ein", "eine", "einen", "dem", "den", "des", "mit", "sich",
    "auf", "ich", "sie", "wir", "aber", "auch", "vom", "zum", "zur", "unter", "oder", "wie", "sind",
    "nach", "bei",
    // French
    "le", "la", "les", "et", "est", "une", "de", "du", "des", "dans", "pour", "pas", "qui", "que",
    "sur", "avec", "il", "elle", "nous", "vous", "ils", "sont", "au", "aux", "ce", "cette", "je",
    "mais", "ou",
    // Spanish, Italian, Portuguese
    "el", "los", "las", "es", "del", "por", "con", "una", "uno", "lo", "se", "su", "sus", "para",
    "di", "che", "non", "gli", "della", "nel", "sono", "da", "em", "os", "nao", "um", "uma",
    // Dutch
    "het", "een", "niet", "zijn", "ik", "dat", "voor", "maar"};

// Every output can be written where it is to go: told before any work.
void checkOutputPlaces(const RecordingRequest& req) {
    // A missing output is reported with the OutputIsInput kind, the kind used for every problem
    // with the output names.
    if (req.outputPath.empty())
        throw JobError(RecordingFailure::OutputIsInput, "no output file given");
    // The explanation file beside the lesson is an output as well, and so is the written script
    // when one was asked for.
    std::vector<std::string> outputs = {req.outputPath, explanationPathFor(req.outputPath)};
    if (!req.writeScriptPath.empty()) outputs.push_back(req.writeScriptPath);
    // checkOutputs is given an empty list of inputs. Any non-empty message it returns stops the
    // job before any work.
    if (const std::string clash = checkOutputs({}, outputs); !clash.empty())
        throw JobError(RecordingFailure::OutputIsInput, clash);
    // Each output's place is checked in turn; the first one that cannot be written stops the job.
    for (const std::string& out : outputs)
        if (const std::string wrong = svk::checkOutputPlace(out); !wrong.empty())
            throw JobError(RecordingFailure::CannotWrite, wrong + "; nothing was written");
}

// No word longer than the pronouncer takes: said before any work, naming it.
void checkWordLengths(const LessonScript& script) {
    for (const auto& sentence : script.sentences)
        for (const auto& tok : sentence.spokenWords) {
            // The length is taken in bytes of the bare word, so a word with non-ASCII letters
            // reaches the limit with fewer characters.
            const std::string w = bareWord(tok);
            if (w.size() > kMaxWordLetters)
                throw JobError(RecordingFailure::NoPronunciation,
                               "the transcript holds a word of " + std::to_string(w.size()) +
                                   " letters (\"" + w.substr(0, 24) +
                                   "...\"); a word may have at most " +
                                   std::to_string(kMaxWordLetters) + " letters");
        }
}

// The recording against its text's length in speech, bounded from both
// sides by the text's letters alone, before the text is pronounced or the
// recording read: English says 0.5 to 1.5 sounds a letter (a digit up to
// four), about 13 sounds a second. The finer check after the pronunciations
// decides the cases between.
void checkLengthFromSizes(double seconds, const LessonScript& script) {
    // fewest and most count sounds, not seconds. For example, "cat" gives 1.5 to 4.5 sounds, and
    // "2024" gives 4 to 16. Other characters add nothing.
    double fewest = 0, most = 0;
    for (const auto& sentence : script.sentences)
        for (const auto& tok : sentence.spokenWords)
            for (const char c : tok) {
                if (std::isalpha(static_cast<unsigned char>(c))) {
                    fewest += 0.5;
                    most += 1.5;
                } else if (std::isdigit(static_cast<unsigned char>(c))) {
                    fewest += 1;
                    most += 4;
                }
            }
    // 0.075 s a sound is about 13 sounds a second. For example, 1000 letters give 37.5 s at fewest
    // and 112.5 s at most.
    fewest *= 0.075;
    most *= 0.075;
    // For example, with 1000 letters the recording is refused when it is below 0.35 × 37.5 s,
    // about 13 s.
    if (seconds < 0.35 * fewest)
        throw JobError(RecordingFailure::RecordingTooShort,
                       "the recording (" + recordingTime(seconds) +
                           ") is far shorter than its text, which takes at least " +
                           recordingTime(fewest) + " to say; is it the right recording?");
    // For example, with 1000 letters the recording is refused above 4 × 112.5 s + 60 s, that is,
    // 510 s.
    if (seconds > 4.0 * most + 60.0)
        throw JobError(RecordingFailure::RecordingTooLong,
                       "the recording (" + recordingTime(seconds) +
                           ") is far longer than its text, which takes at most " +
                           recordingTime(most) + " to say; is it the whole transcript?");
}

// The lesson's title as typed (a Japanese title stays Japanese): the first
// of the given title and the recording's name that the lesson's code page
// can hold, line breaks and other control characters as blanks; else its
// ASCII letters, else "Recording".
std::string lessonTitle(const std::string& typed, const std::string& recordingName) {
    // The typed title and the recording's name are tried in that order, each as a copy, so the
    // inputs are never changed.
    for (std::string t : {typed, recordingName}) {
        for (char& c : t)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
        // Blanks are trimmed at both ends, and a name that is only blanks moves on to the next
        // candidate.
        const auto b = t.find_first_not_of(' '), e = t.find_last_not_of(' ');
        if (b == std::string::npos) continue;
        t = t.substr(b, e - b + 1);
        // The conversion is only a test that the whole title fits code page 932. When it does not,
        // the ASCII fold is used, unless that too is empty.
        try {
            (void)svk::utf8ToCp932(t);
            return t;
        } catch (const svk::EncodingError&) {
            if (std::string folded = svk::align::asciiFold(t); !folded.empty()) return folded;
        }
    }
    return "Recording";
}

// The script without the given sentences: paragraphs, chapters and lessons
// renumbered; a lesson on an element of a left-out sentence is dropped.
LessonScript withoutSentences(const LessonScript& in, const std::set<int>& drop) {
    // The copy keeps every other field, such as the recording and the announcements. Sentences,
    // paragraphs and chapters are then rebuilt.
    LessonScript out = in;
    out.sentences.clear();
    out.paragraphs.clear();
    out.chapters.clear();
    // Old global numbers -> new, per level: 0 sentence, 1 clause, 2 phrase, 3 colloc, 4 word.
    std::vector<std::vector<int>> map(5);
    std::vector<int> next(5, 0);
    for (size_t s = 0; s < in.sentences.size(); ++s) {
        const auto& sn = in.sentences[s];
        const bool keep = !drop.count(static_cast<int>(s));
        // The numbers are global and run through the sentences in order: each sentence adds one at
        // level 0 and its clauses, phrases, collocations and words at levels 1 to 4.
        const size_t counts[5] = {1, sn.clauses.size(), sn.phrases.size(), sn.collocations.size(), sn.words.size()};
        for (int l = 0; l < 5; ++l)
            for (size_t k = 0; k < counts[l]; ++k)
                map[l].push_back(keep ? next[l]++ : -1);
    }
    for (size_t c = 0; c < in.chapters.size(); ++c) {
        ScriptChapter ch = in.chapters[c];
        ch.firstParagraph = static_cast<int>(out.paragraphs.size());
        for (int p = in.chapters[c].firstParagraph; p <= in.chapters[c].lastParagraph; ++p) {
            ScriptParagraph pr = in.paragraphs[static_cast<size_t>(p)];
            // Paragraph and chapter ranges are inclusive. The new first index is where the output
            // lists stand now.
            pr.firstSentence = static_cast<int>(out.sentences.size());
            for (int s = in.paragraphs[static_cast<size_t>(p)].firstSentence;
                 s <= in.paragraphs[static_cast<size_t>(p)].lastSentence; ++s) {
                if (drop.count(s)) continue;
                ScriptSentence sn = in.sentences[static_cast<size_t>(s)];
                // The chapter and paragraph indices are the ones the enclosing chapter and
                // paragraph will get when pushed. They are pushed, because this sentence makes
                // them non-empty.
                sn.chapter = static_cast<int>(out.chapters.size());
                sn.paragraph = static_cast<int>(out.paragraphs.size());
                out.sentences.push_back(std::move(sn));
            }
            // A paragraph whose sentences were all dropped ends with last < first and is not
            // added. The same holds for an emptied chapter.
            pr.lastSentence = static_cast<int>(out.sentences.size()) - 1;
            if (pr.lastSentence >= pr.firstSentence) out.paragraphs.push_back(pr);
        }
        ch.lastParagraph = static_cast<int>(out.paragraphs.size()) - 1;
        if (ch.lastParagraph >= ch.firstParagraph) out.chapters.push_back(ch);
    }
    out.clusters.clear();
    for (const auto& c : in.clusters) {
        ScriptCluster nc{c.title, {}};
        for (const auto& l : c.lessons) {
            // Lesson type 6 is a sentence (level 0), and types 5 down to 2 are levels 1 to 4. Any
            // other type is out of range and is skipped.
            const int level = l.tp == 6 ? 0 : 6 - l.tp; // 5 clause -> 1 ... 2 word -> 4
            // A lesson whose number lies outside its level's table is dropped, as is one on a
            // dropped element.
            if (level < 0 || level > 4 || l.no < 0 || static_cast<size_t>(l.no) >= map[level].size()) continue;
            const int no = map[level][static_cast<size_t>(l.no)];
            if (no < 0) continue;
            ScriptLesson x = l;
            x.no = no;
            nc.lessons.push_back(x);
        }
        // Yes/No jumps stay inside the shortened cluster.
        const long n = static_cast<long>(nc.lessons.size());
        for (long i = 0; i < n; ++i) {
            auto& l = nc.lessons[static_cast<size_t>(i)];
            if (!l.Qyn) continue;
            // YnYgo is an offset from the lesson itself. Its target is clamped into the cluster,
            // and the last lesson keeps its offset. For example, i = 3, YnYgo = 5, n = 6 gives
            // target 8, clamped to 5, so the offset becomes 2.
            if (i != n - 1) l.YnYgo = static_cast<int32_t>(std::clamp<long>(i + l.YnYgo, 0, n - 1) - i);
            // YnNbk is an offset from the lesson after this one. For example, i = 0, YnNbk = -3
            // gives target -2, clamped to 0, so the stored offset becomes -1.
            l.YnNbk = static_cast<int32_t>(std::clamp<long>(i + l.YnNbk + 1, 0, n - 1) - i - 1);
        }
        // A cluster left with no lesson is dropped.
        if (!nc.lessons.empty()) out.clusters.push_back(std::move(nc));
    }
    return out;
}

// Whether the quick form's text is subtitles rather than a plain transcript.
bool usesSubtitles(const RecordingRequest& req) {
    // Subtitles are in use when a subtitle file or a track number of 0 or more was given.
    return !req.subtitlePath.empty() || req.subtitleTrack >= 0;
}

// The English subtitles as the transcript's sentences, each with its cues'
// span; a sentence without a word (only punctuation, or letters of another
// script) is left out with its times.
std::vector<TimedSentence> subtitleSentences(const RecordingRequest& req,
                                             const std::string& recording) {
    std::vector<Cue> cues;
    try {
        // Reading failures become SubtitlesUnreadable, with the SubtitleFailure code kept as the
        // detail code.
        cues = readEnglishSubtitles(req.subtitlePath, req.subtitleTrack, recording);
    } catch (const SubtitleError& e) {
        throw JobError(RecordingFailure::SubtitlesUnreadable,
                       e.what() + (e.detail().empty() ? std::string() : ": " + e.detail()),
                       static_cast<int>(e.code()));
    }
    std::vector<TimedSentence> out;
    for (TimedSentence& t : sentencesFromCues(std::move(cues))) {
        // Each cue text is rewritten as a transcript sentence. One that comes out empty is dropped
        // with its times, so cue times and sentences stay index for index.
        t.text = transcriptSentence(t.text);
        if (!t.text.empty()) out.push_back(std::move(t));
    }
    return out;
}

// The Japanese as given, its reading failures as JapaneseUnreadable.
JapaneseInput japaneseInput(const RecordingRequest& req, const std::string& recording) {
    try {
        // SubtitleError is caught first so that its code survives as the detail code. Any other
        // failure has none and keeps -1.
        return readJapanese(req.japanesePath, req.japaneseTrack, recording);
    } catch (const SubtitleError& e) {
        throw JobError(RecordingFailure::JapaneseUnreadable,
                       "the Japanese subtitles cannot be read: " + std::string(e.what()) +
                           (e.detail().empty() ? std::string() : ": " + e.detail()),
                       static_cast<int>(e.code()));
    } catch (const std::exception& e) {
        throw JobError(RecordingFailure::JapaneseUnreadable,
                       "the Japanese text cannot be read: " + std::string(e.what()));
    }
}

// Writes the lesson file: the recording streamed from the source, converted
// to 16-bit stereo at `rate`, then the structure, lessons and announcements.
void writeLesson(int fd, const std::string& path, const BuiltLesson& lesson,
                 const std::string& recording, AudioTrack track, int rate, int64_t frames,
                 JobControl& control) {
    // 16-bit stereo takes 4 bytes a frame, so dataSize is frames × 4.
    const tWAVEFORMATEX f = svk::pcm16Format(static_cast<uint32_t>(rate), 2);
    const uint64_t dataSize = static_cast<uint64_t>(frames) * 4;
    // The data must leave 64 bytes below the 32-bit size limit of the header.
    if (dataSize > 0xFFFFFFFFull - 64)
        throw JobError(RecordingFailure::CannotWrite,
                       "the recording is too long for a lesson file (4 GB)");
    // The descriptor is duplicated so that fclose closes only this copy, and `fd` stays open for
    // its owner.
    const int own = ::dup(fd);
    std::FILE* file = own < 0 ? nullptr : ::fdopen(own, "wb");
    if (!file) {
        // When fdopen fails, the duplicate is closed here because no stream owns it.
        if (own >= 0) ::close(own);
        throw JobError(RecordingFailure::CannotWrite,
                       "cannot write " + path + ": " + std::strerror(errno));
    }
    try {
        svk::ByteWriter out(file);
        svk::writeWaveHeader(out, f, dataSize);
        uint64_t written = 0;
        std::vector<char> bytes;
        streamStereo(
            recording, track, rate,
            [&](std::span<const int16_t> pcm) {
                // The samples are written low byte first whatever the host's byte order, giving
                // little-endian 16-bit PCM.
                bytes.resize(pcm.size() * 2);
                for (size_t i = 0; i < pcm.size(); ++i) {
                    const auto v = static_cast<uint16_t>(pcm[i]);
                    bytes[2 * i] = static_cast<char>(v & 0xFF);
                    bytes[2 * i + 1] = static_cast<char>(v >> 8);
                }
                out.putRaw(bytes.data(), bytes.size());
                written += bytes.size();
            },
            [&](double x) { control.report(x); });
        // The streamed bytes must equal the size promised in the header, which was derived from
        // the probed frame count.
        if (written != dataSize)
            throw JobError(RecordingFailure::AudioUnreadable,
                           "the recording changed while the lesson was written");
        svk::writeStructureBlock(out, lesson.model);
        svk::writeLessonBlock(out, lesson.model);
        svk::AnnouncementAudio ann;
        ann.format = lesson.format;
        ann.samples = lesson.announcements;
        ann.spans = lesson.model.Anc;
        svk::writeAnnouncementBlock(out, ann);
        out.flush();
    } catch (...) {
        // On any failure the stream is closed, so the duplicate is not leaked, and the error goes
        // on to the caller.
        std::fclose(file);
        throw;
    }
    // fclose flushes what is still buffered, so a failure here is a failed write too.
    if (std::fclose(file) != 0)
        throw JobError(RecordingFailure::CannotWrite,
                       "cannot write " + path + ": " + std::strerror(errno));
}

} // namespace

std::string recordingTime(double t) {
    // Negative times are shown as 0. The format is minutes:seconds with two decimals, so 75.5
    // gives "1:15.50" and 5.5 gives "0:05.50".
    if (t < 0) t = 0;
    char b[32];
    const int m = static_cast<int>(t / 60);
    std::snprintf(b, sizeof b, "%d:%05.2f", m, t - 60.0 * m);
    return b;
}

std::string unalignedReport(const std::vector<UnalignedSentence>& list) {
    // Each sentence adds one line: its 1-based number, time span, text and reason.
    std::string out;
    for (const auto& u : list)
        out += "sentence " + std::to_string(u.number) + " (" + recordingTime(u.start) + "-" +
               recordingTime(u.end) + ") \"" + u.text + "\": " + u.why + "\n";
    return out;
}

RecordingLessonJob::RecordingLessonJob(RecordingRequest request) : req_(std::move(request)) {}

void RecordingLessonJob::run() {
    // The library's own words ("std::bad_alloc", "vector::reserve") say
    // nothing to the one who reads them.
    static const char* const outOfMemory =
        "there is not enough memory to make this lesson; close other programs or use a shorter "
        "recording";
    // start() comes before the build and finish() after the result is set, whichever way the build
    // ended.
    control_.start();
    try {
        build();
        result_.ok = true;
    } catch (const JobCancelled&) {
        result_.cancelled = true;
        result_.failure = RecordingFailure::Cancelled;
        result_.error = "the build was cancelled; nothing was written";
    } catch (const ScriptError& e) {
        // The message names the script file, or else says whether the quick form's text was
        // subtitles or a transcript.
        const std::string where = !req_.scriptPath.empty() ? req_.scriptPath
                                  : usesSubtitles(req_)    ? std::string("the subtitles")
                                                           : std::string("the transcript");
        // A TranscriptError is a ScriptError of the quick form: Empty maps to TranscriptEmpty, and
        // every other kind to NotEnglish. A plain ScriptError maps to ScriptInvalid.
        const auto* t = dynamic_cast<const TranscriptError*>(&e);
        result_.failure = !t ? RecordingFailure::ScriptInvalid
                          : t->kind() == TranscriptError::Kind::Empty
                              ? RecordingFailure::TranscriptEmpty
                              : RecordingFailure::NotEnglish;
        result_.error = where + ": " + e.what();
    } catch (const JobError& e) {
        result_.failure = e.kind();
        result_.detailCode = e.detailCode();
        result_.error = e.what();
    } catch (const AudioError& e) {
        result_.failure = RecordingFailure::AudioUnreadable;
        result_.detailCode = static_cast<int>(e.code());
        result_.error = e.what();
    } catch (const std::bad_alloc&) {
        result_.failure = RecordingFailure::Other;
        result_.error = outOfMemory;
    } catch (const std::length_error&) {
        result_.failure = RecordingFailure::Other;
        result_.error = outOfMemory;
    } catch (const std::exception& e) {
        result_.failure = RecordingFailure::Other;
        result_.error = e.what();
    }
    // A stopped child program or a cut-off read fails in its own way once
    // the job is cancelled: the learner asked for the stop and is told so.
    if (!result_.ok && control_.cancelled()) {
        // Once cancelled, the cancellation replaces whatever failure the stop caused.
        result_.cancelled = true;
        result_.failure = RecordingFailure::Cancelled;
        result_.error = "the build was cancelled; nothing was written";
    }
    control_.finish();
}

void RecordingLessonJob::build() {
    RecordingResult& r = result_;
    // 1. The script, and where the recording is.
    std::string recording;
    LessonScript script;
    // The quick form is a recording with a transcript or subtitles, with no script text or script
    // file.
    const bool quick = req_.scriptText.empty() && req_.scriptPath.empty();
    // The quick form's sentences, and with subtitles each one's cue times.
    std::vector<std::vector<std::string>> paragraphs;
    std::vector<TimedSentence> cueTimes;
    std::string title;
    if (quick) {
        if (req_.recordingPath.empty() || (req_.transcriptPath.empty() && !usesSubtitles(req_)))
            throw JobError(RecordingFailure::Other,
                           "give a recording and its transcript or subtitles");
        recording = req_.recordingPath;
        // The output places are checked before any input is read.
        checkOutputPlaces(req_);
        // The recording's file name without its extension is the fallback title.
        title = lessonTitle(req_.title, fs::path(recording).stem().string());
        if (usesSubtitles(req_)) {
            cueTimes = subtitleSentences(req_, recording);
            std::vector<std::string> texts;
            std::string all;
            for (const auto& t : cueTimes) {
                texts.push_back(t.text);
                all += t.text + "\n";
            }
            // The English check runs on all sentences joined by newlines. An empty result is
            // refused just after as TranscriptEmpty.
            checkEnglishText(all, "the text");
            if (texts.empty())
                throw TranscriptError(TranscriptError::Kind::Empty,
                                      "no cue of the subtitles says anything");
            // All subtitle sentences form a single paragraph.
            paragraphs.push_back(std::move(texts));
        } else {
            const std::string transcript = readText(req_.transcriptPath, "transcript", kMaxTranscriptBytes);
            checkEnglishText(transcript, "the transcript");
            paragraphs = splitTranscript(transcript);
        }
        // script_ holds the generated script text. It is parsed like a written script, so both
        // forms go on from the same LessonScript.
        script_ =
            scriptFromSentences(paragraphs, {}, title, fs::path(recording).filename().string());
        script = parseLessonScript(script_);
    } else {
        checkOutputPlaces(req_);
        const std::string text = req_.scriptText.empty()
                                     ? readText(req_.scriptPath, "script", kMaxScriptBytes)
                                     : req_.scriptText;
        script = parseLessonScript(text);
        if (script.recording.utf8.empty())
            throw JobError(RecordingFailure::ScriptInvalid,
                           "the script names no recording (\"recording: FILE\")");
        fs::path p = script.recording.utf8;
        // A relative recording path is taken from the script file's folder. Script text given
        // directly keeps it relative to the working directory.
        if (p.is_relative() && !req_.scriptPath.empty()) p = fs::path(req_.scriptPath).parent_path() / p;
        recording = p.string();
        script_ = text;
    }
    // The Japanese: given by order or by the cues' times now, or, for
    // Japanese subtitles beside a plain transcript, by the aligned times.
    const JapaneseInput japanese = japaneseInput(req_, recording);
    // Each text is made code-page-932-safe and set on the sentence of the same index. Texts beyond
    // the sentence count are ignored, and an empty one leaves the sentence's Japanese unset.
    auto setJapanese = [&](const std::vector<std::string>& texts) {
        size_t dropped = 0;
        std::vector<std::string> safe;
        for (const auto& t : texts)
            safe.push_back(cp932Safe(t, dropped));
        for (size_t s = 0; s < safe.size() && s < script.sentences.size(); ++s)
            if (!safe[s].empty()) script.sentences[s].jpn = {safe[s], script.sentences[s].line};
        // In the quick form the script text is rebuilt with the Japanese, so a saved script
        // carries it.
        if (quick)
            script_ = scriptFromSentences(paragraphs, safe, title,
                                          fs::path(recording).filename().string());
        if (dropped)
            r.notes.push_back(std::to_string(dropped) +
                              (dropped == 1 ? " character" : " characters") +
                              " of the Japanese that code page 932 cannot hold " +
                              (dropped == 1 ? "was" : "were") + " left out");
    };
    // Plain lines are matched now by order. Japanese cues are matched now only when the English
    // came from subtitles; otherwise they wait for the aligned times.
    if (japanese.given && !japanese.timed) {
        try {
            setJapanese(japaneseByLines(japanese.lines, script.sentences.size()));
        } catch (const JapaneseError& e) {
            throw JobError(RecordingFailure::JapaneseUnreadable,
                           std::string(e.what()) +
                               ": give one line of Japanese for each English sentence (an English "
                               "sentence ends at \".\", \"!\" or \"?\")",
                           static_cast<int>(e.code()));
        }
    } else if (japanese.given && !cueTimes.empty()) {
        setJapanese(japaneseByTime(cueTimes, japanese.cues));
    }
    // The texts are checked only after the Japanese is in place, because it is part of them.
    checkTexts(script);
    checkWordLengths(script);

    // 2. No output may land on an input.
    fs::path txt = req_.outputPath;
    // For an output already ending in .txt, replace_extension leaves the path unchanged, and the
    // two files would be one.
    txt.replace_extension(".txt");
    if (txt == fs::path(req_.outputPath))
        throw JobError(RecordingFailure::OutputIsInput,
                       "the lesson file must not end in .txt: its explanation file " +
                           txt.string() + " would be the lesson itself");
    const std::vector<std::pair<std::string, std::string>> inputs = {
        {req_.scriptPath, "the script"},
        {req_.transcriptPath, "the transcript"},
        {recording, "the recording"},
        {req_.subtitlePath, "the subtitles"},
        {req_.japanesePath, "the Japanese text"}};
    // Every output that exists is compared with every input that exists, by device and inode. An
    // empty or new output is skipped.
    for (const std::string& out : {req_.outputPath, txt.string(), req_.writeScriptPath}) {
        const FileId o = idOf(out);
        if (!o.exists) continue;
        for (const auto& [in, what] : inputs) {
            const FileId i = idOf(in);
            if (i.exists && i.dev == o.dev && i.ino == o.ino)
                throw JobError(RecordingFailure::OutputIsInput,
                               "the output " + out + " is " + what +
                                   " itself; choose another output name");
        }
    }

    // 3. The recording.
    control_.stage(JobStage::ReadingRecording, 0.0, 0.08);
    const auto track = static_cast<AudioTrack>(req_.audioTrack);
    const AudioInfo info = probeAudio(recording, track);
    r.seconds = info.seconds();
    // The coarse check runs on the probed length, before the long decode.
    checkLengthFromSizes(r.seconds, script);
    // A rate of 0 asks for the lesson rate that suits the recording's own rate.
    const int rate = req_.rate ? req_.rate : lessonRateFor(info.sampleRate);
    std::vector<int16_t> audio =
        readMono(recording, track, kAlignRate, [&](double f) { control_.report(f); });
    // kAlignRate / 10 samples make a tenth of a second.
    if (audio.size() < static_cast<size_t>(kAlignRate / 10))
        throw JobError(RecordingFailure::AudioUnreadable,
                       "the recording " + recording + " is shorter than a tenth of a second");
    r.snrDb = speechToNoiseDb(audio);

    // 4. Pronunciations.
    control_.stage(JobStage::LookingUpPronunciations, 0.08, 0.1);
    // forms[sentence][token] lists the token's alternative spoken forms, and each form is a list
    // of words.
    std::vector<std::vector<std::vector<SpokenForm>>> forms(script.sentences.size());
    std::set<std::string> needed;
    for (size_t s = 0; s < script.sentences.size(); ++s)
        for (const auto& tok : script.sentences[s].spokenWords) {
            auto f = spokenForms(tok);
            // A token with no spoken form becomes a one-word form: its bare word folded to ASCII.
            if (f.empty()) f.push_back({svk::align::asciiFold(bareWord(tok))});
            for (const auto& form : f)
                for (const auto& w : form)
                    needed.insert(w);
            forms[s].push_back(std::move(f));
        }
    Lexicon lex = lookUpWords(needed, defaultDictionaryPath());
    // Plain words (letters only) the dictionary knows: too few means the text is not English.
    size_t plain = 0, known = 0;
    for (const auto& w : needed)
        if (w.size() > 1 && std::all_of(w.begin(), w.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); })) {
            ++plain;
            if (lex.has(w)) ++known;
        }
    // Fewer than 4 plain words is too little to judge, so such a text passes.
    if (plain >= 4 && known * 2 < plain)
        throw JobError(RecordingFailure::NotEnglish,
                       "the transcript does not look like English: only " + std::to_string(known) +
                           " of its " + std::to_string(plain) + " words are English words");
    // The dictionary knows many foreign names ("hund", "sommer"), so a text
    // in another language written in Latin letters is told by its little
    // words: more of them German, French, Spanish, Italian or Dutch than English.
    size_t english = 0, foreign = 0;
    for (const auto& sentence : script.sentences)
        for (const auto& tok : sentence.spokenWords) {
            // The bare word is folded to ASCII and lowercased before it is looked up in either
            // list.
            const std::string w = svk::align::asciiFold(bareWord(tok));
            std::string low;
            for (char c : w)
                low += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (kEnglishFunctionWords.count(low))
                ++english;
            else if (kForeignFunctionWords.count(low))
                ++foreign;
        }
    // For example, 5 foreign and 2 English words give 5 > 4, and the text is refused. A single
    // foreign word never is.
    if (foreign >= 2 && foreign > 2 * english)
        throw JobError(
            RecordingFailure::NotEnglish,
            "the transcript does not look like English: " + std::to_string(foreign) +
                " of its small words are German, French, Spanish, Italian or Dutch and " +
                std::to_string(english) + " English");
    // A form is kept when the dictionary knows all its words; a token with no
    // such form keeps its first form, its unknown words guessed.
    std::vector<std::string> unknown;
    for (auto& sentence : forms)
        for (auto& f : sentence) {
            // Forms whose words are all known are kept in their order. When none is, the first
            // form is kept and its unknown words are sent for guessing.
            std::vector<SpokenForm> knownForms;
            for (const auto& form : f)
                if (std::all_of(form.begin(), form.end(), [&](const std::string& w) { return lex.has(w); }))
                    knownForms.push_back(form);
            if (knownForms.empty()) {
                knownForms.push_back(f.front());
                for (const auto& w : f.front())
                    if (!lex.has(w)) unknown.push_back(w);
            }
            f = std::move(knownForms);
        }
    std::sort(unknown.begin(), unknown.end());
    // Duplicates are removed so that festival is asked once per word.
    unknown.erase(std::unique(unknown.begin(), unknown.end()), unknown.end());
    if (!unknown.empty()) {
        // festival is asked whether the job is cancelled while it runs, so a cancel can stop it.
        auto guessed = guessPronunciations(unknown, [this] { return control_.cancelled(); });
        control_.check(); // a stopped festival leaves words without a guess
        for (const auto& w : unknown) {
            auto it = guessed.find(w);
            if (it == guessed.end())
                throw JobError(RecordingFailure::NoPronunciation,
                               "no pronunciation could be found for \"" + w + "\"");
            // The word was unknown, so the guess is its only pronunciation and the one used from
            // here on.
            lex.entries[w].push_back(it->second);
            lex.guessed.insert(w);
        }
        std::string list;
        for (const auto& w : unknown)
            list += (list.empty() ? "" : ", ") + w;
        r.notes.push_back("pronunciations guessed for words the dictionary lacks: " + list);
    }

    // 5. Is the recording about as long as the text?
    long phones = 0;
    // The phones are counted on each token's first form and each word's first pronunciation: the
    // number of spaces plus one.
    for (const auto& sentence : forms)
        for (const auto& f : sentence)
            for (const auto& w : f.front()) {
                // Every word of a first form has an entry by now: the dictionary knows it, or it
                // was guessed above.
                const std::string& p = lex.entries[w].front();
                phones += static_cast<long>(std::count(p.begin(), p.end(), ' ')) + 1;
            }
    // For example, 200 phones give 15 s.
    const double expected = static_cast<double>(phones) * 0.075; // about 13 sounds a second
    // For example, with 15 s expected the recording is refused below 5.25 s.
    if (r.seconds < 0.35 * expected)
        throw JobError(RecordingFailure::RecordingTooShort,
                       "the recording (" + recordingTime(r.seconds) +
                           ") is far shorter than its text, which takes about " +
                           recordingTime(expected) + " to say; is it the right recording?");
    // For example, with 15 s expected the recording is refused above 120 s.
    if (r.seconds > 4.0 * expected + 60.0)
        throw JobError(RecordingFailure::RecordingTooLong,
                       "the recording (" + recordingTime(r.seconds) +
                           ") is far longer than its text, which takes about " +
                           recordingTime(expected) + " to say; is it the whole transcript?");

    // 6. Alignment.
    control_.stage(JobStage::AligningWords, 0.1, 0.9);
    // There is one AlignSentence for each script sentence, with one token for each of its spoken
    // words.
    std::vector<AlignSentence> sentences(script.sentences.size());
    for (size_t s = 0; s < forms.size(); ++s)
        for (auto& f : forms[s])
            sentences[s].tokens.push_back({std::move(f)});
    // Subtitles say where each sentence is: its cues' span.
    if (cueTimes.size() == sentences.size())
        for (size_t s = 0; s < sentences.size(); ++s) {
            sentences[s].cueStart = cueTimes[s].start;
            sentences[s].cueEnd = cueTimes[s].end;
        }
    Aligner aligner(lex, req_.align);
    auto aligned = aligner.align(audio, sentences, [&](double f) { control_.report(f); });
    // Speech that no sentence covers: text left out of the transcript, which
    // the learner is told of while the lesson is still written.
    for (const TimeSpan& t : uncoveredSpeech(audio, aligned))
        r.uncoveredSpeech.push_back({t.start, t.end});
    // Swapping with an empty vector gives the memory back, which clear() would not.
    std::vector<int16_t>().swap(audio); // the alignment's copy is not needed any more
    // Japanese subtitles beside a plain transcript or a script: by the times
    // the sentences were found at (one not found has no time to go by).
    if (japanese.given && japanese.timed && cueTimes.empty()) {
        // A sentence that was not found keeps an empty TimedSentence and has no time for the
        // Japanese to match.
        std::vector<TimedSentence> found(aligned.size());
        for (size_t s = 0; s < aligned.size(); ++s)
            if (aligned[s].found) found[s] = {{}, aligned[s].start, aligned[s].end};
        setJapanese(japaneseByTime(found, japanese.cues));
        // The texts are checked again because the Japanese was set after the first check.
        checkTexts(script);
    }

    for (const auto& a : aligned)
        r.scoreGaps.push_back(a.scoreGap);
    std::set<int> drop;
    for (size_t s = 0; s < aligned.size(); ++s) {
        const auto& a = aligned[s];
        // Each unmatched sentence is reported with a 1-based number and dropped from the lesson.
        if (a.matched) continue;
        UnalignedSentence u;
        u.number = static_cast<int>(s) + 1;
        u.text = script.sentences[s].spoken;
        u.start = a.start;
        u.end = a.end;
        // A sentence that was not found, but has a subtitle, is placed at its cue's span.
        if (!a.found && s < cueTimes.size()) {
            // Where its subtitle says it is.
            u.start = cueTimes[s].start;
            u.end = cueTimes[s].end;
            u.why = "its words were not found in the recording near its subtitle at " +
                    recordingTime(u.start) + "-" + recordingTime(u.end);
            u.found = false;
        } else if (!a.found) {
            u.why = a.noSpeech ? "the recording holds no speech where it should be"
                               : "its words were not found in the recording";
            u.found = false;
            // The span between its neighbours that were found.
            for (size_t k = s; k-- > 0;)
                if (aligned[k].found) { u.start = aligned[k].end; break; }
            u.end = r.seconds;
            for (size_t k = s + 1; k < aligned.size(); ++k)
                if (aligned[k].found) { u.end = aligned[k].start; break; }
        } else {
            // A sentence refused at its words names them; one refused as a
            // whole gives its score.
            const auto& written = script.sentences[s].spokenWords;
            std::string words;
            // Tokens and written words are paired by index, and only the unmatched ones are named.
            for (size_t i = 0; i < a.tokens.size() && i < written.size(); ++i)
                if (!a.tokens[i].matched) {
                    words += (words.empty() ? "\"" : ", \"") + written[i] + "\"";
                    u.wrongWords.push_back(written[i]);
                }
            char b[96];
            std::snprintf(b, sizeof b, "the audio does not match the text (score %.2f, limit %.2f)",
                          a.scoreGap, req_.align.maxScoreGap);
            // With no word to name, the whole sentence failed its score against the limit.
            u.why = words.empty() ? std::string(b)
                                  : "the audio does not match the words " + words;
        }
        r.unaligned.push_back(u);
        drop.insert(static_cast<int>(s));
    }
    // Noise is reported first: some sentence was lost in a recording below the noise threshold,
    // and either no skipping was asked for or nothing would be left.
    if (!r.unaligned.empty() && r.snrDb < svk::align::kNoisySnrDb &&
        (!req_.skipUnaligned || drop.size() == aligned.size())) {
        char b[200];
        std::snprintf(b, sizeof b,
                      "the recording is too noisy: its speech is %.0f dB above the noise (%.0f dB "
                      "is needed), and %zu of %zu sentences were lost in it",
                      r.snrDb, svk::align::kNoisySnrDb, r.unaligned.size(), aligned.size());
        throw JobError(RecordingFailure::TooNoisy, b);
    }
    // Without --skip-unaligned, any unmatched sentence stops the job and lists all of them.
    if (!r.unaligned.empty() && !req_.skipUnaligned)
        throw JobError(
            RecordingFailure::SentencesDoNotMatch,
            std::to_string(r.unaligned.size()) + " of " + std::to_string(aligned.size()) +
                " sentences do not match the recording; nothing was written (use --skip-unaligned "
                "to leave them out):\n" +
                unalignedReport(r.unaligned));
    // Even with skipping, a lesson with no sentence left is not written.
    if (drop.size() == aligned.size())
        throw JobError(RecordingFailure::SentencesDoNotMatch,
                       "no sentence matches the recording; nothing was written:\n" +
                           unalignedReport(r.unaligned));
    for (const auto& u : r.unaligned)
        r.notes.push_back("left out sentence " + std::to_string(u.number) + " \"" + u.text + "\"");
    // Word times are kept for each kept sentence in order, so they line up with the renumbered
    // script.
    std::vector<std::vector<std::pair<double, double>>> times;
    for (size_t s = 0; s < aligned.size(); ++s) {
        if (drop.count(static_cast<int>(s))) continue;
        std::vector<std::pair<double, double>> w;
        for (const auto& t : aligned[s].tokens)
            w.push_back({t.start, t.end});
        times.push_back(std::move(w));
    }
    if (!drop.empty()) script = withoutSentences(script, drop);
    // A script that names no lessons gets the default drill clusters.
    if (script.clusters.empty()) script.clusters = drillClusters(script);

    // 7. Guide announcements (spoken by the synthesizer) and the lesson.
    control_.stage(JobStage::WritingLesson, 0.9, 1.0);
    std::vector<SpokenText> announcements;
    if (!script.announcements.empty()) {
        std::vector<std::string> texts;
        for (const auto& a : script.announcements)
            texts.push_back(a.spoken.utf8);
        // The announcements are synthesized at the lesson's rate.
        announcements = synthesize(texts, rate);
    }
    BuiltLesson lesson = assembleTimedLesson(script, times, announcements, rate);
    // A cancel is looked at once more before any file is touched.
    control_.check();

    // Each file goes to a fresh temporary name beside it and replaces the old
    // one only when complete; the lesson first, so a cancel or a failure
    // while it is written leaves both old files as they were.
    const int64_t frames = convertedFrames(info.frames, info.sampleRate, rate);
    try {
        svk::replaceFileAtomically(req_.outputPath, [&](int fd) {
            writeLesson(fd, req_.outputPath, lesson, recording, track, rate, frames, control_);
            return std::string();
        });
        svk::replaceFileAtomically(txt.string(), [&](int fd) {
            return svk::writeAll(fd, lesson.explanation.data(), lesson.explanation.size())
                       ? std::string()
                       : std::string(std::strerror(errno));
        });
    } catch (const svk::FileWriteError& e) {
        throw JobError(RecordingFailure::CannotWrite, e.what());
    }
    // The script is saved only in the quick form, and only after the lesson. A failure is a note,
    // not an error, since the lesson is already written.
    if (!req_.writeScriptPath.empty() && quick) {
        try {
            svk::replaceFileAtomically(req_.writeScriptPath, [&](int fd) {
                return svk::writeAll(fd, script_.data(), script_.size())
                           ? std::string()
                           : std::string(std::strerror(errno));
            });
        } catch (const svk::FileWriteError& e) {
            r.notes.push_back(std::string("could not save the script: ") + e.what());
        }
    }
    r.wordTimes = times;
    r.lessonPath = req_.outputPath;
    r.explanationPath = txt.string();
    // The counts come from the built lesson, so dropped sentences are not in them.
    r.sentences = lesson.model.ESnCt();
    r.words = lesson.model.EWdCt();
    r.clusters = lesson.model.LsnClstCt;
}

} // namespace svk::build

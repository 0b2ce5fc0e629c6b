// Runs festival once over all texts: a generated Scheme script synthesizes
// each text, saves it as a WAVE file in a private temporary folder and prints
// one line per token with the start of its first segment and the end of its
// last one. The texts go in as escaped Scheme strings, and festival is
// started directly (no shell), so no text can change what is run.
#include "builder/Speech.h"

#include "align/Festival.h"
#include "model/FileAccess.h"
#include "model/TemporaryFolder.h"

#include <sys/stat.h>
#include <csignal>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace svk::build {

namespace fs = std::filesystem;

// Each double quote or backslash gets a backslash before it, and every byte below 0x20, newlines
// included, becomes a space so each call stays on one script line; bytes from 0x80 up pass
// unchanged. Example: a"b\c becomes "a\"b\\c".
std::string schemeString(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
        out += c;
    }
    return out + "\"";
}

namespace {

// svk_spoken keeps the words that have a syllable with a segment. svk_tokens prints, per token,
// either a T line (the end of the segment before the first one, which is where the first segment
// starts, then the last segment's end) or an E line when nothing in it is spoken. svk_say prints D
// only after the wave is saved and every token is printed.
const char* kPrelude = R"SCM(
(define (svk_spoken ws)
  (cond ((null ws) nil)
        ((and (item.relation (car ws) 'SylStructure)
              (item.daughter1 (item.relation (car ws) 'SylStructure)))
         (cons (car ws) (svk_spoken (cdr ws))))
        (t (svk_spoken (cdr ws)))))
(define (svk_tokens tok idx)
  (if tok
    (let ((ws (svk_spoken (item.daughters tok))))
      (if ws
        (format t "T %d %s %s %s\n" idx
           (item.feat (car ws) "R:SylStructure.daughter1.daughter1.R:Segment.p.end")
           (item.feat (car (last ws)) "R:SylStructure.daughtern.daughtern.R:Segment.end")
           (item.name tok))
        (format t "E %d %s\n" idx (item.name tok)))
      (svk_tokens (item.next tok) idx))))
(define (svk_say idx text rate path)
  (let ((utt (eval (list 'Utterance 'Text text))))
    (utt.synth utt)
    (utt.wave.resample utt rate)
    (utt.save.wave utt path 'riff)
    (svk_tokens (utt.relation.first utt 'Token) idx)
    (format t "D %d\n" idx)))
)SCM";

} // namespace

// Names are "svk-build-" (10 characters), digits, then a dash: "svk-build-123-abc" gives dash 13
// and digits "123". At most nine digits, so stol cannot overflow.
int removeStaleBuildFolders(const fs::path& tmp) {
    int removed = 0;
    std::error_code ec;
    // The error_code overloads end the loop on an unreadable folder instead of throwing.
    for (fs::directory_iterator it(tmp, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // "svk-build-<pid>-XXXXXX"
        if (name.rfind("svk-build-", 0) != 0) continue;
        const size_t dash = name.find('-', 10);
        if (dash == std::string::npos || dash == 10) continue;
        const std::string digits = name.substr(10, dash - 10);
        if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 9)
            continue;
        const pid_t pid = static_cast<pid_t>(std::stol(digits));
        struct stat st {};
        // Only our own real folders (never a link), and only when their
        // builder has gone.
        if (::lstat(it->path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
            st.st_uid != ::getuid())
            continue;
        // kill with pid 0 or below would address process groups, so those are skipped. Only ESRCH
        // (no such process) counts as gone; a live process or EPERM keeps the folder.
        if (pid <= 0 || ::kill(pid, 0) == 0 || errno != ESRCH) continue;
        std::error_code rm;
        fs::remove_all(it->path(), rm);
        // A folder that could not be fully removed is not counted.
        if (!rm) ++removed;
    }
    return removed;
}

namespace {

// The owner's process number in the name tells a later build whether the
// folder is still in use; what killed builds left behind goes first.
std::string buildFolderPrefix() {
    // Cleanup runs before the folder is made, so a build never finds its own folder here.
    removeStaleBuildFolders(fs::temp_directory_path());
    return "svk-build-" + std::to_string(::getpid()) + "-";
}

// Turns a failed creation into SpeechError, so synthesize never runs without a folder.
struct TempDir : svk::TemporaryFolder {
    TempDir() : TemporaryFolder(buildFolderPrefix()) {
        if (!made()) throw SpeechError("cannot create a temporary folder");
    }
};

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Little-endian; the caller must have four bytes from `at`.
uint32_t le32(const std::string& b, size_t at) {
    return static_cast<uint32_t>(static_cast<unsigned char>(b[at])) |
           static_cast<uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}
uint16_t le16(const std::string& b, size_t at) {
    return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) |
                                 static_cast<unsigned char>(b[at + 1]) << 8);
}

// Reads festival's mono 16-bit WAVE output.
std::vector<int16_t> readMonoWave(const fs::path& p, int rate) {
    std::string b = readFile(p);
    if (b.size() < 12 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "WAVE") != 0)
        throw SpeechError("the synthesizer wrote no WAVE file " + p.string());
    size_t at = 12;
    bool fmtOk = false;
    // Walks the RIFF chunks after the 12-byte header; each has a 4-byte id, a 4-byte size and a
    // body.
    while (at + 8 <= b.size()) {
        std::string id = b.substr(at, 4);
        uint32_t size = le32(b, at + 4);
        size_t body = at + 8;
        // Clamped to the bytes left, so a truncated file never reads past its end.
        if (size > b.size() - body) size = static_cast<uint32_t>(b.size() - body);
        // Offsets in the fmt body: 0 format tag (1 is PCM), 2 channels, 4 sample rate, 14 bits per
        // sample. A later fmt chunk overrides an earlier one.
        if (id == "fmt " && size >= 16) {
            fmtOk = le16(b, body) == 1 && le16(b, body + 2) == 1 &&
                    le32(b, body + 4) == static_cast<uint32_t>(rate) && le16(b, body + 14) == 16;
        } else if (id == "data") {
            // The data chunk must come after a fmt chunk that matched.
            if (!fmtOk) throw SpeechError("unexpected audio format from the synthesizer");
            // An odd last byte is dropped by the halving.
            std::vector<int16_t> s(size / 2);
            for (size_t i = 0; i < s.size(); ++i)
                s[i] = static_cast<int16_t>(le16(b, body + 2 * i));
            return s;
        }
        at = body + size;
    }
    throw SpeechError("no audio in " + p.string());
}

} // namespace

std::vector<SpokenText> synthesize(const std::vector<std::string>& texts, int sampleRate,
                                   const std::string& voice) {
    TempDir dir;
    // Only letters, digits and underscores of the voice name reach the script, so the name cannot
    // add Scheme code.
    std::string safeVoice;
    for (char c : voice)
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') safeVoice += c;
    std::string script = "(voice_" + safeVoice + ")\n" + kPrelude;
    // Text i is written to i.wav and tagged i in every printed line, which is how the lines are
    // matched back below.
    for (size_t i = 0; i < texts.size(); ++i)
        script += "(svk_say " + std::to_string(i) + " " + schemeString(texts[i]) + " " +
                  std::to_string(sampleRate) + " " +
                  schemeString((dir.path() / (std::to_string(i) + ".wav")).string()) + ")\n";
    const fs::path scriptPath = dir.path() / "say.scm";
    const fs::path outPath = dir.path() / "times.txt";
    std::ofstream(scriptPath) << script;

    const align::FestivalRun run = align::runFestivalBatch(scriptPath.string(), outPath.string());
    // Only these two results stop here; a failure after start shows up as a text with no D line.
    if (run == align::FestivalRun::CannotStart) throw SpeechError("cannot start the synthesizer");
    if (run == align::FestivalRun::NotInstalled)
        throw SpeechError("the speech synthesizer \"festival\" is not installed (Debian packages "
                          "festival and festvox-us-slt-hts)");

    std::vector<SpokenText> out(texts.size());
    std::vector<bool> done(texts.size(), false);
    std::istringstream lines(readFile(outPath));
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream ls(line);
        std::string kind;
        size_t idx = 0;
        // A line whose kind or index cannot be read, or whose index is out of range, is skipped.
        if (!(ls >> kind >> idx) || idx >= texts.size()) continue;
        if (kind == "T") {
            SpokenText::Token t;
            ls >> t.start >> t.end >> t.name;
            out[idx].tokens.push_back(t);
        } else if (kind == "E") {
            SpokenText::Token t;
            // -1 for both times marks a token with no sound.
            t.start = t.end = -1; // a token that is not spoken
            ls >> t.name;
            out[idx].tokens.push_back(t);
        } else if (kind == "D") {
            done[idx] = true;
        }
    }
    for (size_t i = 0; i < texts.size(); ++i) {
        // A text without its D line may have a missing or partial wave, so it is refused before
        // any wave is read.
        if (!done[i])
            throw SpeechError("the synthesizer failed on \"" + texts[i] +
                              "\" (is festvox-us-slt-hts installed?)");
        out[i].samples = readMonoWave(dir.path() / (std::to_string(i) + ".wav"), sampleRate);
    }
    return out;
}

} // namespace svk::build

// The three subtitle file formats learners have: SubRip (SRT), WebVTT and
// ASS/SSA. Parsing is lenient about what players forgive (missing cue
// numbers, "." for ",", hours left out, CR LF line ends) and strict about
// size: every cue's text is bounded before it is kept.
#include "align/Subtitles.h"

#include "align/SubtitleChars.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

namespace svk::align {

namespace {

// Splits on '\n' and drops one trailing '\r' per line; the loop runs while at <= size, so text
// ending in '\n' gives a last empty line and empty text gives one empty line, e.g. "a\r\nb\n"
// yields "a", "b", "".
std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> out;
    size_t at = 0;
    while (at <= text.size()) {
        size_t nl = text.find('\n', at);
        if (nl == std::string_view::npos) nl = text.size();
        std::string_view l = text.substr(at, nl - at);
        if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
        out.push_back(l);
        at = nl + 1;
    }
    return out;
}

// Reads up to 9 digits; false when there are none.
bool number(std::string_view& s, long& v) {
    // Nine digits at most keep v below 10^9, which fits a long even where it is 32 bits; any
    // further digits are left in s.
    size_t n = 0;
    v = 0;
    while (n < s.size() && n < 9 && s[n] >= '0' && s[n] <= '9')
        v = v * 10 + (s[n++] - '0');
    s.remove_prefix(n);
    return n > 0;
}

// "01:02:03,456", "01:02:03.456", "02:03.456" (SRT, WebVTT) or "1:02:03.45"
// (ASS, centiseconds): seconds, or -1.
double clock(std::string_view s) {
    s = trimBlanks(s);
    long parts[3] = {0, 0, 0};
    int count = 0;
    long v = 0;
    // Takes up to three colon-separated numbers; with two the first is minutes, e.g. "02:03.456"
    // gives m=2, sec=3, frac .456, so 123.456, and "1:02:03.45" gives 3723.45.
    while (count < 3) {
        if (!number(s, v)) return -1;
        parts[count++] = v;
        if (s.empty() || s.front() != ':') break;
        s.remove_prefix(1);
    }
    if (count < 2) return -1;
    double frac = 0;
    if (!s.empty() && (s.front() == ',' || s.front() == '.')) {
        s.remove_prefix(1);
        double scale = 0.1;
        size_t n = 0;
        // Only the first six fractional digits add to frac, but all of them are consumed; a
        // separator with no digit after it fails the whole stamp.
        while (n < s.size() && s[n] >= '0' && s[n] <= '9') {
            if (n < 6) frac += (s[n] - '0') * scale;
            scale /= 10;
            ++n;
        }
        if (n == 0) return -1;
        s.remove_prefix(n);
    }
    const long h = count == 3 ? parts[0] : 0, m = parts[count - 2], sec = parts[count - 1];
    // Hours are not bounded, but minutes or seconds of 60 or more reject the stamp.
    if (m >= 60 || sec >= 60) return -1;
    return static_cast<double>(h) * 3600 + static_cast<double>(m) * 60 + static_cast<double>(sec) +
           frac;
}

std::string stamp(double seconds) {
    // Rounds to whole milliseconds first, so 3723.4567 becomes 3723457 ms and prints
    // "1:02:03.457"; hours are not wrapped at 24.
    const long ms = static_cast<long>(seconds * 1000 + 0.5);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld.%03ld", ms / 3600000, ms / 60000 % 60,
                  ms / 1000 % 60, ms % 1000);
    return buf;
}

void addCue(std::vector<Cue>& out, double start, double end, std::string text) {
    // Both parsers in this file keep their cues through here, so the byte bound holds for each
    // kept cue; an end before the start is raised to the start rather than the cue being dropped.
    if (text.size() > kMaxCueBytes)
        throw SubtitleError(SubtitleFailure::CueTooLong,
                            "the subtitle at " + stamp(start) + " holds more than " +
                                std::to_string(kMaxCueBytes) + " bytes of text",
                            stamp(start));
    if (end < start) end = start;
    out.push_back({start, end, std::move(text)});
}

// "START --> END [settings]" of SRT and WebVTT.
bool timeLine(std::string_view l, double& start, double& end) {
    // Any line holding "-->" counts; the end is only the first token after the arrow, so WebVTT
    // cue settings after it are ignored, and both clocks must parse.
    const size_t arrow = l.find("-->");
    if (arrow == std::string_view::npos) return false;
    std::string_view right = trimBlanks(l.substr(arrow + 3));
    right = right.substr(0, right.find_first_of(" \t"));
    start = clock(l.substr(0, arrow));
    end = clock(right);
    return start >= 0 && end >= 0;
}

// SRT and WebVTT share their cue blocks: a time line, then text up to a
// blank line. A number or identifier line before the time line is not text.
std::vector<Cue> parseBlocks(const std::vector<std::string_view>& ls, bool vtt) {
    std::vector<Cue> out;
    size_t i = 0;
    while (i < ls.size()) {
        double start = 0, end = 0;
        // A line that is not a time line, such as a cue number, an identifier, the header or stray
        // text, is skipped one line at a time.
        if (!timeLine(ls[i], start, end)) {
            if (vtt) {
                // NOTE, STYLE and REGION blocks run to the next blank line.
                const std::string_view t = trimBlanks(ls[i]);
                // The inner loop stops on the blank line and the ++i below steps past it.
                if (t.rfind("NOTE", 0) == 0 || t.rfind("STYLE", 0) == 0 ||
                    t.rfind("REGION", 0) == 0)
                    while (i < ls.size() && !trimBlanks(ls[i]).empty())
                        ++i;
            }
            ++i;
            continue;
        }
        ++i;
        std::string text;
        while (i < ls.size() && !trimBlanks(ls[i]).empty()) {
            double s2 = 0, e2 = 0;
            // Leaving i on this time line lets the outer loop read it as the next cue.
            if (timeLine(ls[i], s2, e2)) break; // a cue without its blank line
            // Checked before appending, so an overlong cue fails without building the whole
            // string; addCue checks the final text again.
            if (text.size() + ls[i].size() > kMaxCueBytes)
                throw SubtitleError(SubtitleFailure::CueTooLong,
                                    "the subtitle at " + stamp(start) + " holds more than " +
                                        std::to_string(kMaxCueBytes) + " bytes of text",
                                    stamp(start));
            if (!text.empty()) text += '\n';
            text += trimBlanks(ls[i]);
            ++i;
        }
        // A time line followed at once by a blank line gives a cue with empty text, which is still
        // kept.
        addCue(out, start, end, std::move(text));
    }
    return out;
}

// ASS/SSA: "Dialogue:" lines of the [Events] section, their fields in the
// order its "Format:" line gives (Text last, and it may hold commas).
std::vector<Cue> parseAss(const std::vector<std::string_view>& ls) {
    std::vector<Cue> out;
    bool events = false;
    // These defaults follow the usual ASS Events order (Layer, Start, End, Style, Name, MarginL,
    // MarginR, MarginV, Effect, Text) until a Format line replaces them; a Format line lacking one
    // of the names leaves that one's earlier value.
    int startField = 1, endField = 2, textField = 9;
    for (std::string_view raw : ls) {
        const std::string_view l = trimBlanks(raw);
        // Any section header switches events on or off, so Dialogue lines outside [Events] are
        // ignored.
        if (!l.empty() && l.front() == '[') {
            events = l.rfind("[Events]", 0) == 0;
            continue;
        }
        if (!events) continue;
        if (l.rfind("Format:", 0) == 0) {
            int field = 0;
            std::string_view rest = l.substr(7);
            // The 64-field cap bounds the work on a Format line with very many commas.
            while (!rest.empty() && field < 64) {
                const size_t comma = rest.find(',');
                const std::string_view name = trimBlanks(rest.substr(0, comma));
                if (name == "Start")
                    startField = field;
                else if (name == "End")
                    endField = field;
                else if (name == "Text")
                    textField = field;
                ++field;
                if (comma == std::string_view::npos) break;
                rest.remove_prefix(comma + 1);
            }
            continue;
        }
        if (l.rfind("Dialogue:", 0) != 0) continue;
        std::string_view rest = l.substr(9);
        std::string_view start, end, text;
        // Fields before Text are split at commas and Text takes the whole remainder, commas
        // included; if the line runs out of commas first, text stays unset.
        for (int field = 0; field <= textField; ++field) {
            if (field == textField) {
                text = rest;
                break;
            }
            const size_t comma = rest.find(',');
            if (comma == std::string_view::npos) break;
            const std::string_view value = rest.substr(0, comma);
            if (field == startField) start = value;
            if (field == endField) end = value;
            rest.remove_prefix(comma + 1);
        }
        const double s = clock(start), e = clock(end);
        // An unset text view has a null data pointer, which tells a line that ended too early
        // apart from one whose Text is merely empty.
        if (s < 0 || e < 0 || text.data() == nullptr) continue;
        std::string t = assText(text);
        addCue(out, s, e, std::move(t));
    }
    return out;
}

} // namespace

// Turns the ASS breaks \N and \n into newlines and the hard space \h into a blank, drops raw CR
// and LF, and keeps other override codes such as {\i1} as they are; copying stops once the result
// passes kMaxCueBytes, so addCue then throws CueTooLong without this building a huge string.
std::string assText(std::string_view text) {
    std::string t;
    for (size_t k = 0; k < text.size() && t.size() <= kMaxCueBytes; ++k) {
        if (text[k] == '\\' && k + 1 < text.size() && (text[k + 1] == 'N' || text[k + 1] == 'n')) {
            t += '\n';
            ++k;
        } else if (text[k] == '\\' && k + 1 < text.size() && text[k + 1] == 'h') {
            t += ' ';
            ++k;
        } else if (text[k] != '\r' && text[k] != '\n') {
            t += text[k];
        }
    }
    return t;
}

std::vector<Cue> parseSubtitles(std::string_view utf8) {
    if (utf8.size() > kMaxSubtitleBytes)
        throw SubtitleError(SubtitleFailure::TooLarge, "the subtitles are larger than " +
                                                           std::to_string(kMaxSubtitleBytes >> 20) +
                                                           " MB");
    if (utf8.substr(0, 3) == "\xEF\xBB\xBF") utf8.remove_prefix(3);
    const std::vector<std::string_view> ls = lines(utf8);
    std::string_view first;
    // The first line with anything but blanks decides the format; if every line is blank, first
    // ends empty and only the "-->" test can still match.
    for (std::string_view l : ls)
        if (!(first = trimBlanks(l)).empty()) break;
    std::vector<Cue> cues;
    // WebVTT is tested before the "-->" fallback because its cues hold arrows too; an ASS file is
    // also recognised by an [Events] header at the start of any later line.
    if (first.rfind("WEBVTT", 0) == 0) {
        cues = parseBlocks(ls, true);
    } else if (first.rfind("[Script Info]", 0) == 0 || first.rfind("[Events]", 0) == 0 ||
               utf8.find("\n[Events]") != std::string_view::npos) {
        cues = parseAss(ls);
    } else if (utf8.find("-->") != std::string_view::npos) {
        cues = parseBlocks(ls, false);
    } else {
        throw SubtitleError(SubtitleFailure::UnknownFormat,
                            "the subtitles are not SRT, WebVTT or ASS/SSA");
    }
    // A recognised format with no timed text is an error of its own.
    if (cues.empty())
        throw SubtitleError(SubtitleFailure::NoCues, "the subtitles hold no timed text");
    return cues;
}

std::vector<Cue> readSubtitleFile(const std::string& path) {
    const std::string quoted = "\"" + path + "\"";
    struct stat st {};
    // stat comes first, so folders, devices and pipes are refused by type and an oversized file by
    // its reported size before anything is read.
    if (::stat(path.c_str(), &st) != 0)
        throw SubtitleError(SubtitleFailure::CannotOpen, "cannot open " + quoted,
                            std::strerror(errno));
    if (!S_ISREG(st.st_mode))
        throw SubtitleError(SubtitleFailure::NotAFile,
                            quoted + " is " +
                                (S_ISDIR(st.st_mode) ? "a folder" : "a device or pipe") +
                                ", not a subtitle file");
    if (static_cast<uint64_t>(st.st_size) > kMaxSubtitleBytes)
        throw SubtitleError(SubtitleFailure::TooLarge, quoted + " is larger than " +
                                                           std::to_string(kMaxSubtitleBytes >> 20) +
                                                           " MB, more than subtitles hold");
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw SubtitleError(SubtitleFailure::CannotOpen, "cannot open " + quoted,
                            std::strerror(errno));
    // Read at most one byte past the cap: the file may have grown since.
    std::string bytes(std::min<size_t>(static_cast<size_t>(st.st_size), kMaxSubtitleBytes) + 1,
                      '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // The string is cut to what was actually read, since the file may be shorter than stat said; a
    // result over the cap makes subtitleTextToUtf8 throw TooLarge.
    bytes.resize(static_cast<size_t>(in.gcount()));
    try {
        return parseSubtitles(subtitleTextToUtf8(bytes));
    } catch (const SubtitleError& e) {
        // Puts the quoted path in front of the message while keeping the failure code and detail.
        throw SubtitleError(e.code(), quoted + ": " + e.what(), e.detail());
    }
}

} // namespace svk::align

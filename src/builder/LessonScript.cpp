// Parser of the lesson script (format described in the README).
#include "builder/LessonScript.h"

#include "model/SoundLimits.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cmath>
#include <map>
#include <optional>

namespace svk::build {

// Prefixes the message with "line N: " so every parse and build error reads the same way, and
// keeps the number for callers that want it alone.
ScriptError::ScriptError(int line, const std::string& what)
    : std::runtime_error("line " + std::to_string(line) + ": " + what), line_(line) {}

namespace {

// Strips spaces, tabs and carriage returns from both ends. The carriage return matters for CR LF
// files, since run splits lines on the newline alone. An all-blank input gives an empty view.
std::string_view trim(std::string_view s) {
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t' || s[a] == '\r'))
        ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r'))
        --b;
    return s.substr(a, b - a);
}

// Splits on runs of spaces and tabs and drops the empty pieces, so "a  b\t c" gives three items
// and a blank string gives none.
std::vector<std::string> splitBlanks(std::string_view s) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
            ++i;
        size_t j = i;
        while (j < s.size() && s[j] != ' ' && s[j] != '\t')
            ++j;
        if (j > i) out.emplace_back(s.substr(i, j - i));
        i = j;
    }
    return out;
}

// The whole value must be a finite number. "1.5" passes, but "1.5s" fails because from_chars stops
// before the suffix, "+1" fails because from_chars takes no plus sign, and "inf" and "nan" fail
// the isfinite test. The error names the key.
double parseNumber(int line, std::string_view key, std::string_view v) {
    double d = 0;
    auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), d);
    if (ec != std::errc() || p != v.data() + v.size() || !std::isfinite(d))
        throw ScriptError(line, "\"" + std::string(key) + "\" needs a number, not \"" +
                                    std::string(v) + "\"");
    return d;
}

// Prints a limit with %g, so whole numbers lose their decimals: 10 becomes "10" and 2.5 stays
// "2.5".
std::string formatLimit(double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%g", v);
    return b;
}

// One leading plus sign is removed because from_chars does not accept it. A minus sign is kept, so
// negative values reach the callers' own range checks. A value too large for int fails as out of
// range and is reported like any other bad number.
int parseInt(int line, std::string_view key, std::string_view v) {
    if (!v.empty() && v[0] == '+') v.remove_prefix(1);
    int n = 0;
    auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    if (ec != std::errc() || p != v.data() + v.size())
        throw ScriptError(line, "\"" + std::string(key) + "\" needs a whole number, not \"" +
                                    std::string(v) + "\"");
    return n;
}

// Letters and digits as std::isalnum judges them; bareWord uses this to decide where a word starts
// and ends.
bool isWordChar(unsigned char c) {
    return std::isalnum(c) != 0;
}

// A lesson's element reference before the sentences are all known.
struct PendingRef {
    // The type code follows kLevels, from 6 for a sentence down to 2 for a word. finish turns the
    // reference into a table index once every sentence is counted.
    int type = 6;     // element type code
    int sentence = 0; // 1-based
    int within = 0;   // 1-based inside the sentence (0 for a sentence)
    int line = 0;
};

// Maps level names to element type codes. The same codes fill PendingRef::type and
// ScriptLesson::tp, and finish maps codes 5 to 2 onto the clause, phrase, collocation and word
// counts.
const std::map<std::string, int, std::less<>> kLevels = {
    {"sentence", 6}, {"clause", 5}, {"phrase", 4}, {"colloc", 3}, {"word", 2}};

// Reads the script one line at a time into a LessonScript. A structural key such as sentence or
// lesson opens a context, and the detail keys after it apply to the last sentence or lesson.
// Lesson references are resolved only in finish, because a lesson may name a sentence written
// further down.
class Parser {
public:
    LessonScript run(std::string_view text) {
        int lineNo = 0;
        size_t pos = 0;
        // The loop runs while pos <= size, so the text after the last newline is handled as a line
        // even when it is empty. Empty text therefore gives one blank line, and finish then
        // reports the missing title.
        while (pos <= text.size()) {
            size_t nl = text.find('\n', pos);
            std::string_view raw =
                text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
            ++lineNo;
            handle(lineNo, raw);
            if (nl == std::string_view::npos) break;
            pos = nl + 1;
        }
        finish();
        // s_ is moved out, so a Parser serves one run only; parseLessonScript builds a new one for
        // each call.
        return std::move(s_);
    }

private:
    LessonScript s_;
    // refs_ and refCluster_ grow together in lesson(), so index i of one gives the cluster and
    // lesson that reference i belongs to.
    std::vector<PendingRef> refs_;
    // Says which record later detail keys attach to. Each structural key resets it, so a detail
    // line after a chapter, paragraph, announcement or cluster is an unknown key.
    enum class Ctx { None, Sentence, Lesson } ctx_ = Ctx::None;
    // Kept apart from the title text, because an empty "title:" still counts as the one allowed
    // title.
    bool titled_ = false;

    void handle(int line, std::string_view raw) {
        // A UTF-8 byte order mark is skipped only on the first line; on any other line its bytes
        // stay in the text.
        if (raw.size() >= 3 && raw.substr(0, 3) == "\xEF\xBB\xBF" && line == 1)
            raw.remove_prefix(3);
        // Tab and CR are the only control bytes allowed: tab separates tokens and CR ends a CR LF
        // line. The newline itself never reaches this point.
        for (unsigned char c : raw)
            if (c < 0x20 && c != '\t' && c != '\r')
                throw ScriptError(line, "control character in the line");
        std::string_view t = trim(raw);
        // Blank lines, and lines that start with '#' after trimming, are ignored.
        if (t.empty() || t[0] == '#') return;
        // The split is at the first colon, so a value may itself hold colons, as in "en: Note:
        // this".
        size_t colon = t.find(':');
        if (colon == std::string_view::npos)
            throw ScriptError(line, "expected \"key: value\", found \"" + std::string(t) + "\"");
        std::string_view key = trim(t.substr(0, colon));
        std::string_view value = trim(t.substr(colon + 1));
        ScriptText v{std::string(value), line};

        if (key == "title") {
            if (titled_) throw ScriptError(line, "a second \"title\"");
            titled_ = true;
            s_.title = v;
        } else if (key == "recording") {
            // requireNonEmpty keeps an empty value from being stored, so a non-empty stored
            // recording means one was already given.
            if (!s_.recording.utf8.empty()) throw ScriptError(line, "a second \"recording\"");
            requireNonEmpty(v, key);
            s_.recording = v;
        } else if (key == "params") {
            params(line, value);
        } else if (key == "chapter") {
            // A lastParagraph of -1 marks a chapter with no paragraph yet. openParagraph extends
            // it, and finish rejects a chapter that stays empty.
            s_.chapters.push_back({v, static_cast<int>(s_.paragraphs.size()), -1});
            ctx_ = Ctx::None;
        } else if (key == "paragraph") {
            openParagraph(v);
            ctx_ = Ctx::None;
        } else if (key == "sentence") {
            sentence(line, value);
            ctx_ = Ctx::Sentence;
        } else if (key == "announce") {
            requireNonEmpty(v, key);
            // Announcements are synthesized like sentences, so they face the same ASCII check.
            checkSpoken(line, value);
            s_.announcements.push_back({v});
            ctx_ = Ctx::None;
        } else if (key == "cluster") {
            s_.clusters.push_back({v, {}});
            ctx_ = Ctx::None;
        } else if (key == "lesson") {
            lesson(line, value);
            ctx_ = Ctx::Lesson;
        } else if (ctx_ == Ctx::Sentence) {
            sentenceDetail(line, key, v);
        } else if (ctx_ == Ctx::Lesson) {
            lessonDetail(line, key, v);
        } else {
            throw ScriptError(line, "unknown key \"" + std::string(key) + "\" here");
        }
    }

    static void requireNonEmpty(const ScriptText& v, std::string_view key) {
        if (v.utf8.empty()) throw ScriptError(v.line, "\"" + std::string(key) + "\" is empty");
    }

    // The synthesizer reads plain ASCII English.
    static void checkSpoken(int line, std::string_view s) {
        // The first byte at or above 0x80 is reported as two uppercase hex digits. Values are
        // UTF-8, so any non-ASCII character fails here.
        for (unsigned char c : s)
            if (c >= 0x80)
                throw ScriptError(line, "spoken English must be plain ASCII (found a byte 0x" +
                                            hex(c) + "; write straight quotes and apostrophes)");
    }
    static std::string hex(unsigned char c) {
        const char* d = "0123456789ABCDEF";
        return {d[c >> 4], d[c & 15]};
    }

    void params(int line, std::string_view value) {
        // Pairs are applied in order, and a name given twice keeps its last value.
        for (const auto& kv : splitBlanks(value)) {
            size_t eq = kv.find('=');
            if (eq == std::string::npos) throw ScriptError(line, "expected name=value in params");
            std::string k = kv.substr(0, eq), val = kv.substr(eq + 1);
            double d = parseNumber(line, k, val);
            if (d < 0) throw ScriptError(line, "\"" + k + "\" must not be negative");
            // What the player refuses or cannot play sensibly.
            const double hi = k == "fade"       ? limits::kMaxFadeSeconds
                              : k == "interval" ? limits::kMaxPauseSeconds
                                                : limits::kMaxGain;
            // The limit depends on the name. fade and interval are held to their own maxima in
            // seconds, and every other name, gain and guide-gain included, is held to the gain
            // maximum. The name itself is validated only after these range checks.
            if (d > hi)
                throw ScriptError(line, "\"" + k + "\" must be 0 to " + formatLimit(hi) +
                                            (k == "fade" || k == "interval" ? " seconds" : ""));
            if (k == "gain")
                s_.gain = d;
            else if (k == "fade")
                s_.fade = d;
            else if (k == "interval")
                s_.interval = d;
            else if (k == "guide-gain")
                s_.guideGain = d;
            else
                throw ScriptError(line, "unknown parameter \"" + k + "\"");
        }
    }

    void openParagraph(const ScriptText& heading) {
        // A paragraph before any chapter gets an untitled chapter on the same line, so every
        // paragraph sits in some chapter.
        if (s_.chapters.empty()) s_.chapters.push_back({{"", heading.line}, 0, -1});
        // The paragraph starts at the index of the next sentence. Its lastSentence stays -1 until
        // a sentence is added.
        s_.paragraphs.push_back({heading, static_cast<int>(s_.sentences.size()), -1});
        s_.chapters.back().lastParagraph = static_cast<int>(s_.paragraphs.size()) - 1;
    }

    void sentence(int line, std::string_view value) {
        // A sentence with no open paragraph under the current chapter gets an untitled paragraph
        // here. This happens at the start of the script or right after a "chapter:" line.
        if (s_.chapters.empty() ||
            s_.chapters.back().lastParagraph < s_.chapters.back().firstParagraph)
            openParagraph({"", line});
        checkSpoken(line, value);
        ScriptSentence sn;
        sn.line = line;
        // Records the chapter and paragraph indices that are current when the sentence is read.
        sn.chapter = static_cast<int>(s_.chapters.size()) - 1;
        sn.paragraph = static_cast<int>(s_.paragraphs.size()) - 1;

        // Tokens: the marks / | { } stand alone even when written against a word.
        std::vector<std::string> tokens;
        std::string cur;
        auto flush = [&] {
            if (!cur.empty()) tokens.push_back(cur);
            cur.clear();
        };
        for (char c : value) {
            if (c == ' ' || c == '\t') {
                flush();
            } else if (c == '/' || c == '|' || c == '{' || c == '}') {
                flush();
                tokens.emplace_back(1, c);
            } else {
                cur += c;
            }
        }
        flush();

        // Marks build a hierarchy: words group into collocations, collocations into phrases at
        // each "|", and phrases into clauses at each "/". Each group stores a first..last range of
        // indices into the level below it.
        bool inColloc = false;
        int collocStart = -1;
        int phraseStartColloc = 0, clauseStartPhrase = 0;
        // Closes the phrase over the collocations added since the last close. required is true for
        // an explicit mark, so "| |" is an error, while the final implicit close of a phrase that
        // is already closed is not.
        auto closePhrase = [&](bool required) {
            int last = static_cast<int>(sn.collocations.size()) - 1;
            if (last < phraseStartColloc) {
                if (required) throw ScriptError(line, "empty phrase between marks");
                return;
            }
            sn.phrases.push_back({phraseStartColloc, last, {}, {}});
            phraseStartColloc = last + 1;
        };
        // Closing a clause first closes its phrase, so a "/" ends both.
        auto closeClause = [&](bool required) {
            closePhrase(required);
            int last = static_cast<int>(sn.phrases.size()) - 1;
            if (last < clauseStartPhrase) {
                if (required) throw ScriptError(line, "empty clause between marks");
                return;
            }
            sn.clauses.push_back({clauseStartPhrase, last, {}, {}});
            clauseStartPhrase = last + 1;
        };
        for (const auto& tok : tokens) {
            if (tok == "{") {
                if (inColloc) throw ScriptError(line, "\"{\" inside a collocation");
                inColloc = true;
                // The collocation starts at the next word, whose index is the number of words so
                // far.
                collocStart = static_cast<int>(sn.words.size());
            } else if (tok == "}") {
                if (!inColloc) throw ScriptError(line, "\"}\" without \"{\"");
                int last = static_cast<int>(sn.words.size()) - 1;
                if (last < collocStart) throw ScriptError(line, "empty collocation \"{}\"");
                sn.collocations.push_back({collocStart, last, {}, {}});
                inColloc = false;
            } else if (tok == "|" || tok == "/") {
                if (inColloc)
                    throw ScriptError(line, "\"" + tok + "\" inside a collocation \"{...}\"");
                if (tok == "|")
                    closePhrase(true);
                else
                    closeClause(true);
            } else {
                // Only letters and digits count. The punctuation stays in spokenWords so the
                // synthesizer reads it, while the word's English is the bare form.
                std::string bare = bareWord(tok);
                // A token that is all punctuation joins the previous spoken word: the "." after
                // "}" turns "foot" into "foot.". It adds no word, so the counts of words and
                // groups do not change.
                if (bare.empty()) {
                    // Punctuation after a mark ("{on foot}.") belongs to the word before.
                    if (sn.spokenWords.empty())
                        throw ScriptError(line, "\"" + tok +
                                                    "\" is not a word (it has no letter or digit)");
                    sn.spokenWords.back() += tok;
                    continue;
                }
                int w = static_cast<int>(sn.words.size());
                // A word has first 0 and last -1 because there is no level below it.
                sn.words.push_back({0, -1, {bare, line}, {std::string(), line}});
                sn.spokenWords.push_back(tok);
                // A word outside braces becomes its own one-word collocation, so every word
                // belongs to exactly one collocation.
                if (!inColloc) sn.collocations.push_back({w, w, {}, {}});
            }
        }
        if (inColloc) throw ScriptError(line, "\"{\" is not closed");
        if (sn.words.empty()) throw ScriptError(line, "the sentence has no words");
        // Closes whatever follows the last mark. Nothing is required here, so an already closed
        // group is not an error.
        closeClause(false);
        // This check comes after the close, because a final mark has already closed its group and
        // only this test catches it.
        if (!tokens.empty() && (tokens.back() == "/" || tokens.back() == "|"))
            throw ScriptError(line, "the sentence ends with a mark");

        // The spoken text joins the tokens with single spaces, whatever spacing the script used.
        // LessonBuilder passes this text to the synthesizer and compares the tokens it reads with
        // spokenWords.
        for (size_t i = 0; i < sn.spokenWords.size(); ++i)
            sn.spoken += (i ? " " : "") + sn.spokenWords[i];
        sn.eng = {sn.spoken, line};
        // No Japanese until a "jp:" line gives it: the drill then says that
        // there is no translation rather than show English as the Japanese.
        sn.jpn = {std::string(), line};
        // Default English texts of the groups: their words as written.
        auto wordsText = [&](int wFirst, int wLast) {
            std::string out;
            for (int w = wFirst; w <= wLast; ++w)
                out += (w > wFirst ? " " : "") + sn.spokenWords[w];
            return out;
        };
        // Maps a collocation index to its first or last word. This lets phrases and clauses, whose
        // ranges count collocations and phrases, find the words they span.
        auto collocWords = [&](int c, bool first) {
            return first ? sn.collocations[c].first : sn.collocations[c].last;
        };
        for (auto& c : sn.collocations) {
            c.eng = {wordsText(c.first, c.last), line};
            c.jpn = {std::string(), line};
        }
        for (auto& p : sn.phrases) {
            p.eng = {wordsText(collocWords(p.first, true), collocWords(p.last, false)), line};
            p.jpn = {std::string(), line};
        }
        for (auto& c : sn.clauses) {
            // A clause spans from the first word of its first phrase to the last word of its last
            // phrase.
            int w0 = collocWords(sn.phrases[c.first].first, true);
            int w1 = collocWords(sn.phrases[c.last].last, false);
            c.eng = {wordsText(w0, w1), line};
            c.jpn = {std::string(), line};
        }
        s_.sentences.push_back(std::move(sn));
        // Extends the enclosing paragraph; the chapter was already extended when that paragraph
        // opened.
        s_.paragraphs.back().lastSentence = static_cast<int>(s_.sentences.size()) - 1;
    }

    void sentenceDetail(int line, std::string_view key, const ScriptText& v) {
        // The sentence context is only set after a sentence line, so back() exists.
        ScriptSentence& sn = s_.sentences.back();
        if (key == "en") {
            requireNonEmpty(v, key);
            sn.eng = v;
        } else if (key == "jp") {
            requireNonEmpty(v, key);
            sn.jpn = v;
        } else if (key == "cm") {
            // Comments may be empty or repeated. Each one becomes a part of the sentence's line in
            // the explanation file.
            sn.comment.push_back(v);
        } else if (key == "mix") {
            // Mix values are parsed but not range checked, and a name given twice keeps its last
            // value.
            for (const auto& kv : splitBlanks(v.utf8)) {
                size_t eq = kv.find('=');
                if (eq == std::string::npos) throw ScriptError(line, "expected name=value in mix");
                std::string k = kv.substr(0, eq);
                double d = parseNumber(line, k, kv.substr(eq + 1));
                if (k == "angle")
                    sn.angle = d;
                else if (k == "clauses")
                    sn.clauseOverlap = d;
                else if (k == "phrases")
                    sn.phraseOverlap = d;
                else
                    throw ScriptError(line, "unknown mix value \"" + k + "\"");
            }
        } else {
            // "<level> <n> en" or "<level> <n> jp"
            auto parts = splitBlanks(key);
            // The key has three words, as in "phrase 2 jp". It was trimmed but never split before
            // this point, so the inner blanks are still there.
            if (parts.size() != 3 || (parts[2] != "en" && parts[2] != "jp"))
                throw ScriptError(line, "unknown sentence detail \"" + std::string(key) + "\"");
            std::vector<ScriptElement>* table = nullptr;
            if (parts[0] == "clause")
                table = &sn.clauses;
            else if (parts[0] == "phrase")
                table = &sn.phrases;
            else if (parts[0] == "colloc")
                table = &sn.collocations;
            else if (parts[0] == "word")
                table = &sn.words;
            else
                throw ScriptError(line, "unknown level \"" + parts[0] + "\"");
            // n is 1-based, so "word 1" is the first word; 0 and numbers past the table's size are
            // rejected.
            int n = parseInt(line, parts[0], parts[1]);
            if (n < 1 || n > static_cast<int>(table->size()))
                throw ScriptError(line, parts[0] + " " + parts[1] +
                                            " does not exist; the sentence has " +
                                            std::to_string(table->size()));
            // The value replaces the default, which is the words as written for English and an
            // empty string for Japanese.
            requireNonEmpty(v, key);
            (parts[2] == "en" ? (*table)[n - 1].eng : (*table)[n - 1].jpn) = v;
        }
    }

    // Flags are only ever set, never cleared, so a second q= or a= adds to the first.
    static void setFlags(int line, std::string_view list, bool& ov, bool& nm, bool& en, bool& jp,
                         bool& cl, bool& rp) {
        size_t i = 0;
        // The loop runs once more after a trailing comma. Empty items, such as the middle one in
        // "ov,,en", are skipped.
        while (i <= list.size()) {
            size_t j = list.find(',', i);
            std::string_view f =
                list.substr(i, j == std::string_view::npos ? std::string_view::npos : j - i);
            if (f == "ov")
                ov = true;
            else if (f == "nm")
                nm = true;
            else if (f == "en")
                en = true;
            else if (f == "jp")
                jp = true;
            else if (f == "cl")
                cl = true;
            else if (f == "rp")
                rp = true;
            else if (!f.empty())
                throw ScriptError(line, "unknown part \"" + std::string(f) +
                                            "\" (use ov, nm, en, jp, cl, rp)");
            if (j == std::string_view::npos) break;
            i = j + 1;
        }
    }

    void lesson(int line, std::string_view value) {
        if (s_.clusters.empty()) throw ScriptError(line, "a lesson before the first \"cluster\"");
        // The form is "<level> <number>" followed by any settings.
        auto parts = splitBlanks(value);
        if (parts.size() < 2)
            throw ScriptError(
                line, "a lesson starts with its element, e.g. \"sentence 1\" or \"word 2.3\"");
        auto lv = kLevels.find(parts[0]);
        if (lv == kLevels.end())
            throw ScriptError(line, "unknown element level \"" + parts[0] + "\"");
        PendingRef ref;
        ref.type = lv->second;
        ref.line = line;
        // A sentence is given as one number; lower levels use SENTENCE.N, so "word 2.3" is word 3
        // of sentence 2. Neither is range checked until finish.
        if (ref.type == 6) {
            ref.sentence = parseInt(line, parts[0], parts[1]);
        } else {
            size_t dot = parts[1].find('.');
            if (dot == std::string::npos)
                throw ScriptError(line, "write " + parts[0] + " as SENTENCE.N, e.g. " + parts[0] +
                                            " 2.1");
            ref.sentence = parseInt(line, parts[0], parts[1].substr(0, dot));
            ref.within = parseInt(line, parts[0], parts[1].substr(dot + 1));
        }
        ScriptLesson l;
        l.line = line;
        l.tp = ref.type;
        for (size_t i = 2; i < parts.size(); ++i) {
            const std::string& p = parts[i];
            size_t eq = p.find('=');
            std::string k = p.substr(0, eq);
            // A setting without '=' gets an empty value, and needValue rejects that for the
            // settings that need a value.
            std::string val = eq == std::string::npos ? "" : p.substr(eq + 1);
            auto needValue = [&] {
                if (eq == std::string::npos) throw ScriptError(line, "\"" + k + "\" needs =value");
            };
            // The four switches only count when written without '='; "overlap=1" falls through to
            // the unknown-setting error.
            if (k == "overlap" && eq == std::string::npos)
                l.fg = true;
            else if (k == "section" && eq == std::string::npos)
                l.lsEx = true;
            else if (k == "block" && eq == std::string::npos)
                l.elEx = true;
            else if (k == "yn" && eq == std::string::npos)
                l.Qyn = true;
            else if (k == "tm") {
                needValue();
                l.tm = parseInt(line, k, val);
                if (l.tm < 1 || l.tm > limits::kMaxRepeatCount)
                    throw ScriptError(line, "tm must be 1 to " +
                                                std::to_string(limits::kMaxRepeatCount));
            } else if (k == "ov") {
                needValue();
                l.ov = parseNumber(line, k, val);
                if (l.ov < 0 || l.ov > 100) throw ScriptError(line, "ov must be 0 to 100");
            } else if (k == "ps" || k == "gpause") {
                needValue();
                double d = parseNumber(line, k, val);
                if (d < 0 || d > limits::kMaxPauseSeconds)
                    throw ScriptError(line, k + " must be 0 to " +
                                                formatLimit(limits::kMaxPauseSeconds) + " seconds");
                (k == "ps" ? l.ps : l.lsPs) = d;
            } else if (k == "q") {
                needValue();
                setFlags(line, val, l.Qov, l.Qnm, l.Qen, l.Qjp, l.Qcl, l.Qrp);
            } else if (k == "a") {
                needValue();
                setFlags(line, val, l.Aov, l.Anm, l.Aen, l.Ajp, l.Acl, l.Arp);
            } else if (k == "guide") {
                needValue();
                int g = parseInt(line, k, val);
                if (g < 1) throw ScriptError(line, "guide numbers start at 1");
                // The guide number is 1-based in the script and stored 0-based.
                l.lsNo = g - 1; // checked against the announcements at the end
            } else if (k == "yes-go") {
                needValue();
                // Both jumps are offsets relative to this lesson, and finish checks them against
                // the cluster's size.
                l.YnYgo = parseInt(line, k, val);
            } else if (k == "no-back") {
                needValue();
                l.YnNbk = parseInt(line, k, val);
            } else {
                throw ScriptError(line, "unknown lesson setting \"" + p + "\"");
            }
        }
        auto& lessons = s_.clusters.back().lessons;
        lessons.push_back(std::move(l));
        // The reference is pushed at the same index as its refCluster_ entry.
        refs_.push_back(ref);
        refCluster_.push_back(
            {static_cast<int>(s_.clusters.size()) - 1, static_cast<int>(lessons.size()) - 1});
    }
    // For each entry of refs_, the index of its cluster and the index of the lesson within that
    // cluster.
    std::vector<std::pair<int, int>> refCluster_;

    void lessonDetail(int line, std::string_view key, const ScriptText& v) {
        // The lesson context only follows a lesson line, which needs a cluster, so back() exists
        // at both levels. These texts may be empty.
        ScriptLesson& l = s_.clusters.back().lessons.back();
        if (key == "guide-en")
            l.lsCmE = v;
        else if (key == "guide-jp")
            l.lsCmJ = v;
        else if (key == "cm-en")
            l.cmE = v;
        else if (key == "cm-jp")
            l.cmJ = v;
        else if (key == "yes")
            l.YnYstr = v;
        else if (key == "no")
            l.YnNstr = v;
        else
            throw ScriptError(line, "unknown lesson detail \"" + std::string(key) + "\"");
    }

    void finish() {
        // What the whole script lacks is reported at its first line.
        if (!titled_) throw ScriptError(1, "the script has no \"title\"");
        if (s_.sentences.empty()) throw ScriptError(1, "the script has no sentence");
        // Drop headings that hold nothing below them.
        for (const auto& ch : s_.chapters)
            if (ch.lastParagraph < ch.firstParagraph)
                throw ScriptError(ch.heading.line, "a chapter without sentences");
        // Both checks name the heading's line. An implicit chapter or paragraph carries the line
        // of the text that opened it.
        for (const auto& pr : s_.paragraphs)
            if (pr.lastSentence < pr.firstSentence)
                throw ScriptError(pr.heading.line, "a paragraph without sentences");

        // Global numbers of each sentence's first clause, phrase, collocation, word.
        std::vector<std::array<int, 4>> base;
        // Running totals per level, so base[s] holds the counts before sentence s. If sentence 1
        // has 2 clauses, 3 phrases, 4 collocations and 5 words, base[1] is {2, 3, 4, 5}.
        std::array<int, 4> at{0, 0, 0, 0};
        for (const auto& sn : s_.sentences) {
            base.push_back(at);
            at[0] += static_cast<int>(sn.clauses.size());
            at[1] += static_cast<int>(sn.phrases.size());
            at[2] += static_cast<int>(sn.collocations.size());
            at[3] += static_cast<int>(sn.words.size());
        }
        for (size_t i = 0; i < refs_.size(); ++i) {
            const PendingRef& r = refs_[i];
            ScriptLesson& l = s_.clusters[refCluster_[i].first].lessons[refCluster_[i].second];
            if (r.sentence < 1 || r.sentence > static_cast<int>(s_.sentences.size()))
                throw ScriptError(r.line, "sentence " + std::to_string(r.sentence) +
                                              " does not exist; the script has " +
                                              std::to_string(s_.sentences.size()));
            const ScriptSentence& sn = s_.sentences[r.sentence - 1];
            const auto& b = base[r.sentence - 1];
            if (r.type == 6) {
                // Sentences are already numbered across the whole script, so no base is added.
                l.no = r.sentence - 1;
            } else {
                // Turns the type code into an index of base: clause (5) gives 0 and word (2) gives
                // 3.
                int level = 5 - r.type; // 0 clause, 1 phrase, 2 collocation, 3 word
                size_t count = level == 0   ? sn.clauses.size()
                               : level == 1 ? sn.phrases.size()
                               : level == 2 ? sn.collocations.size()
                                            : sn.words.size();
                if (r.within < 1 || r.within > static_cast<int>(count))
                    throw ScriptError(r.line, "element " + std::to_string(r.within) +
                                                  " does not exist in sentence " +
                                                  std::to_string(r.sentence) + " (it has " +
                                                  std::to_string(count) + ")");
                // Gives a 0-based index across the whole script. With the example above, "word
                // 2.3" gives 5 + 3 - 1 = 7.
                l.no = b[level] + r.within - 1;
            }
            // Only the upper bound is checked here, because guide= already rejected numbers below
            // 1.
            if (l.lsNo >= static_cast<int>(s_.announcements.size()))
                throw ScriptError(r.line, "guide " + std::to_string(l.lsNo + 1) +
                                              " does not exist; the script has " +
                                              std::to_string(s_.announcements.size()) +
                                              " announcements");
        }
        // A cluster line with no lesson line after it is reported at the cluster's line.
        for (const auto& c : s_.clusters)
            if (c.lessons.empty()) throw ScriptError(c.title.line, "a cluster without lessons");
        // Yes/No jumps must land inside the cluster.
        for (const auto& c : s_.clusters)
            for (size_t i = 0; i < c.lessons.size(); ++i) {
                const auto& l = c.lessons[i];
                if (!l.Qyn) continue;
                long n = static_cast<long>(c.lessons.size());
                // Take lesson 1 in a cluster of four. yes-go=2 reaches 3 and passes, and yes-go=3
                // reaches 4 and fails. no-back=-2 reaches 0 and passes, and no-back=-3 reaches -1
                // and fails.
                long yes = static_cast<long>(i) + l.YnYgo, no = static_cast<long>(i) + l.YnNbk + 1;
                // The last lesson's yes target is exempt from the check; its no target is still
                // checked.
                bool last = static_cast<long>(i) == n - 1;
                if (!last && (yes < 0 || yes >= n))
                    throw ScriptError(l.line, "yes-go leads outside the cluster");
                if (no < 0 || no >= n)
                    throw ScriptError(l.line, "no-back leads outside the cluster");
            }
    }
};

} // namespace

// Drops non-alphanumeric bytes only at the two ends. "don't," gives "don't", and "..." gives an
// empty string, which sentence treats as punctuation.
std::string bareWord(std::string_view token) {
    size_t a = 0, b = token.size();
    while (a < b && !isWordChar(static_cast<unsigned char>(token[a])))
        ++a;
    while (b > a && !isWordChar(static_cast<unsigned char>(token[b - 1])))
        --b;
    return std::string(token.substr(a, b - a));
}

LessonScript parseLessonScript(std::string_view text) {
    // Each call builds a fresh Parser, so no state carries over between scripts.
    return Parser().run(text);
}

} // namespace svk::build

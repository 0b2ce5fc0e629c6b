// What a subtitle says, without what it shows: the words a speaker says, as
// the aligner needs them and as the Japanese text should read.
#include "align/Subtitles.h"

#include "align/SubtitleChars.h"

#include <cctype>
#include <cstdint>

namespace svk::align {

namespace {

// Removes spans from an opening to a closing mark (the marks included).
// An opening mark without its closing one is left as it is.
std::string dropSpans(std::string_view s, std::string_view open, std::string_view close) {
    std::string out;
    size_t i = 0;
    while (i < s.size()) {
        if (s.compare(i, open.size(), open) == 0) {
            const size_t end = s.find(close, i + open.size());
            if (end != std::string_view::npos) {
                i = end + close.size();
                continue;
            }
        }
        out += s[i++];
    }
    return out;
}

// HTML-like tags of SRT and WebVTT (<i>, <font color=...>, <c.yellow>,
// <v Speaker>, <00:01.000>); ruby readings (<rt>...</rt>) go with their tag.
std::string dropTags(std::string_view s) {
    std::string noRuby = dropSpans(s, "<rt>", "</rt>");
    std::string out;
    for (size_t i = 0; i < noRuby.size(); ++i) {
        if (noRuby[i] == '<') {
            const size_t end = noRuby.find('>', i);
            const bool tag =
                end != std::string::npos && end > i + 1 &&
                (std::isalpha(static_cast<unsigned char>(noRuby[i + 1])) || noRuby[i + 1] == '/' ||
                 std::isdigit(static_cast<unsigned char>(noRuby[i + 1])));
            if (tag) {
                i = end;
                continue;
            }
        }
        out += noRuby[i];
    }
    return out;
}

std::string decodeEntities(std::string_view s) {
    static const std::pair<std::string_view, std::string_view> entities[] = {
        {"&amp;", "&"},   {"&lt;", "<"},  {"&gt;", ">"},  {"&nbsp;", " "},
        {"&quot;", "\""}, {"&#39;", "'"}, {"&apos;", "'"}};
    std::string out;
    for (size_t i = 0; i < s.size();) {
        bool hit = false;
        if (s[i] == '&')
            for (const auto& [from, to] : entities)
                if (s.compare(i, from.size(), from) == 0) {
                    out += to;
                    i += from.size();
                    hit = true;
                    break;
                }
        if (!hit) out += s[i++];
    }
    return out;
}

// A speaker's name before a colon at the start of a line: "JOHN:", "MAN 2:",
// "Mary:", "Dr. Smith:" (one to three words, each capitalised, the last
// followed by ": "), or a short name before a full-width colon ("田中：").
std::string_view dropLabel(std::string_view line) {
    const size_t wideColon = line.find("\xEF\xBC\x9A"); // ：
    if (wideColon != std::string_view::npos && wideColon > 0 && wideColon <= 24) {
        bool name = true;
        size_t len = 0;
        for (size_t i = 0; i < wideColon && name; i += len)
            name = isLetter(codePointAt(line, i, len));
        if (name) return trimBlanks(line.substr(wideColon + 3));
    }
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon > 30) return line;
    if (colon + 1 < line.size() && line[colon + 1] != ' ') return line; // "10:30", "http:"
    const std::string_view name = line.substr(0, colon);
    int words = 0;
    bool inWord = false;
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (c == ' ') {
            inWord = false;
        } else if (!inWord) {
            if (!std::isupper(u) && !std::isdigit(u)) return line;
            inWord = true;
            ++words;
        } else if (!std::isalnum(u) && c != '.' && c != '\'' && c != '-') {
            return line;
        }
    }
    if (words < 1 || words > 3) return line;
    return trimBlanks(line.substr(colon + 1));
}

} // namespace

std::string cleanCueText(std::string_view text) {
    std::string s = dropSpans(text, "{", "}"); // ASS override blocks: {\an8}, {\i1}, {\pos(10,20)}
    s = dropTags(s);
    s = decodeEntities(s);
    // Non-speech: sound descriptions and sung lyrics.
    for (const auto& [open, close] : {std::pair<std::string_view, std::string_view>{"[", "]"},
                                      {"(", ")"},
                                      {"\xEF\xBC\x88", "\xEF\xBC\x89"},  // （ ）
                                      {"\xE3\x80\x90", "\xE3\x80\x91"},  // 【 】
                                      {"\xEF\xBC\xBB", "\xEF\xBC\xBD"},  // ［ ］
                                      {"\xE2\x99\xAA", "\xE2\x99\xAA"},  // ♪ ♪
                                      {"\xE2\x99\xAB", "\xE2\x99\xAB"}}) // ♫ ♫
        s = dropSpans(s, open, close);
    std::string out;
    size_t at = 0;
    while (at <= s.size()) {
        size_t nl = s.find('\n', at);
        if (nl == std::string::npos) nl = s.size();
        std::string_view line = trimBlanks(std::string_view(s).substr(at, nl - at));
        at = nl + 1;
        // A line still holding a note sign is sung.
        if (line.find("\xE2\x99\xAA") != std::string_view::npos ||
            line.find("\xE2\x99\xAB") != std::string_view::npos ||
            (!line.empty() && line.front() == '#'))
            continue;
        // The dash that opens each speaker's line in a dialogue.
        for (std::string_view dash : {"- ", "-", "\xE2\x80\x93 ", "\xE2\x80\x94 ", "\xEF\xBC\x8D"})
            if (line.substr(0, dash.size()) == dash && line.substr(0, 2) != "--") {
                line = trimBlanks(line.substr(dash.size()));
                break;
            }
        line = dropLabel(line);
        if (line.empty()) continue;
        if (!out.empty()) {
            size_t l1 = 0, l2 = 0;
            size_t last = out.size() - 1;
            while (last > 0 && (static_cast<unsigned char>(out[last]) & 0xC0) == 0x80)
                --last;
            const bool join =
                isWide(codePointAt(out, last, l1)) && isWide(codePointAt(line, 0, l2));
            if (!join) out += ' ';
        }
        out += line;
    }
    // Blanks collapsed; nothing kept that holds no letter or digit.
    std::string collapsed;
    for (const char c : out) {
        if (c == ' ' || c == '\t' || c == '\r') {
            if (!collapsed.empty() && collapsed.back() != ' ') collapsed += ' ';
            continue;
        }
        collapsed += c;
    }
    while (!collapsed.empty() && collapsed.back() == ' ')
        collapsed.pop_back();
    return letterCount(collapsed) > 0 ? collapsed : std::string();
}

} // namespace svk::align

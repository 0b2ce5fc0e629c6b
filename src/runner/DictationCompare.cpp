// The dictation comparison: both texts become spoken words, each spoken word
// one or more units (a contraction is two), and the two unit sequences are
// aligned by edit distance. Marks are then given per written word, as the
// learner reads the sentence.
#include "runner/DictationCompare.h"

#include "align/TextNormalizer.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <set>

namespace svk {

namespace {

// A spoken unit: the words it may stand for (first: as shown), and the
// written word it comes from.
struct Unit {
    std::vector<std::string> alts;
    int token = 0;
};

struct Token {
    std::string text; // as written
    std::vector<align::SpokenForm> forms;
    bool foreign = false; // in a script the spoken forms cannot read
};

// Reads one UTF-8 character at `i`; 0xFFFD for a broken sequence.
char32_t decodeAt(std::string_view s, std::size_t& i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    const int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > s.size()) {
        ++i;
        return 0xFFFD;
    }
    char32_t cp = len == 1 ? c : c & (0xFF >> (len + 1));
    for (int k = 1; k < len; ++k) {
        const unsigned char d = static_cast<unsigned char>(s[i + k]);
        if ((d & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (d & 0x3F);
    }
    i += len;
    return cp;
}

bool isSpace(char32_t c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == 0x3000 || c == 0xA0;
}

// Japanese sentence marks split words like spaces do.
bool isJapaneseMark(char32_t c) {
    return c == 0x3001 || c == 0x3002 || (c >= 0x300C && c <= 0x300F) || c == 0x30FB;
}

// Kana and kanji (with the half-width kana).
bool isJapaneseScript(char32_t c) {
    return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) ||
           (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xFF66 && c <= 0xFF9F);
}

// A Latin-1 letter without its accent ("café" is typed "cafe" as often).
char plainLetter(char32_t c) {
    static const char* const kPlain =
        "AAAAAAECEEEEIIIIDNOOOOO*OUUUUYTsaaaaaaeceeeeiiiidnooooo/ouuuuyty";
    if (c < 0xC0 || c > 0xFF) return 0;
    const char p = kPlain[c - 0xC0];
    return p == '*' || p == '/' ? 0 : p;
}

// A word as written, and as read: full-width forms as ASCII, accents left out.
struct Word {
    std::string shown, read;
};

// The whitespace-separated words of a text.
std::vector<Word> splitWords(std::string_view s) {
    std::vector<Word> out;
    Word cur;
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t at = i;
        const char32_t c = decodeAt(s, i);
        if (isSpace(c) || isJapaneseMark(c)) {
            if (!cur.read.empty()) out.push_back(std::move(cur));
            cur = {};
            continue;
        }
        cur.shown.append(s.substr(at, i - at));
        if (c >= 0xFF01 && c <= 0xFF5E) {
            cur.read += static_cast<char>(c - 0xFEE0);
        } else if (const char p = plainLetter(c)) {
            cur.read += p;
        } else {
            cur.read.append(s.substr(at, i - at));
        }
    }
    if (!cur.read.empty()) out.push_back(std::move(cur));
    return out;
}

Token readToken(Word w) {
    Token t;
    for (std::size_t i = 0; i < w.read.size() && !t.foreign;)
        t.foreign = isJapaneseScript(decodeAt(w.read, i));
    // Japanese typed for an English word: a word of its own that matches nothing.
    if (t.foreign)
        t.forms = {{"\x01" + w.read}};
    else
        t.forms = align::spokenForms(w.read);
    t.text = std::move(w.shown);
    return t;
}

// Words with another spelling on the other side of the Atlantic, and a few
// spellings of the same word; each is read as its American form.
const std::map<std::string, std::string, std::less<>>& spellings() {
    static const std::map<std::string, std::string, std::less<>> m = {
        {"centre", "center"},
        {"theatre", "theater"},
        {"metre", "meter"},
        {"litre", "liter"},
        {"fibre", "fiber"},
        {"calibre", "caliber"},
        {"sombre", "somber"},
        {"spectre", "specter"},
        {"grey", "gray"},
        {"defence", "defense"},
        {"licence", "license"},
        {"offence", "offense"},
        {"pretence", "pretense"},
        {"practise", "practice"},
        {"programme", "program"},
        {"catalogue", "catalog"},
        {"analogue", "analog"},
        {"dialogue", "dialog"},
        {"tyre", "tire"},
        {"kerb", "curb"},
        {"plough", "plow"},
        {"jewellery", "jewelry"},
        {"aluminium", "aluminum"},
        {"mum", "mom"},
        {"cheque", "check"},
        {"okay", "ok"},
        {"alright", "all right"},
        {"towards", "toward"},
        {"afterwards", "afterward"},
        {"learnt", "learned"},
        {"spelt", "spelled"},
        {"dreamt", "dreamed"},
        {"burnt", "burned"},
        {"whilst", "while"},
        {"amongst", "among"},
        {"enrol", "enroll"},
        {"fulfil", "fulfill"},
        {"skilful", "skillful"},
        {"travellers", "travelers"},
        {"traveller", "traveler"},
        {"travelled", "traveled"},
        {"travelling", "traveling"},
        {"cancelled", "canceled"},
        {"cancelling", "canceling"},
        {"labelled", "labeled"},
        {"labelling", "labeling"},
        {"modelled", "modeled"},
        {"modelling", "modeling"},
        {"levelled", "leveled"},
        {"signalled", "signaled"},
        {"fuelled", "fueled"},
        {"dialled", "dialed"},
        {"totalled", "totaled"},
        {"marvellous", "marvelous"},
        {"jeweller", "jeweler"},
        {"counsellor", "counselor"},
        {"woollen", "woolen"},
        {"quarrelled", "quarreled"},
        {"channelled", "channeled"},
        {"equalled", "equaled"},
    };
    return m;
}

bool endsWith(std::string_view s, std::string_view end) {
    return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

// The American form of a spelling: the table, then the endings that differ
// by rule ("colour" -> "color", "realise" -> "realize", "analyse" ->
// "analyze"). Both sides go through the same rules, so a rule only has to
// keep two different words apart, not spell them right.
std::string american(std::string w) {
    if (auto it = spellings().find(w); it != spellings().end()) return it->second;
    // -our: "colour", "colours", "coloured", "favourite"; "four" and "hour"
    // have too short a stem to be read so.
    static const std::array<std::string_view, 8> ourEnds = {
        "our", "ours", "oured", "ouring", "ourite", "ourites", "ourable", "ourful"};
    for (std::string_view end : ourEnds) {
        if (endsWith(w, end) && w.size() >= end.size() + 3) {
            w.erase(w.size() - end.size() + 1, 1); // the "u"
            return w;
        }
    }
    // -ise, -yse and their forms: "realised", "organisation", "analysing".
    static const std::array<std::string_view, 8> iseEnds = {"ise",     "ises",     "ised", "ising",
                                                            "isation", "isations", "iser", "isers"};
    for (std::string_view end : iseEnds) {
        if (endsWith(w, end) && w.size() >= end.size() + 3) {
            w[w.size() - end.size() + 1] = 'z';
            return w;
        }
    }
    static const std::array<std::string_view, 4> yseEnds = {"yse", "yses", "ysed", "ysing"};
    for (std::string_view end : yseEnds) {
        if (endsWith(w, end) && w.size() >= end.size() + 2) {
            w[w.size() - end.size() + 1] = 'z';
            return w;
        }
    }
    return w;
}

// Pronouns whose "'s" is "is" or "has" (elsewhere it marks the owner).
bool takesIsOrHas(std::string_view stem) {
    static const std::set<std::string_view> s = {"it",    "he",   "she",  "that",  "what",
                                                 "there", "here", "who",  "where", "how",
                                                 "when",  "why",  "this", "let"};
    return s.count(stem) != 0;
}

// The units a spoken word stands for: a contraction is the two words it
// shortens ("don't" = "do not", "I'd" = "I would" or "I had").
void addUnits(const std::string& word, int token, std::vector<Unit>& out) {
    auto add = [&](std::vector<std::string> alts) {
        for (std::string& a : alts)
            a = american(a);
        out.push_back({std::move(alts), token});
    };
    if (word == "won't" || word == "can't" || word == "cannot" || word == "shan't") {
        add({word == "won't" ? "will" : word == "shan't" ? "shall" : "can"});
        add({"not"});
        return;
    }
    if (word == "let's") {
        add({"let"});
        add({"us"});
        return;
    }
    static const std::array<std::pair<std::string_view, std::string_view>, 5> tails = {
        {{"n't", "not"}, {"'re", "are"}, {"'ve", "have"}, {"'ll", "will"}, {"'m", "am"}}};
    for (const auto& [tail, full] : tails) {
        if (endsWith(word, tail) && word.size() > tail.size()) {
            add({word.substr(0, word.size() - tail.size())});
            add({std::string(full)});
            return;
        }
    }
    if (endsWith(word, "'d") && word.size() > 2) {
        add({word.substr(0, word.size() - 2)});
        add({"would", "had"});
        return;
    }
    if (endsWith(word, "'s") && takesIsOrHas(std::string_view(word).substr(0, word.size() - 2))) {
        add({word.substr(0, word.size() - 2)});
        add({"is", "has"});
        return;
    }
    add({word});
}

bool same(const Unit& a, const Unit& b) {
    for (const std::string& x : a.alts)
        for (const std::string& y : b.alts)
            if (x == y) return true;
    return false;
}

// The way of saying a written word that shares most words with what was
// typed ("1990" typed as "nineteen ninety" or as "one thousand nine hundred
// ninety"); the most likely way when none does better.
const align::SpokenForm& likelyForm(const Token& t, const std::set<std::string>& typedWords) {
    const align::SpokenForm* best = &t.forms.front();
    std::size_t bestScore = 0;
    for (const align::SpokenForm& f : t.forms) {
        std::size_t score = 0;
        for (const std::string& w : f)
            score += typedWords.count(w);
        if (score > bestScore) {
            best = &f;
            bestScore = score;
        }
    }
    return *best;
}

enum class Op : uint8_t { Match, Substitute, Delete, Insert };

// What leaving out or adding one unit costs; a substitution costs nearly
// twice as much (see pairCost).
constexpr uint32_t kGap = 10;

// A unit against another: nothing when they are the same word; else almost
// a deletion and an insertion, a little less the more their first letters
// agree, so that "lake" stands in for "like" rather than for "green".
uint32_t pairCost(const Unit& a, const Unit& b) {
    if (same(a, b)) return 0;
    const std::string& x = a.alts.front();
    const std::string& y = b.alts.front();
    uint32_t shared = 0;
    while (shared < 3 && shared < x.size() && shared < y.size() && x[shared] == y[shared])
        ++shared;
    return 2 * kGap - 1 - shared;
}

// Edit-distance alignment of the sentence's units `a` with the typed `b`:
// the operations from the first units to the last. Two substitutions cost
// more than a deletion and an insertion, so the alignment keeps every word
// that was heard ("I lake tea" against "I like green tea" keeps "tea").
std::vector<Op> alignUnits(const std::vector<Unit>& a, const std::vector<Unit>& b) {
    const std::size_t n = a.size(), m = b.size(), w = m + 1;
    std::vector<uint32_t> cost((n + 1) * w);
    for (std::size_t i = 0; i <= n; ++i)
        cost[i * w] = static_cast<uint32_t>(i) * kGap;
    for (std::size_t j = 0; j <= m; ++j)
        cost[j] = static_cast<uint32_t>(j) * kGap;
    for (std::size_t i = 1; i <= n; ++i)
        for (std::size_t j = 1; j <= m; ++j)
            cost[i * w + j] = std::min({cost[(i - 1) * w + j - 1] + pairCost(a[i - 1], b[j - 1]),
                                        cost[(i - 1) * w + j] + kGap, cost[i * w + j - 1] + kGap});
    std::vector<Op> ops;
    std::size_t i = n, j = m;
    while (i > 0 || j > 0) {
        if (i > 0 && j > 0) {
            const uint32_t pair = pairCost(a[i - 1], b[j - 1]);
            if (cost[i * w + j] == cost[(i - 1) * w + j - 1] + pair) {
                ops.push_back(pair == 0 ? Op::Match : Op::Substitute);
                --i;
                --j;
                continue;
            }
        }
        if (i > 0 && cost[i * w + j] == cost[(i - 1) * w + j] + kGap) {
            ops.push_back(Op::Delete);
            --i;
        } else {
            ops.push_back(Op::Insert);
            --j;
        }
    }
    std::reverse(ops.begin(), ops.end());
    return ops;
}

// Cuts at most `limit` bytes of UTF-8 without splitting a character.
std::string_view cutAt(std::string_view s, std::size_t limit) {
    if (s.size() <= limit) return s;
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80)
        --end;
    return s.substr(0, end);
}

} // namespace

DictationResult compareDictation(std::string_view sentence, std::string_view typedText) {
    DictationResult r;
    const std::string_view typed = cutAt(typedText, kDictationTypedLimit);
    r.typedCut = typed.size() < typedText.size();

    std::vector<Token> said, written;
    for (Word& w : splitWords(sentence))
        said.push_back(readToken(std::move(w)));
    for (Word& w : splitWords(typed))
        written.push_back(readToken(std::move(w)));

    std::vector<Unit> b;
    std::set<std::string> typedWords;
    for (std::size_t k = 0; k < written.size(); ++k) {
        if (written[k].forms.empty()) continue; // punctuation alone
        for (const std::string& w : written[k].forms.front()) {
            typedWords.insert(w);
            addUnits(w, static_cast<int>(k), b);
        }
    }
    std::vector<Unit> a;
    for (std::size_t k = 0; k < said.size(); ++k) {
        if (said[k].forms.empty()) continue;
        ++r.sentenceWords;
        for (const std::string& w : likelyForm(said[k], typedWords))
            addUnits(w, static_cast<int>(k), a);
    }

    // What became of each written word's units.
    struct Fate {
        int matched = 0, substituted = 0, deleted = 0;
        std::vector<int> typedTokens; // typed in its place (shown when wrong)
    };
    std::vector<Fate> saidFate(said.size());
    std::vector<bool> typedPlaced(written.size(), false); // matched or in a word's place
    const std::vector<Op> ops = alignUnits(a, b);
    std::size_t i = 0, j = 0;
    for (Op op : ops) {
        switch (op) {
        case Op::Match:
        case Op::Substitute: {
            Fate& f = saidFate[static_cast<std::size_t>(a[i].token)];
            (op == Op::Match ? f.matched : f.substituted) += 1;
            const int t = b[j].token;
            if (std::find(f.typedTokens.begin(), f.typedTokens.end(), t) == f.typedTokens.end())
                f.typedTokens.push_back(t);
            typedPlaced[static_cast<std::size_t>(t)] = true;
            ++i;
            ++j;
            break;
        }
        case Op::Delete:
            saidFate[static_cast<std::size_t>(a[i].token)].deleted += 1;
            ++i;
            break;
        case Op::Insert:
            ++j;
            break;
        }
    }

    auto markOf = [&](std::size_t k) {
        MarkedWord w{said[k].text, WordMark::Plain, {}};
        if (said[k].forms.empty()) return w;
        const Fate& f = saidFate[k];
        if (f.substituted == 0 && f.deleted == 0) {
            w.mark = WordMark::Heard;
            return w;
        }
        ++r.missed;
        if (f.matched == 0 && f.substituted == 0) {
            w.mark = WordMark::Missed;
            return w;
        }
        ++r.wrong;
        w.mark = WordMark::Wrong;
        for (int t : f.typedTokens) {
            if (!w.typed.empty()) w.typed += ' ';
            w.typed += written[static_cast<std::size_t>(t)].text;
        }
        return w;
    };
    // The marks in reading order: each written word once its units are
    // passed, an extra typed word where it was typed.
    std::size_t shown = 0;
    auto showUpTo = [&](std::size_t k) {
        for (; shown <= k && shown < said.size(); ++shown)
            r.words.push_back(markOf(shown));
    };
    std::vector<bool> extraShown(written.size(), false);
    i = j = 0;
    for (Op op : ops) {
        if (op != Op::Insert) {
            showUpTo(static_cast<std::size_t>(a[i].token));
            ++i;
        }
        if (op != Op::Delete) {
            const auto t = static_cast<std::size_t>(b[j].token);
            if (!typedPlaced[t] && !extraShown[t]) {
                extraShown[t] = true;
                ++r.extra;
                r.words.push_back({written[t].text, WordMark::Extra, {}});
            }
            ++j;
        }
    }
    showUpTo(said.size());
    return r;
}

} // namespace svk

/*
 * Turns one written token into the word sequences a speaker might say for it. spokenForms folds
 * the token to ASCII with asciiFold and trims punctuation that is not spoken. It then tries, in
 * turn, a bare symbol, a currency or percent wrapper, an abbreviation, a clock time, an ordinal, a
 * plain or decimal number, a decade and a number glued to letters, and returns at the first that
 * gives forms; anything else is split into letter and digit pieces. below1000 and cardinalWords
 * spell the numbers, yearReadings and numberReadings add alternative readings, and addForm
 * collects each reading as words, dropping duplicates so the first added stays first.
 */
#include "align/TextNormalizer.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <sstream>

namespace svk::align {

namespace {

// Words for 0 to 19, indexed by value; they also name the hundreds digit in below1000 and each
// digit after "point" in numberReadings.
const char* kOnes[] = {"zero",    "one",     "two",       "three",    "four",
                       "five",    "six",     "seven",     "eight",    "nine",
                       "ten",     "eleven",  "twelve",    "thirteen", "fourteen",
                       "fifteen", "sixteen", "seventeen", "eighteen", "nineteen"};
// Indexed by the tens digit; slots 0 and 1 stay empty because values under 20 come from kOnes
// instead.
const char* kTens[] = {"", "", "twenty", "thirty", "forty", "fifty", "sixty", "seventy", "eighty", "ninety"};

// Splits at runs of whitespace; an empty or all-blank string gives no words.
std::vector<std::string> words(const std::string& s) {
    std::vector<std::string> out;
    std::istringstream in(s);
    std::string w;
    while (in >> w)
        out.push_back(w);
    return out;
}

// Spells n (under 1000) with no "and": 105 -> "one hundred five", 100 -> "one hundred", 40 ->
// "forty".
std::string below1000(unsigned n) {
    std::string out;
    if (n >= 100) {
        out = std::string(kOnes[n / 100]) + " hundred";
        n %= 100;
        if (n) out += " ";
    }
    if (n >= 20) {
        out += kTens[n / 10];
        if (n % 10) out += std::string(" ") + kOnes[n % 10];
    } else if (n || out.empty()) {
        out += kOnes[n];
    }
    return out;
}

std::string lower(std::string_view s) {
    std::string o(s);
    for (auto& c : o)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return o;
}

bool allDigits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The ordinal of a cardinal phrase's last word.
std::string ordinalOf(const std::string& cardinal) {
    static const std::map<std::string, std::string> irregular = {
        {"one", "first"},  {"two", "second"}, {"three", "third"}, {"five", "fifth"},
        {"eight", "eighth"}, {"nine", "ninth"}, {"twelve", "twelfth"}};
    // Only the last word changes: "twenty one" -> head "twenty " plus "first"; "twenty" ends in y
    // -> "twentieth"; "one hundred" -> "one hundredth".
    size_t sp = cardinal.rfind(' ');
    std::string head = sp == std::string::npos ? "" : cardinal.substr(0, sp + 1);
    std::string last = sp == std::string::npos ? cardinal : cardinal.substr(sp + 1);
    auto it = irregular.find(last);
    if (it != irregular.end()) return head + it->second;
    if (last.back() == 'y') return head + last.substr(0, last.size() - 1) + "ieth";
    return head + last + "th";
}

// Plural of a number word for decades: "ninety" -> "nineties", "hundred" -> "hundreds".
std::string pluralOf(const std::string& phrase) {
    // "nineteen ninety" -> "nineteen nineties"; a phrase ending in "six" takes "es" ("sixes"); any
    // other takes "s".
    if (phrase.back() == 'y') return phrase.substr(0, phrase.size() - 1) + "ies";
    if (phrase.size() >= 3 && phrase.compare(phrase.size() - 3, 3, "six") == 0) return phrase + "es";
    return phrase + "s";
}

std::vector<std::string> yearReadings(unsigned y) {
    std::vector<std::string> out;
    // Only 1100 to 2099 get year readings; hi is the first two digits and lo the last two.
    if (y < 1100 || y > 2099) return out;
    unsigned hi = y / 100, lo = y % 100;
    // 2000 -> "two thousand"; 2005 -> "two thousand five", then "twenty oh five"; 2015 falls to
    // the last branch as "twenty fifteen".
    if (hi == 20 && lo < 10) {
        out.push_back(lo ? "two thousand " + below1000(lo) : "two thousand");
        if (lo) out.push_back("twenty oh " + below1000(lo));
    } else if (lo == 0) {
        // 1900 -> "nineteen hundred".
        out.push_back(below1000(hi) + " hundred");
    } else if (lo < 10) {
        // 1905 -> "nineteen oh five", then "nineteen hundred five".
        out.push_back(below1000(hi) + " oh " + below1000(lo));
        out.push_back(below1000(hi) + " hundred " + below1000(lo));
    } else {
        // 1990 -> "nineteen ninety".
        out.push_back(below1000(hi) + " " + below1000(lo));
    }
    return out;
}

// Abbreviations read as words; the key is lower case without the final period.
const std::map<std::string, std::vector<std::string>>& abbreviations() {
    // Each key's readings are offered in the order listed; spokenForms looks here only when the
    // token had a final period or an inner dot, or is "vs" or "etc".
    static const std::map<std::string, std::vector<std::string>> m = {
        {"dr", {"doctor", "drive"}},   {"mr", {"mister"}},        {"mrs", {"missus"}},
        {"ms", {"miz"}},               {"st", {"saint", "street"}}, {"jr", {"junior"}},
        {"sr", {"senior"}},            {"prof", {"professor"}},   {"vs", {"versus"}},
        {"etc", {"et cetera"}},        {"e.g", {"for example", "e g"}}, {"i.e", {"that is", "i e"}},
        {"a.m", {"a m"}},              {"p.m", {"p m"}},          {"u.s", {"u s"}},
        {"u.k", {"u k"}},              {"mt", {"mount"}},         {"ave", {"avenue"}},
        {"approx", {"approximately"}}, {"dept", {"department"}},  {"govt", {"government"}},
        {"inc", {"incorporated", "inc"}}, {"ltd", {"limited"}},   {"no", {"number"}},
        {"fig", {"figure"}},           {"km", {"kilometers", "kilometer"}},
        {"kg", {"kilograms", "kilogram"}}, {"min", {"minutes", "minute"}},
        {"hr", {"hours", "hour"}},     {"ft", {"feet", "foot"}}};
    return m;
}

void addForm(std::vector<SpokenForm>& out, const std::string& phrase) {
    // The phrase is split at blanks, so the same words with different spacing make one form; an
    // empty phrase adds nothing, and a form already present keeps its earlier place.
    SpokenForm f = words(phrase);
    if (f.empty()) return;
    if (std::find(out.begin(), out.end(), f) == out.end()) out.push_back(std::move(f));
}

// Readings of a digit string with optional thousands commas and decimals.
std::vector<std::string> numberReadings(std::string_view s) {
    std::vector<std::string> out;
    std::string digits;
    size_t dot = s.find('.');
    std::string_view intPart = s.substr(0, dot);
    // Commas are removed anywhere in the integer part; more than 15 digits, an empty integer part
    // (".5") or a fraction with a non-digit gives no readings.
    for (char c : intPart)
        if (c != ',') digits += c;
    if (!allDigits(digits) || digits.size() > 15) return out;
    const uint64_t n = std::stoull(digits);
    std::string frac;
    if (dot != std::string_view::npos) {
        std::string_view f = s.substr(dot + 1);
        if (!allDigits(f)) return out;
        // The fraction is read digit by digit: "1,200.05" -> "one thousand two hundred point zero
        // five".
        frac = " point";
        for (char c : f)
            frac += std::string(" ") + kOnes[c - '0'];
    }
    // Year readings come before the cardinal, and only for four plain digits with no comma or
    // fraction: "1990" -> "nineteen ninety", then "one thousand nine hundred ninety".
    if (frac.empty() && digits.size() == 4 && intPart.find(',') == std::string_view::npos)
        for (const auto& y : yearReadings(static_cast<unsigned>(n)))
            out.push_back(y);
    out.push_back(cardinalWords(n) + frac);
    // "007" -> "seven", then "oh oh seven"; this digit form is always last, and digit runs inside
    // words take the last reading, so a zero-led run there is read digit by digit.
    if (digits.size() > 1 && digits[0] == '0') { // "007": digit by digit
        std::string d;
        for (char c : digits)
            d += (d.empty() ? "" : " ") + std::string(c == '0' ? "oh" : kOnes[c - '0']);
        out.push_back(d + frac);
    }
    return out;
}

bool isLetter(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) != 0;
}

} // namespace

// Reads groups of three digits from the right, each through below1000 with its scale word; zero
// groups are skipped, so 1,000,200 -> "one million two hundred". At most five groups are read, up
// to trillions.
std::string cardinalWords(uint64_t n) {
    if (n < 1000) return below1000(static_cast<unsigned>(n));
    static const char* scale[] = {"", " thousand", " million", " billion", " trillion"};
    std::vector<std::string> parts;
    int k = 0;
    while (n > 0 && k < 5) {
        unsigned chunk = static_cast<unsigned>(n % 1000);
        if (chunk) parts.push_back(below1000(chunk) + scale[k]);
        n /= 1000;
        ++k;
    }
    std::string out;
    // Groups were gathered lowest first, so they are joined in reverse.
    for (auto it = parts.rbegin(); it != parts.rend(); ++it)
        out += (out.empty() ? "" : " ") + *it;
    return out;
}

std::string ordinalWords(uint64_t n) {
    return ordinalOf(cardinalWords(n));
}

std::string asciiFold(std::string_view s, size_t* dropped) {
    std::string out;
    size_t drop = 0;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        // A character's length comes from its lead byte; a stray continuation byte counts as one
        // character, and substr clamps a sequence cut short at the end.
        size_t len = (c >= 0xF0) ? 4 : (c >= 0xE0) ? 3 : (c >= 0xC0) ? 2 : 1;
        std::string_view ch = s.substr(i, len);
        // The recognised sequences become an apostrophe, a double quote, a spaced hyphen, three
        // periods or a blank; every other non-ASCII character is dropped and counted once whatever
        // its byte length ("café" -> "caf", one dropped).
        if (ch == "\xE2\x80\x98" || ch == "\xE2\x80\x99" || ch == "\xCA\xBC")
            out += '\'';
        else if (ch == "\xE2\x80\x9C" || ch == "\xE2\x80\x9D")
            out += '"';
        else if (ch == "\xE2\x80\x93" || ch == "\xE2\x80\x94")
            out += " - ";
        else if (ch == "\xE2\x80\xA6")
            out += "...";
        else if (ch == "\xC2\xA0")
            out += ' ';
        else
            ++drop;
        i += len;
    }
    if (dropped) *dropped = drop;
    return out;
}

std::vector<SpokenForm> spokenForms(std::string_view token) {
    std::vector<SpokenForm> out;
    std::string t = asciiFold(token);
    // Drop surrounding punctuation, keeping symbols that are spoken.
    auto keepLead = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '$' || c == '&' || c == '@' || c == '+' || c == '#'; };
    auto keepTrail = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '%' || c == '&' || c == '+'; };
    size_t a = 0, b = t.size();
    while (a < b && !keepLead(t[a]))
        ++a;
    while (b > a && !keepTrail(t[b - 1]))
        --b;
    // True when the first trimmed trailing character is a period: "Dr." -> core "Dr", true; "e.g."
    // -> core "e.g", true.
    const bool hadPeriod = b < t.size() && t[b] == '.';
    std::string core = t.substr(a, b - a);
    if (core.empty()) return out;

    static const std::map<std::string, std::string> symbols = {
        {"&", "and"}, {"+", "plus"}, {"@", "at"}, {"=", "equals"}, {"%", "percent"}, {"#", "number"}};
    // A core that is exactly one of these symbols reads as its word alone.
    if (auto it = symbols.find(core); it != symbols.end()) {
        addForm(out, it->second);
        return out;
    }

    // Currency and percent around a number.
    std::string prefix, suffix;
    // "$5" -> suffix " dollars"; "#3" -> prefix "number "; the sign is removed so the rest parses
    // as a number.
    if (core[0] == '$' || core[0] == '#') {
        if (core[0] == '#') prefix = "number ";
        else suffix = " dollars";
        core.erase(0, 1);
    }
    // "50%" -> core "50" with suffix " percent".
    if (!core.empty() && core.back() == '%') {
        suffix = " percent" + suffix;
        core.pop_back();
    }
    if (core.empty()) return out;

    const std::string low = lower(core);
    // Abbreviations ("Dr.", "e.g.", "U.S.").
    {
        std::string key = low;
        if (!key.empty() && key.back() == '.') key.pop_back();
        auto it = abbreviations().find(key);
        const bool dotted = key.find('.') != std::string::npos;
        // Without a final period or inner dot, "Dr", "no" or "min" stay ordinary words, while "vs"
        // and "etc" expand either way; prefix and suffix are not applied to abbreviations.
        if (it != abbreviations().end() && (hadPeriod || dotted || key == "vs" || key == "etc")) {
            for (const auto& r : it->second)
                addForm(out, r);
            // "No." keeps "no" as its last reading; for any other key the empty phrase adds
            // nothing.
            addForm(out, key == "no" ? "no" : "");
            return out;
        }
    }

    // Numbers in their many shapes.
    if (std::isdigit(static_cast<unsigned char>(core[0]))) {
        // Clock time 9:30.
        if (size_t colon = core.find(':'); colon != std::string::npos) {
            std::string h = core.substr(0, colon), m = core.substr(colon + 1);
            // Hours must have one or two digits and minutes exactly two; anything else falls
            // through to the number rules.
            if (allDigits(h) && allDigits(m) && h.size() <= 2 && m.size() == 2) {
                unsigned mm = static_cast<unsigned>(std::stoul(m));
                std::string hw = below1000(static_cast<unsigned>(std::stoul(h)));
                // "9:00" -> "nine o'clock" and "nine"; "9:05" -> "nine oh five"; "9:30" -> "nine
                // thirty".
                if (mm == 0) {
                    addForm(out, hw + " o'clock");
                    addForm(out, hw);
                } else {
                    addForm(out, hw + " " + (mm < 10 ? "oh " : "") + below1000(mm));
                }
                return out;
            }
        }
        // Ordinals 1st 2nd 3rd 4th, decades 1990s / 90s.
        size_t d = 0;
        // The leading run of digits, commas and periods is the number and the rest is its tail:
        // "21st" -> "21" and "st"; "1990's" -> "1990" and "'s".
        while (d < low.size() && (std::isdigit(static_cast<unsigned char>(low[d])) || low[d] == ',' || low[d] == '.'))
            ++d;
        std::string num = low.substr(0, d), tail = low.substr(d);
        if (tail == "'s") tail.erase(0, 1); // "1990's" reads as "1990s"
        if (!num.empty() && num.back() == '.') num.pop_back();
        // An ordinal needs plain digits, at most 15 of them: "21st" -> "twenty first"; the prefix
        // is not used here.
        if ((tail == "st" || tail == "nd" || tail == "rd" || tail == "th") && allDigits(num) && num.size() <= 15) {
            addForm(out, ordinalWords(std::stoull(num)) + suffix);
            return out;
        }
        auto readings = numberReadings(num);
        if (!readings.empty() && tail.empty()) {
            for (const auto& r : readings)
                addForm(out, prefix + r + suffix);
            return out;
        }
        // Decades pluralise every reading: "90s" -> "nineties"; "1990s" -> "nineteen nineties",
        // then "one thousand nine hundred nineties".
        if (!readings.empty() && tail == "s") {
            for (const auto& r : readings)
                addForm(out, prefix + pluralOf(r) + suffix);
            return out;
        }
        if (!readings.empty() && std::all_of(tail.begin(), tail.end(), isLetter)) {
            // "10km", "3pm": the number, then the letters as a word of their own.
            std::vector<SpokenForm> rest = spokenForms(tail + (hadPeriod ? "." : ""));
            for (const auto& r : readings)
                for (const auto& f : rest) {
                    std::string joined = r;
                    for (const auto& w : f)
                        joined += " " + w;
                    addForm(out, joined);
                }
            // With no forms, the token falls through to the piece split below.
            if (!out.empty()) return out;
        }
    }

    // Letters, digits, apostrophes, hyphens and slashes: split at anything
    // that is not a letter or apostrophe, and read each piece.
    std::vector<std::string> pieces;
    std::string cur;
    // Digits stay in a piece alongside letters, so "mp3" is one piece while "well-known" and
    // "and/or" become two.
    for (char c : low) {
        if (isLetter(c) || c == '\'') {
            cur += c;
        } else if (std::isdigit(static_cast<unsigned char>(c))) {
            cur += c;
        } else {
            if (!cur.empty()) pieces.push_back(cur);
            cur.clear();
        }
    }
    if (!cur.empty()) pieces.push_back(cur);
    // Strip apostrophes at piece edges ("'quoted'") but keep "'til"-like? Keep inner only.
    for (auto& p : pieces) {
        while (!p.empty() && p.back() == '\'')
            p.pop_back();
        while (!p.empty() && p.front() == '\'')
            p.erase(0, 1);
    }
    std::erase_if(pieces, [](const std::string& p) { return p.empty(); });
    if (pieces.empty()) return out;

    std::string phrase;
    for (const auto& p : pieces) {
        std::string spoken = p;
        // Letter and digit runs are read in turn: "mp3" -> "mp three"; a digit run takes its last
        // reading, so "a007" -> "a oh oh seven", and a run over 15 digits stays as written.
        if (std::any_of(p.begin(), p.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
            // A piece mixing letters and digits ("mp3"): read each run.
            spoken.clear();
            std::string run;
            auto flushRun = [&] {
                if (run.empty()) return;
                if (allDigits(run)) {
                    auto r = numberReadings(run);
                    spoken += (spoken.empty() ? "" : " ") + (r.empty() ? run : r.back());
                } else {
                    spoken += (spoken.empty() ? "" : " ") + run;
                }
                run.clear();
            };
            for (char c : p) {
                if (!run.empty() && (std::isdigit(static_cast<unsigned char>(c)) != 0) !=
                                        (std::isdigit(static_cast<unsigned char>(run.back())) != 0))
                    flushRun();
                run += c;
            }
            flushRun();
        }
        phrase += (phrase.empty() ? "" : " ") + spoken;
    }
    // Prefix and suffix wrap the whole phrase.
    if (!prefix.empty() || !suffix.empty()) phrase = prefix + phrase + suffix;
    addForm(out, phrase);
    // The run-together alternative is offered only when there is a hyphen: "well-known" -> "well
    // known", then "wellknown"; a slash gives only the split form.
    if (pieces.size() > 1 && !core.empty() && core.find_first_of("-") != std::string::npos) {
        std::string joined;
        for (const auto& p : pieces)
            joined += p;
        addForm(out, joined);
    }
    // Short words in capitals may be spelled out ("FBI", "NHK").
    const bool caps = core.size() >= 2 && core.size() <= 5 &&
                      std::all_of(core.begin(), core.end(), [](char c) { return std::isupper(static_cast<unsigned char>(c)) != 0 || c == '.'; });
    if (caps) {
        std::string spelled;
        for (char c : low)
            if (isLetter(c)) spelled += (spelled.empty() ? "" : " ") + std::string(1, c);
        addForm(out, spelled);
    }
    return out;
}

} // namespace svk::align

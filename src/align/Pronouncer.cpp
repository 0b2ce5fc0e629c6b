/*
 * Reads pronunciations for a set of words from a CMU-style dictionary file, and guesses the rest
 * by having festival look them up through a generated Scheme script run in a temporary folder.
 * Both paths give phone strings; festival's phones pass through modelPhone so only the 39 phones
 * of the listed set survive, upper-cased and without stress digits. Words longer than
 * kMaxWordLetters are refused before any folder or process is made, and a cancelled run returns an
 * empty map rather than throwing.
 */
#include "align/Pronouncer.h"

#include "align/Festival.h"
#include "model/FileAccess.h"
#include "model/TemporaryFolder.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#ifndef SVK_SPHINX_MODEL_DIR
#define SVK_SPHINX_MODEL_DIR "/usr/share/pocketsphinx/model/en-us"
#endif

namespace svk::align {

namespace fs = std::filesystem;

std::string defaultDictionaryPath() {
    return std::string(SVK_SPHINX_MODEL_DIR) + "/cmudict-en-us.dict";
}

Lexicon lookUpWords(const std::set<std::string>& words, const std::string& dictPath) {
    Lexicon lex;
    std::ifstream in(dictPath);
    if (!in) throw PronounceError("cannot read the pronunciation dictionary " + dictPath);
    std::string line;
    while (std::getline(in, line)) {
        size_t sp = line.find(' ');
        // A usable line is "word phones"; a line with no blank, or one starting with a blank, is
        // skipped.
        if (sp == std::string::npos || sp == 0) continue;
        std::string w = line.substr(0, sp);
        // "word(2)" becomes "word" so variant pronunciations collect under one key; a '(' at
        // position 0 is kept.
        if (size_t paren = w.find('('); paren != std::string::npos && paren > 0) w.resize(paren);
        if (!words.count(w)) continue;
        std::string phones = line.substr(sp + 1);
        // Drop a trailing comment ("# place, name").
        if (size_t hash = phones.find('#'); hash != std::string::npos) phones.resize(hash);
        while (!phones.empty() && std::isspace(static_cast<unsigned char>(phones.back())))
            phones.pop_back();
        while (!phones.empty() && std::isspace(static_cast<unsigned char>(phones.front())))
            phones.erase(0, 1);
        // Each variant is appended in file order, so a word can end up with several
        // pronunciations.
        if (!phones.empty()) lex.entries[w].push_back(phones);
    }
    return lex;
}

std::string modelPhone(const std::string& p) {
    static const std::set<std::string> phones = {
        "aa", "ae", "ah", "ao", "aw", "ay", "b",  "ch", "d",  "dh", "eh", "er", "ey",
        "f",  "g",  "hh", "ih", "iy", "jh", "k",  "l",  "m",  "n",  "ng", "ow", "oy",
        "p",  "r",  "s",  "sh", "t",  "th", "uh", "uw", "v",  "w",  "y",  "z",  "zh"};
    std::string q = p;
    // Trailing stress digits go first, e.g. "ae1" becomes "ae" and then "AE"; the set is lower
    // case, so upper-case input or an unlisted phone such as "pau" gives "".
    while (!q.empty() && std::isdigit(static_cast<unsigned char>(q.back())))
        q.pop_back();
    if (q == "ax") q = "ah";
    if (q == "axr") q = "er";
    if (!phones.count(q)) return {};
    std::string up = q;
    for (auto& c : up)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return up;
}

namespace {

struct TempDir : svk::TemporaryFolder {
    TempDir() : TemporaryFolder("svk-lts-") {
        // Throwing here keeps the script from being written when no folder was made.
        if (!made()) throw PronounceError("cannot create a temporary folder");
    }
};

} // namespace

std::map<std::string, std::string> guessPronunciations(const std::vector<std::string>& words,
                                                       const std::function<bool()>& cancelled) {
    std::map<std::string, std::string> out;
    if (words.empty()) return out;
    for (const auto& w : words)
        if (w.size() > kMaxWordLetters)
            throw PronounceError("the word \"" + w.substr(0, 24) + "...\" has " +
                                 std::to_string(w.size()) + " letters; a word may have at most " +
                                 std::to_string(kMaxWordLetters));
    TempDir dir;
    const fs::path script = dir.path() / "lts.scm", result = dir.path() / "out.txt";
    {
        std::ofstream s(script);
        s << "(lex.select \"cmu\")\n";
        for (const auto& w : words) {
            // Words reach here as lower-case letters and apostrophes only.
            std::string safe;
            // Only letters and apostrophes go into the Scheme string, so no quote can end it; the
            // word is printed filtered, so results are keyed by the filtered spelling.
            for (char c : w)
                if (std::isalpha(static_cast<unsigned char>(c)) || c == '\'') safe += c;
            if (safe.empty()) continue;
            s << "(format t \"W " << safe << " %l\\n\" (lex.lookup \"" << safe << "\" nil))\n";
        }
    }
    const FestivalRun run = runFestivalBatch(script.string(), result.string(), cancelled);
    // Cancelling is not an error: the caller gets an empty map.
    if (run == FestivalRun::Cancelled) return out;
    if (run == FestivalRun::CannotStart) throw PronounceError("cannot start festival");
    if (run == FestivalRun::NotInstalled)
        throw PronounceError("festival is not installed (Debian packages festival and festlex-cmu); "
                             "it gives pronunciations of words the dictionary lacks");
    std::ifstream in(result);
    std::string line;
    while (std::getline(in, line)) {
        // W word ("word" nil (((hh ax) 0) ((l ow) 1)))
        if (line.rfind("W ", 0) != 0) continue;
        std::istringstream ls(line.substr(2));
        std::string w;
        ls >> w;
        std::string rest;
        std::getline(ls, rest);
        // Phones are read from " nil " onward, so the quoted spelling before it is not taken for
        // phones. E.g. rest ` ("hello" nil (((hh ax) 0) ((l ow) 1)))` gives tokens nil (skipped),
        // hh, ax, l, ow: "HH AH L OW"; the digits only end tokens.
        size_t nil = rest.find(" nil ");
        if (nil == std::string::npos) nil = rest.find(' ', rest.find('"', 2));
        std::string body = nil == std::string::npos ? rest : rest.substr(nil);
        std::string phones, tok;
        for (char c : body) {
            if (std::isalpha(static_cast<unsigned char>(c))) {
                tok += c;
            } else {
                if (!tok.empty()) {
                    std::string m = tok == "nil" ? std::string() : modelPhone(tok);
                    if (!m.empty()) phones += (phones.empty() ? "" : " ") + m;
                }
                tok.clear();
            }
        }
        // A word with no usable phones gets no entry.
        if (!phones.empty()) out[w] = phones;
    }
    return out;
}

} // namespace svk::align

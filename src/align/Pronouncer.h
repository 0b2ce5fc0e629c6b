// Pronunciations of the transcript's words in the acoustic model's phone
// set: from the model's own dictionary (CMUdict), and for a word it lacks,
// from festival's lexicon and letter-to-sound rules (run once for all such
// words as a child process), mapped to the same phones.
#pragma once
#include <cstddef>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace svk::align {

class PronounceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Lexicon {
    // word -> its pronunciations ("HH AH L OW"), the most common first.
    std::map<std::string, std::vector<std::string>> entries;
    std::set<std::string> guessed; // words whose pronunciation came from letter-to-sound
    bool has(const std::string& w) const { return entries.count(w) != 0; }
};

// The model's dictionary file (pocketsphinx-en-us).
std::string defaultDictionaryPath();

// Looks every word up in the dictionary, reading only the lines it needs.
// Words it lacks are left out; throws PronounceError when the file cannot
// be read.
Lexicon lookUpWords(const std::set<std::string>& words, const std::string& dictPath);

// The longest word whose pronunciation is guessed: the letter-to-sound
// rules take time growing with the square of a word's length (a word of
// 20 000 letters took minutes), and the longest English words have about 45.
constexpr size_t kMaxWordLetters = 64;

// Pronunciations guessed by festival for words a dictionary lacks, in the
// model's phone set. Throws PronounceError when festival is missing or a
// word is longer than kMaxWordLetters. While festival runs, `cancelled` (if
// given) is asked now and then; once it says yes, festival is stopped and
// nothing is returned.
std::map<std::string, std::string> guessPronunciations(const std::vector<std::string>& words,
                                                       const std::function<bool()>& cancelled = {});

// Maps one festival phone ("ax", "hh") to the model's ("AH", "HH"); empty
// for a pause or an unknown phone.
std::string modelPhone(const std::string& festivalPhone);

} // namespace svk::align

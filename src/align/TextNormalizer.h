// Spoken forms of written tokens: what a speaker says for "1990", "Dr.",
// "50%" or "3rd", as words a pronunciation dictionary can hold (lower-case
// letters and apostrophes). The lesson keeps the text as written; only the
// aligner sees these forms.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace svk::align {

// One way of saying a token: its words in order.
using SpokenForm = std::vector<std::string>;

// Every plausible way of saying the token, the most likely first; empty for
// a token with nothing to say (pure punctuation). Rules:
// - surrounding quotes, brackets and sentence punctuation are dropped;
//   curly apostrophes count as straight ones;
// - letters stay one word ("Don't" -> "don't"); hyphens and slashes split
//   ("well-known" -> "well known"), with the joined word as an alternative;
// - numbers are read as cardinals ("1,200" -> "one thousand two hundred"),
//   four-digit numbers from 1100 to 2099 also as years ("1990" -> "nineteen
//   ninety", "2005" -> "two thousand five" or "twenty oh five"), decimals
//   with "point", ordinals ("21st"), decades ("1990s"), clock times ("9:30"),
//   "$5" as "five dollars", "50%" as "fifty percent";
// - common abbreviations are expanded ("Dr." -> "doctor", "St." -> "saint"
//   or "street", "etc." -> "et cetera", "e.g." -> "for example");
// - short words in capitals also as spelled letters ("FBI" -> "f b i");
// - symbols: "&" -> "and", "+" -> "plus", "@" -> "at", "=" -> "equals".
std::vector<SpokenForm> spokenForms(std::string_view token);

// "one thousand two hundred", for 0 <= n < 10^15.
std::string cardinalWords(uint64_t n);
// "twenty first"
std::string ordinalWords(uint64_t n);

// Replaces typographic quotes, apostrophes and dashes by their ASCII forms
// and drops other bytes outside ASCII; returns how many characters outside
// ASCII were dropped.
std::string asciiFold(std::string_view utf8, size_t* dropped = nullptr);

} // namespace svk::align

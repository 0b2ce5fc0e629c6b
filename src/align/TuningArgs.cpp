// The allow-list of recognizer tuning options (see TuningArgs.h).
#include "align/TuningArgs.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

namespace svk::align {

namespace {

// Beams, pruning counts, frame skipping and the phone-loop weights: numbers
// that change how hard the search looks, never what it reads or writes.
const char* const kTuning[] = {
    "-beam",         "-wbeam",     "-pbeam",   "-lpbeam",   "-lponlybeam", "-fwdflatbeam",
    "-fwdflatwbeam", "-pl_window", "-pl_beam", "-pl_pbeam", "-pl_pip",     "-pl_weight",
    "-maxhmmpf",     "-maxwpf",    "-ds",      "-topn",     "-topn_beam",  "-pip",
    "-wip",          "-silprob",   "-fillprob"};

bool isNumber(const std::string& s) {
    if (s.empty()) return false;
    char* end = nullptr;
    std::strtod(s.c_str(), &end);
    return end == s.c_str() + s.size();
}

} // namespace

std::vector<std::string> tuningArgs(const char* text) {
    std::vector<std::string> out;
    if (!text) return out;
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    for (size_t i = 0; i + 1 < words.size(); ++i) {
        const bool known = std::any_of(std::begin(kTuning), std::end(kTuning),
                                       [&](const char* k) { return words[i] == k; });
        if (!known || !isNumber(words[i + 1])) continue;
        out.push_back(words[i]);
        out.push_back(words[i + 1]);
        ++i;
    }
    return out;
}

} // namespace svk::align

// A sentence aligned again, taken as one edit: the proposal's word times,
// and where its text has another number of words, its words, collocations,
// phrases and clauses in place of the sentence's old ones. Undoing it gives
// back the old cuts and texts exactly.
#pragma once
#include "editor/EditCommands.h"

#include <string>
#include <vector>

namespace svk::editor {

// One word of a proposal: its text in the file's encoding and its times.
struct RealignWord {
    std::string eng;
    double start = 0, end = 0;
    bool clauseStart = false; // begins a clause (and so a phrase)
    bool phraseStart = false;
};

// Puts `words` into sentence `sentence`. When their number is the
// sentence's, only the times and English texts of its words change and
// every grouping and Japanese text stays. Otherwise the sentence's inner
// elements are made anew, one collocation per word, phrases and clauses
// from the marks, their English from the words and their Japanese empty;
// they keep the history of the old ones together (the weakest carries
// over). The first start and the last end are held within the neighbouring
// sentences' words.
EditOutcome applyRealign(EditDocument& doc, int32_t sentence,
                         const std::vector<RealignWord>& words);

} // namespace svk::editor

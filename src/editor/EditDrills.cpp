// Recognising and remaking the ready-made drills.
#include "editor/EditDrills.h"

#include "builder/DrillClusters.h"
#include "builder/LessonBuilder.h"
#include "model/Cp932.h"

namespace svk::editor {

namespace {
// The drills as stored: the fields the reader derives are left out.
TALesson stored(TALesson lessons) {
    // Takes its own copy, so only the copy loses the derived fields before two drill lists are
    // compared.
    for (TLesson& l : lessons)
        l.Lsn = l.Grp = l.Elm = 0;
    return lessons;
}

// The builder's clusters go into an empty model, of which only the drill fields are read
// afterwards.
TDorBase readyMade(const TDorBase& m) {
    TDorBase out;
    build::appendClusters(out, build::drillClusters(sentenceShapeOf(m)));
    return out;
}
} // namespace

build::LessonScript sentenceShapeOf(const TDorBase& m) {
    build::LessonScript script;
    const ElementRows& words = m.elements(kTypeWord);
    for (const Element& s : m.elements(kTypeSentence)) {
        build::ScriptSentence sn;
        // Only the number of clauses, phrases and collocations is set, from the sentence's stored
        // ranges: clauses 4 to 6 give three empty entries.
        sn.clauses.resize(size_t(s.hi[kTypeClause] - s.lo[kTypeClause] + 1));
        sn.phrases.resize(size_t(s.hi[kTypePhrase] - s.lo[kTypePhrase] + 1));
        sn.collocations.resize(size_t(s.hi[kTypeCollocation] - s.lo[kTypeCollocation] + 1));
        for (int32_t w = s.lo[kTypeWord]; w <= s.hi[kTypeWord]; ++w) {
            build::ScriptElement e;
            // Each word entry covers just that word, by its number in the whole table.
            e.first = e.last = w;
            // A word code page 932 cannot turn back is no word of a drill's
            // vocabulary check; its English stays empty.
            try {
                e.eng.utf8 = cp932ToUtf8(words[size_t(w)].Eng);
            } catch (const EncodingError&) {
            }
            sn.words.push_back(std::move(e));
        }
        script.sentences.push_back(std::move(sn));
    }
    return script;
}

bool hasReadyMadeDrills(const TDorBase& m) {
    // A lesson without drills never counts as having the ready-made ones.
    if (m.LsnClst.empty()) return false;
    const TDorBase r = readyMade(m);
    // Cluster infos must match in number, order, start, ed1 and title, and the lessons must match
    // once derived fields are cleared; any difference means the drills are taken as the learner's
    // own.
    if (r.LsnClstInfoX.size() != m.LsnClstInfoX.size()) return false;
    for (size_t i = 0; i < r.LsnClstInfoX.size(); ++i) {
        const TLessonClstInfo &a = r.LsnClstInfoX[i], &b = m.LsnClstInfoX[i];
        if (a.st != b.st || a.ed1 != b.ed1 || a.Title != b.Title) return false;
    }
    return stored(r.LsnClst) == stored(m.LsnClst);
}

// The lists and their count are replaced together, so they agree.
void makeReadyMadeDrills(TDorBase& m) {
    TDorBase r = readyMade(m);
    m.LsnClst = std::move(r.LsnClst);
    m.LsnClstInfoX = std::move(r.LsnClstInfoX);
    m.LsnClstCt = r.LsnClstCt;
}

} // namespace svk::editor

// The drills a lesson from a recording is given.
#include "builder/DrillClusters.h"

#include <algorithm>
#include <cctype>
#include <random>
#include <set>
#include <string>

namespace svk::build {

// Builds four clusters in a fixed order (sentences, clauses and phrases, words, quiz); each lesson
// is numbered by a sentence index or by a clause, phrase or word number counted over the whole
// script.
std::vector<ScriptCluster> drillClusters(const LessonScript& script) {
    std::vector<ScriptCluster> out;
    const size_t n = script.sentences.size();
    auto text = [](const std::string& t) { return ScriptText{t, 0}; };
    auto make = [](int tp, int no) {
        ScriptLesson l;
        l.tp = tp;
        l.no = no;
        return l;
    };
    // Global numbers of each sentence's first clause, phrase and word.
    std::vector<int> clause0, phrase0, word0;
    // Running totals: sentences with 2, 1 and 3 clauses give clause0 = 0, 2, 3.
    int c = 0, p = 0, w = 0;
    for (const auto& sn : script.sentences) {
        clause0.push_back(c);
        phrase0.push_back(p);
        word0.push_back(w);
        c += static_cast<int>(sn.clauses.size());
        p += static_cast<int>(sn.phrases.size());
        w += static_cast<int>(sn.words.size());
    }

    ScriptCluster sentences{text("文のドリル (Sentence drill)"), {}};
    for (size_t s = 0; s < n; ++s) {
        ScriptLesson l = make(6, static_cast<int>(s));
        l.fg = true;
        // ov climbs with the sentence index: for n = 4 it is 50, 60, 70, 80, always below 90.
        l.ov = 50 + static_cast<int>(40 * s / std::max<size_t>(1, n));
        l.Qov = true;
        l.Anm = l.Aen = l.Ajp = true;
        l.lsEx = s == 0;
        // elEx is set on every fourth sentence, starting with the first.
        l.elEx = s % 4 == 0;
        sentences.lessons.push_back(l);
    }
    out.push_back(std::move(sentences));

    ScriptCluster parts{text("節と句のドリル (Clause and phrase drill)"), {}};
    for (size_t s = 0; s < n; ++s) {
        const auto& sn = script.sentences[s];
        // The count before this sentence lets elEx mark the first lesson of each sentence; lsEx
        // marks only the first lesson of the whole cluster.
        const size_t before = parts.lessons.size();
        auto add = [&](ScriptLesson l) {
            l.tm = 2;
            l.Qrp = true;
            l.Anm = l.Aen = l.Ajp = true;
            l.ps = 0.5;
            l.lsEx = parts.lessons.empty();
            l.elEx = parts.lessons.size() == before;
            parts.lessons.push_back(l);
        };
        if (sn.clauses.size() > 1)
            for (size_t k = 0; k < sn.clauses.size(); ++k) {
                ScriptLesson l = make(5, clause0[s] + static_cast<int>(k));
                l.fg = l.Qov = true;
                l.ov = 30;
                add(l);
            }
        if (sn.phrases.size() > 1)
            for (size_t k = 0; k < sn.phrases.size(); ++k) {
                ScriptLesson l = make(4, phrase0[s] + static_cast<int>(k));
                l.fg = l.Qov = true;
                l.ov = 100;
                add(l);
            }
        // A sentence with at most one clause and one phrase still gets one lesson, on its first
        // clause number, so every sentence adds at least one.
        if (sn.clauses.size() <= 1 && sn.phrases.size() <= 1) {
            ScriptLesson l = make(5, clause0[s]);
            l.Qnm = true;
            add(l);
        }
    }
    out.push_back(std::move(parts));

    ScriptCluster words{text("単語のドリル (Word drill)"), {}};
    std::set<std::string> seen;
    for (size_t s = 0; s < n; ++s)
        for (size_t k = 0; k < script.sentences[s].words.size(); ++k) {
            // Lower-cased only for the duplicate check, so "The" and then "the" yields one lesson;
            // size counts bytes, and words under three bytes are skipped.
            std::string word = script.sentences[s].words[k].eng.utf8;
            for (char& ch : word)
                ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            if (word.size() < 3 || !seen.insert(word).second) continue;
            ScriptLesson l = make(2, word0[s] + static_cast<int>(k));
            l.tm = 3;
            l.Qnm = l.Qrp = true;
            l.Aen = l.Ajp = true;
            l.ps = 0.3;
            l.lsEx = words.lessons.empty();
            // elEx is set on every eighth word lesson, starting with the first.
            l.elEx = words.lessons.size() % 8 == 0;
            words.lessons.push_back(l);
        }
    // When no word qualifies, one lesson on word 0 is added, so the cluster is never empty.
    if (words.lessons.empty()) {
        ScriptLesson l = make(2, 0);
        l.tm = 3;
        l.Qnm = l.Qrp = l.Aen = l.Ajp = l.lsEx = l.elEx = true;
        words.lessons.push_back(l);
    }
    out.push_back(std::move(words));

    // The quiz: every sentence once, in an order shuffled with a fixed seed;
    // OK goes on, Again asks the same sentence again.
    std::vector<size_t> order(n);
    for (size_t i = 0; i < n; ++i)
        order[i] = i;
    std::mt19937 rng(20240613u);
    // A Fisher–Yates shuffle with a fixed seed gives the same quiz order for the same script every
    // time; for n of 0 or 1 it does nothing.
    for (size_t i = n; i > 1; --i)
        std::swap(order[i - 1], order[rng() % i]);
    ScriptCluster quiz{text("クイズ (Quiz)"), {}};
    for (size_t i = 0; i < n; ++i) {
        ScriptLesson l = make(6, static_cast<int>(order[i]));
        l.Qyn = true;
        l.fg = l.Qov = true;
        l.ov = 70;
        l.Anm = l.Aen = l.Ajp = true;
        l.YnYgo = 1;
        l.YnNbk = -1;
        l.YnYstr = text("Ok");
        l.YnNstr = text("Again");
        l.lsEx = i == 0;
        // elEx is set on every fifth quiz lesson, starting with the first.
        l.elEx = i % 5 == 0;
        quiz.lessons.push_back(l);
    }
    out.push_back(std::move(quiz));
    return out;
}

} // namespace svk::build

// Replays the judgement sequences written by fsrs_oracle.mjs through the
// program's scheduler and compares due times (exactly) and stability and
// difficulty (within 1e-6) with what ts-fsrs computed.
//
//   fsrs_oracle_driver CASES_FILE
#include "history/Fsrs.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

using svk::history::FsrsScheduler;
using svk::history::Rating;
using svk::history::ReviewState;

// Reads a header line, then blocks that each begin with a line "S n" followed by n lines of "t
// rating due stability difficulty". Each block is replayed from a fresh ReviewState, and every
// step is compared with the expected values.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: fsrs_oracle_driver CASES_FILE\n";
        // Exit code 2 means bad usage or unreadable input, kept apart from 1, which means the
        // comparison found differences.
        return 2;
    }
    std::ifstream in(argv[1]);
    std::string header;
    if (!std::getline(in, header)) {
        std::cerr << "cannot read " << argv[1] << "\n";
        return 2;
    }
    const FsrsScheduler scheduler;
    long sequences = 0, steps = 0, failures = 0;
    double worstS = 0, worstD = 0;
    std::string line;
    while (std::getline(in, line)) {
        // Blank lines between blocks are skipped, but a blank line inside a block is read as a
        // step.
        if (line.empty()) continue;
        std::istringstream hs(line);
        char tag = 0;
        int n = 0;
        if (!(hs >> tag >> n) || tag != 'S') {
            std::cerr << "bad line: " << line << "\n";
            return 2;
        }
        ++sequences;
        // Each sequence starts from a default-constructed state, so sequences do not affect one
        // another.
        ReviewState st;
        bool reported = false;
        for (int j = 0; j < n; ++j) {
            long long t = 0, due = 0;
            int rating = 0;
            double s = 0, d = 0;
            // A block cut short ends the run with code 2, and no summary is printed.
            if (!std::getline(in, line)) return 2;
            std::istringstream ls(line);
            ls >> t >> rating >> due >> s >> d;
            // The rating number is cast straight to Rating, so the case file must use the enum's
            // numeric values.
            st = scheduler.next(st, t, static_cast<Rating>(rating));
            ++steps;
            const double es = std::fabs(st.stability - s);
            const double ed = std::fabs(st.difficulty - d);
            worstS = std::max(worstS, es);
            worstD = std::max(worstD, ed);
            if (st.dueMs != due || es > 1e-6 || ed > 1e-6) {
                ++failures;
                // Prints only the first differing step of each sequence, and only while the total
                // count of differing steps is ten or fewer, which keeps the output short.
                if (!reported && failures <= 10) {
                    std::printf("sequence %ld step %d (t=%lld rating %d): due %lld vs %lld, "
                                "S %.10g vs %.10g, D %.10g vs %.10g\n",
                                sequences, j, t, rating, static_cast<long long>(st.dueMs), due,
                                st.stability, s, st.difficulty, d);
                }
                reported = true;
            }
        }
    }
    std::printf("%s: %ld sequences, %ld judgements, %ld differ; largest difference "
                "S %.3g, D %.3g\n",
                header.c_str(), sequences, steps, failures, worstS, worstD);
    // Success needs no differing step and at least one sequence, so a file holding only a header
    // counts as a failure.
    return failures == 0 && sequences > 0 ? 0 : 1;
}

// One memory's review state from its judgements, in the order they were
// logged. The clock that stamped them may have been wrong; the log's order is
// what happened:
//  - a judgement stamped earlier than the one before it (a clock set back) is
//    flagged and counts as made at the time of the one before;
//  - a judgement stamped more than a day after a judgement logged later (a
//    clock that ran ahead, found out once it came back) is flagged and counts
//    as made at the later of the one before it and the next stamp in the log,
//    so it never holds the element until its wrong date;
//  - only the first verdict of a learner's day reaches the scheduler; the
//    drill's re-asks and later repeats that day are flagged as repeats.
// Pure: the caller reads the rows and stores what comes back.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "history/Fsrs.h"
#include "history/Judgement.h"

namespace svk::history {

struct LogRow {
    std::int64_t id = 0;
    std::int64_t judgedAtMs = 0;
    int utcOffsetMinutes = 0;
    Verdict verdict = Verdict::Ok;
    bool clockAhead = false;      // flagged by what was logged after it
    std::int64_t nextStampMs = 0; // for clockAhead: the next stamp in the log
};

struct ReplayResult {
    std::optional<ReviewState> state; // none: nothing reached the scheduler
    std::vector<int> flags;           // JudgementFlag bits of each row
};

ReplayResult replayMemory(const FsrsScheduler& scheduler, const std::vector<LogRow>& rows,
                          int dayStartMinutes);

} // namespace svk::history

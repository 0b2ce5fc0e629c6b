// The replay of one memory's log; see Replay.h for the rules.
#include "history/Replay.h"

#include <algorithm>

#include "history/LearnerDay.h"

namespace svk::history {

ReplayResult replayMemory(const FsrsScheduler& scheduler, const std::vector<LogRow>& rows,
                          int dayStartMinutes) {
    ReplayResult out;
    out.flags.reserve(rows.size());
    ReviewState st;
    std::optional<std::int64_t> previous; // time the previous judgement counts as made
    std::optional<std::int64_t> countedDay;
    for (const LogRow& r : rows) {
        int flags = 0;
        std::int64_t at = r.judgedAtMs;
        if (r.clockAhead) {
            flags |= kFlagClockAhead;
            // A clock-ahead row counts at the later of the previous counted time and the next
            // stamp. As the first row, it counts at the next stamp alone.
            at = previous ? std::max(*previous, r.nextStampMs) : r.nextStampMs;
        } else if (previous && at < *previous) {
            flags |= kFlagClockBack;
            at = *previous;
        }
        // The counted time never moves backwards.
        previous = previous ? std::max(*previous, at) : at;
        const std::int64_t day = learnerDay(at, r.utcOffsetMinutes, dayStartMinutes);
        // A row whose offset puts it on an earlier learner day than the one counted is also
        // flagged as a repeat.
        if (countedDay && day <= *countedDay) {
            out.flags.push_back(flags | kFlagRepeat);
            continue;
        }
        st = scheduler.nextOnDay(st, day, at, ratingOf(r.verdict));
        countedDay = day;
        out.flags.push_back(flags);
    }
    // The first row always reaches the scheduler, so state stays empty only when there are no
    // rows.
    if (countedDay) out.state = st;
    return out;
}

} // namespace svk::history

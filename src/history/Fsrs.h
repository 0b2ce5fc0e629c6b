// The review scheduler: FSRS-6 with its published default parameters, in the
// configuration the review drill uses.
//
// Configuration (kept identical to ts-fsrs 5.x created with
// fsrs({ enable_short_term: false }) and every other option at its default):
//  - request_retention 0.9, maximum_interval 36500 days, the 21 default weights;
//  - no fuzz (ts-fsrs' default), so an interval is exactly round(S * modifier);
//  - no short-term learning steps (enable_short_term false): every judgement
//    schedules the element at least one whole day later, and the state after
//    any judgement is "review". The drill itself already asks a missed
//    question again at once; the history only decides on which day an element
//    comes back, so minute steps would only make the queue depend on the
//    minute it is opened. A second judgement on the same calendar day has an
//    elapsed time of 0 days: its retrievability is 1, so a same-day OK leaves
//    the stability as it is (a repetition within the day proves no long-term
//    memory) and a same-day Not cannot raise it.
//  - Elapsed days are whole days between the days of the two judgements. The
//    history gives the learner's own days (LearnerDay.h); next() on a bare
//    time uses UTC calendar days, as ts-fsrs counts them, and the due time is
//    the judgement time plus the interval in whole days, to the millisecond.
//  - Every intermediate value is rounded to 8 decimals where ts-fsrs rounds it,
//    so both agree to the last digit apart from the last bit of pow/exp.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace svk::history {

enum class Rating : int { Again = 1, Hard = 2, Good = 3, Easy = 4 };

// One element's memory state. A new element has reps == 0 and no stability.
struct ReviewState {
    double stability = 0;          // days until retrievability falls to 90 %
    double difficulty = 0;         // 1 (easy) .. 10 (hard)
    std::int64_t lastReviewMs = 0; // time of the last judgement, ms since the epoch (UTC)
    std::int64_t dueMs = 0;        // when the element should be reviewed next
    std::int64_t lastDay = 0;      // the day of the last judgement
    std::int64_t dueDay = 0;       // the day the element is due (lastDay + scheduledDays)
    std::int32_t scheduledDays = 0;
    std::int32_t reps = 0;   // judgements so far
    std::int32_t lapses = 0; // judgements rated Again after the first one
    bool isNew() const { return reps == 0; }
};

class FsrsScheduler {
public:
    static constexpr std::array<double, 21> kDefaultWeights = {
        0.212,  1.2931, 2.3065, 8.2956, 6.4133, 0.8334, 3.0194, 0.001,  1.8722, 0.1666, 0.796,
        1.4835, 0.0614, 0.2629, 1.6483, 0.6014, 1.8729, 0.5425, 0.0912, 0.0658, 0.1542};

    // The scheduler's name and version, stored with every state it made: a
    // state made by another version is computed again from the log.
    static constexpr const char* kVersion = "fsrs-6 ts-fsrs-5.4 short-term-off";

    FsrsScheduler();

    // The state after a judgement with `rating` at `nowMs`, days being UTC
    // calendar days. Judgements must be applied in time order; an earlier time
    // than the last one counts as the same moment.
    ReviewState next(const ReviewState& state, std::int64_t nowMs, Rating rating) const;
    // The same on the day number `day` (the caller's own days); `atMs` is only
    // kept as the time of the judgement and gives dueMs.
    ReviewState nextOnDay(const ReviewState& state, std::int64_t day, std::int64_t atMs,
                          Rating rating) const;

    // Probability of recall `nowMs` (0 for a new element).
    double retrievability(const ReviewState& state, std::int64_t nowMs) const;
    // Probability of recall on the day `day` (0 for a new element).
    double retrievabilityOnDay(const ReviewState& state, std::int64_t day) const;

    // The parameters, as text ("w=0.212,...;retention=0.9;max=36500").
    std::string parametersText() const;

    // Whole UTC calendar days from `fromMs` to `toMs`.
    static std::int64_t calendarDaysBetween(std::int64_t fromMs, std::int64_t toMs);

private:
    double forgettingCurve(double elapsedDays, double stability) const;
    double initDifficulty(int g) const;
    double initStability(int g) const;
    double nextDifficulty(double d, int g) const;
    double nextRecallStability(double d, double s, double r, int g) const;
    double nextForgetStability(double d, double s, double r) const;
    struct Memory {
        double difficulty;
        double stability;
    };
    Memory nextMemory(const ReviewState& st, int g, double r) const;
    std::int32_t nextInterval(double stability) const;

    std::array<double, 21> w_;
    double decay_;
    double factor_;
    double intervalModifier_;
    double requestRetention_ = 0.9;
    std::int32_t maximumInterval_ = 36500;
};

} // namespace svk::history

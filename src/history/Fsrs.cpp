// FSRS-6 long-term scheduling; see Fsrs.h for the configuration and why.
#include "history/Fsrs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace svk::history {

namespace {

constexpr double kMinStability = 1e-3;
constexpr double kMaxStability = 36500;
constexpr std::int64_t kDayMs = 86400000;

// JavaScript's Math.round: the nearest integer, halves towards +infinity.
double jsRound(double x) {
    // Unlike std::round, halves go up even below zero: -2.5 floors to -3, the remainder 0.5 lifts
    // it to -2.
    double r = std::floor(x);
    if (x - r >= 0.5) r += 1;
    return r;
}

// ts-fsrs' roundTo(x, 8).
double round8(double x) {
    return jsRound(x * 1e8) / 1e8;
}

double clampTo(double v, double lo, double hi) {
    return std::min(std::max(v, lo), hi);
}

// Rounds towards minus infinity, so a time before the epoch lands on the earlier day: -1 ms gives
// day -1, not 0.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

} // namespace

// The factor makes forgettingCurve(S, S) equal 0.9: decay is -0.1542 and (1 + factor)^decay = 0.9.
// With retention also 0.9, the modifier's numerator equals the factor, so it comes out as 1 and an
// interval is just round(S).
FsrsScheduler::FsrsScheduler() : w_(kDefaultWeights) {
    decay_ = -w_[20];
    factor_ = round8(std::exp(std::pow(decay_, -1.0) * std::log(0.9)) - 1);
    intervalModifier_ = round8((std::pow(requestRetention_, 1 / decay_) - 1) / factor_);
}

std::int64_t FsrsScheduler::calendarDaysBetween(std::int64_t fromMs, std::int64_t toMs) {
    return floorDiv(toMs, kDayMs) - floorDiv(fromMs, kDayMs);
}

// At zero elapsed days this is 1; at `stability` days it is 0.9.
double FsrsScheduler::forgettingCurve(double elapsedDays, double stability) const {
    return round8(std::pow(1 + factor_ * elapsedDays / stability, decay_));
}

// Again gives w[4] = 6.4133; Easy gives 6.4133 - e^2.5002 + 1, about -4.77, which nextMemory
// clamps to 1 but nextDifficulty uses unclamped as its target.
double FsrsScheduler::initDifficulty(int g) const {
    return round8(w_[4] - std::exp((g - 1) * w_[5]) + 1);
}

// Good starts at w[2] = 2.3065 days; no grade starts below 0.1.
double FsrsScheduler::initStability(int g) const {
    return std::max(w_[g - 1], 0.1);
}

// Good leaves deltaD at 0, so only the pull of w[7] = 0.001 towards initDifficulty(4) moves it;
// Again adds 2 * w[6], scaled by (10 - d) / 9 so it shrinks near 10.
double FsrsScheduler::nextDifficulty(double d, int g) const {
    const double deltaD = -w_[6] * (g - 3);
    const double damped = round8(deltaD * (10 - d) / 9);
    const double nextD = d + damped;
    const double reverted = round8(w_[7] * initDifficulty(4) + (1 - w_[7]) * nextD);
    return clampTo(reverted, 1, 10);
}

// At r = 1 the term e^0 - 1 is 0, so the stability stays exactly `s`.
double FsrsScheduler::nextRecallStability(double d, double s, double r, int g) const {
    const double hardPenalty = g == 2 ? w_[15] : 1;
    const double easyBonus = g == 4 ? w_[16] : 1;
    return round8(clampTo(s * (1 + std::exp(w_[8]) * (11 - d) * std::pow(s, -w_[9]) *
                                       (std::exp((1 - r) * w_[10]) - 1) * hardPenalty * easyBonus),
                          kMinStability, kMaxStability));
}

double FsrsScheduler::nextForgetStability(double d, double s, double r) const {
    return round8(clampTo(w_[11] * std::pow(d, -w_[12]) * (std::pow(s + 1, w_[13]) - 1) *
                              std::exp((1 - r) * w_[14]),
                          kMinStability, kMaxStability));
}

FsrsScheduler::Memory FsrsScheduler::nextMemory(const ReviewState& st, int g, double r) const {
    if (st.isNew()) return {clampTo(initDifficulty(g), 1, 10), initStability(g)};
    const double d = st.difficulty;
    const double s = st.stability;
    double newS;
    if (g == 1) {
        // Without short-term settings the post-lapse floor is S / e^0 = S.
        newS = clampTo(round8(s), kMinStability, nextForgetStability(d, s, r));
    } else {
        newS = nextRecallStability(d, s, r, g);
    }
    return {nextDifficulty(d, g), newS};
}

// With the modifier at 1 a stability of 2.3065 schedules 2 days; never under 1 day or over
// maximumInterval_.
std::int32_t FsrsScheduler::nextInterval(double stability) const {
    const double days =
        std::min(std::max(1.0, jsRound(stability * intervalModifier_)), double(maximumInterval_));
    return static_cast<std::int32_t>(days);
}

ReviewState FsrsScheduler::next(const ReviewState& st, std::int64_t nowMs, Rating rating) const {
    ReviewState in = st;
    // The stored lastDay is ignored here and taken again from lastReviewMs in UTC days.
    in.lastDay = floorDiv(st.lastReviewMs, kDayMs);
    return nextOnDay(in, floorDiv(nowMs, kDayMs), nowMs, rating);
}

ReviewState FsrsScheduler::nextOnDay(const ReviewState& st, std::int64_t day, std::int64_t nowMs,
                                     Rating rating) const {
    const int g = static_cast<int>(rating);
    double t = 0;
    double r = 1;
    if (!st.isNew()) {
        t = double(std::max<std::int64_t>(0, day - st.lastDay));
        r = forgettingCurve(t, st.stability);
    }
    // The interval of one grade is bounded by the others' (Again < Hard <
    // Good < Easy), so all four are worked out.
    std::array<Memory, 4> mem{};
    std::array<std::int32_t, 4> ivl{};
    for (int k = 1; k <= 4; ++k) {
        mem[k - 1] = nextMemory(st, k, r);
        ivl[k - 1] = nextInterval(mem[k - 1].stability);
    }
    // For example, Again 3, Hard 2, Good 3 become 2, 3, 4, with Easy at least 5.
    ivl[0] = std::min(ivl[0], ivl[1]);
    ivl[1] = std::max(ivl[1], ivl[0] + 1);
    ivl[2] = std::max(ivl[2], ivl[1] + 1);
    ivl[3] = std::max(ivl[3], ivl[2] + 1);

    ReviewState out = st;
    out.stability = mem[g - 1].stability;
    out.difficulty = mem[g - 1].difficulty;
    out.scheduledDays = ivl[g - 1];
    out.lastReviewMs = nowMs;
    out.dueMs = nowMs + std::int64_t(ivl[g - 1]) * kDayMs;
    out.lastDay = day;
    out.dueDay = day + ivl[g - 1];
    // A first judgement rated Again is not a lapse.
    if (g == 1 && !st.isNew()) ++out.lapses;
    ++out.reps;
    return out;
}

double FsrsScheduler::retrievability(const ReviewState& st, std::int64_t nowMs) const {
    if (st.isNew()) return 0;
    const double t = double(std::max<std::int64_t>(0, calendarDaysBetween(st.lastReviewMs, nowMs)));
    return forgettingCurve(t, st.stability);
}

double FsrsScheduler::retrievabilityOnDay(const ReviewState& st, std::int64_t day) const {
    if (st.isNew()) return 0;
    return forgettingCurve(double(std::max<std::int64_t>(0, day - st.lastDay)), st.stability);
}

std::string FsrsScheduler::parametersText() const {
    std::string s = "w=";
    for (std::size_t i = 0; i < w_.size(); ++i) {
        char buf[32];
        // %.17g prints each weight with enough digits to read back the very same double.
        std::snprintf(buf, sizeof buf, "%s%.17g", i ? "," : "", w_[i]);
        s += buf;
    }
    char tail[64];
    std::snprintf(tail, sizeof tail, ";retention=%g;max=%d", requestRetention_,
                  int(maximumInterval_));
    return s + tail;
}

} // namespace svk::history

// The time a running build has left, from the progress measured while it
// runs: the rate of the last few seconds, not the average since the start,
// because the stages move at different speeds (reading a file is quick,
// aligning is slow). Until the rate has been measured long enough, or while
// the progress stands still, there is no estimate: a guess shown early (a
// 2-second job once said "9 seconds left") misleads more than nothing.
#pragma once
#include <QString>

#include <deque>
#include <utility>

namespace svk {

class TimeLeftEstimate {
public:
    // Nothing is known before the first few seconds of a job...
    static constexpr double kSettleSeconds = 3.0;
    // ...nor from a rate measured over less than this...
    static constexpr double kMinSpanSeconds = 2.0;
    // ...nor when the progress has not moved for this long.
    static constexpr double kStallSeconds = 3.0;
    // The rate is measured over at most this much of the recent past.
    static constexpr double kWindowSeconds = 10.0;

    void restart() { looks_.clear(); }
    // One look at the job: seconds since it started and the fraction done (0..1).
    void add(double seconds, double fraction);
    // Seconds left, or -1 while there is no estimate worth showing.
    double secondsLeft() const;

private:
    std::deque<std::pair<double, double>> looks_; // (seconds, fraction)
};

// "残り約 1分20秒"; empty for an unknown time (-1).
QString timeLeftText(double seconds);

} // namespace svk

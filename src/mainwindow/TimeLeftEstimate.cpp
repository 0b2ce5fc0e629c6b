// The time left of a running build (see TimeLeftEstimate.h).
#include "mainwindow/TimeLeftEstimate.h"

#include <algorithm>
#include <cmath>

namespace svk {

void TimeLeftEstimate::add(double seconds, double fraction) {
    fraction = std::clamp(fraction, 0.0, 1.0);
    if (!looks_.empty() && seconds < looks_.back().first) looks_.clear(); // a new job
    looks_.emplace_back(seconds, fraction);
    // Keep one look older than the window, so the window stays full.
    while (looks_.size() > 2 && seconds - looks_[1].first >= kWindowSeconds)
        looks_.pop_front();
}

double TimeLeftEstimate::secondsLeft() const {
    if (looks_.size() < 2) return -1;
    const auto& [now, done] = looks_.back();
    if (done >= 1) return -1;
    if (now < kSettleSeconds) return -1;
    const auto& [then, before] = looks_.front();
    if (now - then < kMinSpanSeconds || done <= before) return -1;
    // Standing still: the last move is too long ago for a rate to hold.
    // (done > before, so some look before the last is behind it.)
    double lastMove = now;
    for (auto it = looks_.rbegin() + 1; it != looks_.rend(); ++it) {
        if (it->second < done) break;
        lastMove = it->first;
    }
    if (now - lastMove >= kStallSeconds) return -1;
    const double rate = (done - before) / (now - then);
    return (1 - done) / rate;
}

QString timeLeftText(double seconds) {
    if (seconds < 0) return {};
    const int s = std::max(1, int(std::ceil(seconds)));
    if (s < 60) return QStringLiteral("残り約 %1秒").arg(s);
    return QStringLiteral("残り約 %1分%2秒").arg(s / 60).arg(s % 60);
}

} // namespace svk

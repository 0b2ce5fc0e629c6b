// The learner's day: a local day that turns at a set hour (04:00 unless the
// learner sets another), so a late evening's study stays on its evening.
// Every "which day" of the history (the scheduler's elapsed days, the first
// verdict of a day, "due today", the charts) goes through learnerDay().
#pragma once

#include <cstdint>
#include <string>

namespace svk::history {

constexpr int kDefaultDayStartMinutes = 4 * 60;
constexpr int kDefaultDailyNewLimit = 100;

// The review's own settings, kept in the history file.
struct ReviewSettings {
    int dayStartMinutes = kDefaultDayStartMinutes; // minutes after local midnight, 0 .. 1439
    int dailyNewLimit = kDefaultDailyNewLimit;     // first reviews offered a day, 0 .. 9999
    bool operator==(const ReviewSettings&) const = default;
};

// The number of the learner's day holding `ms` with the offset from UTC
// `utcOffsetMinutes`: local day numbers since 1970-01-01, shifted back by the
// day start.
std::int64_t learnerDay(std::int64_t ms, int utcOffsetMinutes, int dayStartMinutes);

// "YYYY-MM-DD" of a day number.
std::string dateOfDay(std::int64_t day);

} // namespace svk::history

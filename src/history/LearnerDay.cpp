// Day numbers of the learner's day and their dates.
#include "history/LearnerDay.h"

#include <cstdio>

namespace svk::history {

namespace {

constexpr std::int64_t kDayMs = 86400000;

// Rounds toward negative infinity. For -1 / 86400000, q is 0, the remainder is nonzero and the
// signs differ, so q becomes -1: the last moment before the epoch falls on day -1.
std::int64_t floorDivision(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

} // namespace

std::int64_t learnerDay(std::int64_t ms, int utcOffsetMinutes, int dayStartMinutes) {
    // With an offset of +540 and a day start of 240, 01:00 local time is shifted by 300 minutes to
    // 21:00 of the previous UTC day, so it counts on the previous learner day.
    return floorDivision(ms + (std::int64_t(utcOffsetMinutes) - dayStartMinutes) * 60000, kDayMs);
}

std::string dateOfDay(std::int64_t z) {
    // Adding 719468 counts days from 0000-03-01, so each year starts in March and a leap day is
    // its last day.
    z += 719468;
    const std::int64_t era = floorDivision(z, 146097);
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    std::int64_t y = yoe + era * 400;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t dd = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t mm = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the following calendar year.
    if (mm <= 2) ++y;
    char buf[80];
    std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lld", static_cast<long long>(y),
                  static_cast<long long>(mm), static_cast<long long>(dd));
    return buf;
}

} // namespace svk::history

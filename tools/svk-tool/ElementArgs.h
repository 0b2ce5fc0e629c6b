// Argument helpers shared by the svk-tool commands that address one element
// (render, play): strict number parsing and the element options. The size of
// the addressed table is svk::elementCount (model/ElementCount.h).
#pragma once

#include "model/LessonModel.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace svk::tool {

// A whole decimal number in [lo, hi] and nothing else.
inline bool parseInt(const char* s, long long lo, long long hi, long long& out) {
    if (!s || !*s) return false;
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(s, &end, 10);
    if (errno || *end || v < lo || v > hi) return false;
    out = v;
    return true;
}

// A finite real number and nothing else.
inline bool parseReal(const char* s, double& out) {
    if (!s || !*s) return false;
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(s, &end);
    if (errno || *end || !std::isfinite(v)) return false;
    out = v;
    return true;
}

// The options of every command that addresses one element: --type T, --no N,
// --overlap P and --plain.
struct ElementOptions {
    long long tp = -1, no = -1;
    bool haveType = false, haveNo = false, plain = false;
    double overlap = 75;

    // Takes argv[i] (and the value after it, moving i on) when it is one of
    // these options; `ok` then says whether its value was good.
    bool take(int argc, char** argv, int& i, bool& ok) {
        const std::string a = argv[i];
        const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
        if (a == "--type") {
            ok = haveType = parseInt(next, INT32_MIN, INT32_MAX, tp);
        } else if (a == "--no") {
            ok = haveNo = parseInt(next, INT32_MIN, INT32_MAX, no);
        } else if (a == "--overlap") {
            ok = parseReal(next, overlap);
        } else if (a == "--plain") {
            plain = ok = true;
            return true;
        } else {
            return false;
        }
        ++i;
        return true;
    }
};

} // namespace svk::tool

// Command lines read with getopt_long.
#include "CommandLine.h"

#include <getopt.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace svk::tool {

namespace {

// Finds the option whose one-letter form is c. Options without one (shortName 0) never match, even
// when c is 0.
const Option* byShortName(std::span<const Option> options, int c) {
    for (const Option& o : options)
        if (o.shortName != 0 && o.shortName == c) return &o;
    return nullptr;
}

// How a mistake names an option: as it is written on the command line.
std::string spelled(const Option& o, bool asShort) {
    return asShort ? std::string("-") + o.shortName : std::string("--") + o.name;
}

} // namespace

// Builds getopt_long's short-option string and long table from options, then turns each return
// code into an operand, a mistake or a call to take. Options without a one-letter form get code
// 256 + id, above any char, and optionOf maps such a code back to its option.
bool readCommandLine(const char* program, const char* usage, int argc, char** argv,
                     std::span<const Option> options, const OptionHandler& take,
                     std::vector<std::string>& operands, size_t maxOperands) {
    // "-": operands come back in their place (as 1), whatever POSIXLY_CORRECT
    // says; ":": a missing value is told apart from an unknown option.
    std::string shortOptions = "-:";
    std::vector<option> longOptions;
    for (const Option& o : options) {
        if (o.shortName != 0) {
            shortOptions += o.shortName;
            if (o.hasValue) shortOptions += ':';
        }
        longOptions.push_back({o.name, o.hasValue ? required_argument : no_argument, nullptr,
                               o.shortName != 0 ? o.shortName : 256 + o.id});
    }
    // getopt_long needs the all-null entry to end the table.
    longOptions.push_back({nullptr, 0, nullptr, 0});

    const auto mistake = [&](const std::string& what) {
        std::fprintf(stderr, "%s: %s\n%s", program, what.c_str(), usage);
        return false;
    };
    // An operand beyond maxOperands stops the scan with a mistake.
    const auto operand = [&](const char* arg) {
        if (operands.size() >= maxOperands)
            return mistake(std::string("unexpected argument '") + arg + "'");
        operands.emplace_back(arg);
        return true;
    };
    const auto optionOf = [&](int c) -> const Option* {
        if (c >= 256) {
            for (const Option& o : options)
                if (o.shortName == 0 && 256 + o.id == c) return &o;
            return nullptr;
        }
        return byShortName(options, c);
    };

    // opterr = 0 keeps getopt from printing its own message, so each mistake is worded once, by
    // mistake().
    opterr = 0;
    optind = 0; // a fresh scan (GNU): the tools read one command line each, from the start
    int longIndex = -1;
    for (;;) {
        // Reset on each pass, because getopt_long sets it only for a long option; -1 left in place
        // means the one-letter form was used.
        longIndex = -1;
        const int c = getopt_long(argc, argv, shortOptions.c_str(), longOptions.data(), &longIndex);
        if (c == -1) break;
        // Whether the option was written in its one-letter form.
        const bool asShort = longIndex < 0;
        if (c == 1) {
            if (!operand(optarg)) return false;
        } else if (c == '?') {
            // getopt has already moved past the bad argument, so argv[optind - 1] is the word as
            // written.
            const char* arg = argv[optind - 1];
            if (std::strncmp(arg, "--", 2) != 0)
                return mistake(std::string("unknown option '-") + char(optopt) + "'");
            // For "--skip-unaligned=x", the name before '=' is "--skip-unaligned". It matches an
            // option without a value and gives "takes no value"; any other name is reported as
            // unknown.
            const std::string written = std::string(arg).substr(0, std::string(arg).find('='));
            for (const Option& o : options)
                if (!o.hasValue && written == std::string("--") + o.name)
                    return mistake(written + " takes no value");
            return mistake("unknown option '" + written + "'");
        } else if (c == ':') {
            const Option* o = optionOf(optopt);
            // As in the '?' case, the word's spelling decides how the mistake names the option.
            const bool writtenShort = std::strncmp(argv[optind - 1], "--", 2) != 0;
            const std::string name =
                o != nullptr ? spelled(*o, writtenShort) : std::string(argv[optind - 1]);
            return mistake(name + " wants a value");
        } else if (const Option* o = optionOf(c)) {
            // A handler's non-empty answer becomes the "bad value" mistake, naming the value and
            // the option as written.
            const std::string wrong = take(o->id, o->hasValue ? optarg : nullptr);
            if (!wrong.empty())
                return mistake(std::string("bad value '") + (optarg ? optarg : "") + "' for " +
                               spelled(*o, asShort) + ": " + wrong);
        }
    }
    // After "--" every argument is an operand.
    for (int i = optind; i < argc; ++i)
        if (!operand(argv[i])) return false;
    return true;
}

int usageMistake(const char* usage) {
    std::fputs(usage, stderr);
    return 2;
}

// Rejects null and empty strings, overflow (errno), any trailing character and values outside [lo,
// hi]. out is written only on success.
bool parseInt(const char* s, long long lo, long long hi, long long& out) {
    if (!s || !*s) return false;
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(s, &end, 10);
    if (errno || *end || v < lo || v > hi) return false;
    out = v;
    return true;
}

bool parseReal(const char* s, double& out) {
    if (!s || !*s) return false;
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(s, &end);
    // strtod accepts "inf" and "nan", so isfinite turns them away.
    if (errno || *end || !std::isfinite(v)) return false;
    out = v;
    return true;
}

} // namespace svk::tool

// The options shared by the svk-tool commands that address one element
// (render, play). The size of the addressed table is svk::elementCount
// (model/ElementCount.h).
#pragma once

#include "CommandLine.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace svk::tool {

// --type T, --no N, --overlap P and --plain.
struct ElementOptions {
    long long tp = -1, no = -1;
    bool haveType = false, haveNo = false, plain = false;
    double overlap = 75;

    enum Id { Type = 100, No, Overlap, Plain };
    static constexpr Option kOptions[] = {{"type", 0, true, Type},
                                          {"no", 0, true, No},
                                          {"overlap", 0, true, Overlap},
                                          {"plain", 0, false, Plain}};

    // These options and a command's own, for readCommandLine.
    static std::vector<Option> with(std::initializer_list<Option> own) {
        std::vector<Option> all(std::begin(kOptions), std::end(kOptions));
        all.insert(all.end(), own.begin(), own.end());
        return all;
    }

    // Takes one of these options (as an OptionHandler does); nothing when
    // `id` is not one of them.
    std::optional<std::string> take(int id, const char* value) {
        switch (id) {
        case Type:
            haveType = parseInt(value, INT32_MIN, INT32_MAX, tp);
            return haveType ? "" : "not a whole number";
        case No:
            haveNo = parseInt(value, INT32_MIN, INT32_MAX, no);
            return haveNo ? "" : "not a whole number";
        case Overlap:
            return parseReal(value, overlap) ? "" : "not a number";
        case Plain:
            plain = true;
            return "";
        default:
            return std::nullopt;
        }
    }
};

} // namespace svk::tool

// The loop's settings: round speeds and their text (see LoopSettings.h).
#include "runner/LoopSettings.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace svk {

// Rounds past the end of the list repeat its last speed and a negative round reads the first: with
// speeds {0.75, 1.0}, round 5 plays at 1.0.
double loopRoundSpeed(const LoopSettings& settings, int round) {
    if (settings.speeds.empty()) return 1.0;
    const std::size_t last = settings.speeds.size() - 1;
    const std::size_t i = round < 0 ? 0 : static_cast<std::size_t>(round);
    return settings.speeds[i < last ? i : last];
}

std::optional<std::vector<double>> parseLoopSpeeds(std::string_view text) {
    // Every byte that is not part of a number separates: this takes blanks,
    // commas and the UTF-8 bytes of "→" and "×" alike.
    const auto inNumber = [](char c) { return (c >= '0' && c <= '9') || c == '.'; };
    std::vector<double> speeds;
    std::size_t i = 0;
    while (i < text.size()) {
        if (!inNumber(text[i])) {
            const char c = text[i];
            // Only blanks, tabs, commas, x, X and bytes of 0x80 or above may separate; any other
            // byte, such as a letter or a minus sign, rejects the whole text.
            const bool separator = c == ' ' || c == '\t' || c == ',' || c == 'x' || c == 'X' ||
                                   static_cast<unsigned char>(c) >= 0x80;
            if (!separator) return std::nullopt;
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < text.size() && inNumber(text[j]))
            ++j;
        const std::string item(text.substr(i, j - i));
        char* end = nullptr;
        const double v = std::strtod(item.c_str(), &end);
        if (end != item.c_str() + item.size()) return std::nullopt; // "1.2.3", "."
        // Each item snaps to the nearest 0.05 step: 0.73 / 0.05 = 14.6 rounds to 15, giving 0.75.
        const double snapped = std::round(v / kLoopSpeedStep) * kLoopSpeedStep;
        // The 1e-9 slack keeps the ends, such as 1.5 after the multiplication, inside the range.
        if (!(snapped >= kMinLoopSpeed - 1e-9 && snapped <= kMaxLoopSpeed + 1e-9))
            return std::nullopt;
        speeds.push_back(snapped);
        i = j;
    }
    // Text with only separators, or none at all, gives nothing.
    if (speeds.empty()) return std::nullopt;
    return speeds;
}

std::string formatLoopSpeeds(const std::vector<double>& speeds) {
    std::string text;
    for (double s : speeds) {
        char item[16];
        // Two decimals are enough since parsed speeds are multiples of 0.05: 1 becomes "1.00".
        std::snprintf(item, sizeof item, "%.2f", s);
        if (!text.empty()) text += ' ';
        text += item;
    }
    return text;
}

} // namespace svk

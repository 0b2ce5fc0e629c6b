// Subtitle files come in whatever encoding the tool that wrote them chose:
// byte-order marks are trusted, UTF-8 is recognised by being valid, and
// Japanese files without either are code page 932.
#include "align/Subtitles.h"

#include "model/Cp932.h"

#include <cstdint>

namespace svk::align {

namespace {

// Checks only the shape of each sequence: a known lead byte, that many minus one continuation
// bytes of the form 10xxxxxx, and no C0 or C1 lead, which could only begin an overlong two-byte
// form; a sequence cut off at the end fails.
bool validUtf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        size_t n = b < 0x80             ? 1
                   : (b & 0xE0) == 0xC0 ? 2
                   : (b & 0xF0) == 0xE0 ? 3
                   : (b & 0xF8) == 0xF0 ? 4
                                        : 0;
        if (n == 0 || (n == 2 && b < 0xC2) || i + n > s.size()) return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

// Encodes one code point; fromUtf16 never passes more than 0x10FFFF, so four bytes always suffice.
void putUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// UTF-16 without its mark; an unpaired surrogate or odd last byte becomes U+FFFD.
std::string fromUtf16(std::string_view s, bool bigEndian) {
    std::string out;
    auto unit = [&](size_t i) {
        const auto a = static_cast<unsigned char>(s[i]), b = static_cast<unsigned char>(s[i + 1]);
        return static_cast<uint32_t>(bigEndian ? (a << 8 | b) : (b << 8 | a));
    };
    size_t i = 0;
    for (; i + 1 < s.size(); i += 2) {
        uint32_t u = unit(i);
        // A high surrogate followed by a low one is combined, e.g. D83D then DE00 gives 0x10000 +
        // (0x3D << 10) + 0x200 = 0x1F600, and i then moves past both units.
        if (u >= 0xD800 && u < 0xDC00 && i + 3 < s.size()) {
            const uint32_t low = unit(i + 2);
            if (low >= 0xDC00 && low < 0xE000) {
                putUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                i += 2;
                continue;
            }
        }
        putUtf8(out, u >= 0xD800 && u < 0xE000 ? 0xFFFD : u);
    }
    if (i < s.size()) putUtf8(out, 0xFFFD);
    return out;
}

} // namespace

std::string subtitleTextToUtf8(std::string_view bytes) {
    // The cap applies to the raw bytes, before any conversion can enlarge them.
    if (bytes.size() > kMaxSubtitleBytes)
        throw SubtitleError(SubtitleFailure::TooLarge, "the subtitles are larger than " +
                                                           std::to_string(kMaxSubtitleBytes >> 20) +
                                                           " MB");
    // A UTF-8 mark is only stripped and the rest is still validated, while a UTF-16 mark decides
    // the encoding outright.
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF")
        bytes.remove_prefix(3);
    else if (bytes.substr(0, 2) == "\xFF\xFE")
        return fromUtf16(bytes.substr(2), false);
    else if (bytes.substr(0, 2) == "\xFE\xFF")
        return fromUtf16(bytes.substr(2), true);
    if (validUtf8(bytes)) return std::string(bytes);
    // Bytes without a mark that are not valid UTF-8 are taken as code page 932, whatever the
    // language.
    return svk::cp932ToUtf8(bytes);
}

} // namespace svk::align

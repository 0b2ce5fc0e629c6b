// Characters of subtitle text: UTF-8 code points, which of them are letters
// (counted when a cue's time is shared between sentences) and which are
// wide (Japanese and Chinese text, written without blanks between words).
#pragma once
#include <cstdint>
#include <string_view>

namespace svk::align {

// The code point at `i` and its length in bytes (a stray byte is itself).
inline uint32_t codePointAt(std::string_view s, size_t i, size_t& len) {
    const auto b = static_cast<unsigned char>(s[i]);
    len = b < 0x80             ? 1
          : (b & 0xE0) == 0xC0 ? 2
          : (b & 0xF0) == 0xE0 ? 3
          : (b & 0xF8) == 0xF0 ? 4
                               : 1;
    if (i + len > s.size()) len = 1;
    if (len == 1) return b;
    uint32_t cp = b & (0x7Fu >> len);
    for (size_t k = 1; k < len; ++k)
        cp = cp << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3Fu);
    return cp;
}

inline bool isLetter(uint32_t cp) {
    if (cp < 0x80) return (cp >= '0' && cp <= '9') || ((cp | 0x20) >= 'a' && (cp | 0x20) <= 'z');
    return (cp >= 0xC0 && cp <= 0x24F && cp != 0xD7 && cp != 0xF7) ||
           (cp >= 0x3041 && cp <= 0x30FA) || cp == 0x30FC || (cp >= 0x3400 && cp <= 0x9FFF) ||
           (cp >= 0xFF10 && cp <= 0xFF19) || (cp >= 0xFF21 && cp <= 0xFF3A) ||
           (cp >= 0xFF41 && cp <= 0xFF5A) || (cp >= 0xFF66 && cp <= 0xFF9F);
}

inline bool isWide(uint32_t cp) {
    return cp >= 0x2E80;
}

// The text without blanks, tabs and carriage returns at either end.
inline std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// The number of letters in the text.
inline size_t letterCount(std::string_view s) {
    size_t n = 0, len = 0;
    for (size_t i = 0; i < s.size(); i += len)
        n += isLetter(codePointAt(s, i, len)) ? 1 : 0;
    return n;
}

} // namespace svk::align

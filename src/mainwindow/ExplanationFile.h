// Explanation-file parser: turns the bytes of a lesson's ".txt" companion
// (code page 932 text, lines tagged "[ok]", "[jp]", "[cm]") into one comment
// per sentence. Pure C++ so the fuzzer and the tests run it without Qt.
#pragma once
#include "model/SharedText.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace svk {

// The most bytes one explanation file may hold: a few hundred times what the
// explanations of a long lesson take.
inline constexpr uint64_t kMaxExplanationFileBytes = 4u << 20; // 4 MiB

// The bytes of an explanation file. Throws svk::OpenError when it cannot be
// opened or is not a regular file (a FIFO is refused without waiting), and
// svk::FileTooLargeError beyond kMaxExplanationFileBytes.
std::string readExplanationFile(const std::string& path);

// Comments for `sentenceCount` sentences, in the file's own encoding.
// Sentences after the last comment get an empty text; comments beyond the
// last sentence are dropped. The sentences one "[cm]" line covers share its
// text.
std::vector<SharedText> parseCmFile(std::string_view text, int sentenceCount);

// The number of items in an "[ok]" body: line breaks, ASCII spaces and
// full-width spaces are removed, then the rest is read as a comma list
// (quoted items, empty items and a trailing comma all count).
int countOkItems(std::string_view body);

// "\n" becomes CR LF, then "\\" becomes "\"; both work on whole double-byte
// characters, so a trail byte 0x5C (as in "表") is never taken for a backslash.
std::string unescapeCmBody(std::string_view body);

// True when `c` opens a double-byte character in code page 932.
inline bool isCp932Lead(unsigned char c) {
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

} // namespace svk

// Feeds arbitrary bytes to the explanation-file parser; the first byte picks
// the number of sentences.
#include "mainwindow/ExplanationFile.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const int sentences = data[0] % 64;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    const auto comments = svk::parseCmFile(text, sentences);
    if (comments.size() != static_cast<size_t>(sentences)) __builtin_trap();
    svk::countOkItems(text);
    svk::unescapeCmBody(text);
    return 0;
}

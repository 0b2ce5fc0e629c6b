// Recognizer settings tried by hand from the environment (SVK_ALIGN_PSARGS,
// SVK_ALIGN_LOOPARGS): only the search's tuning options, each with a number
// for its value, are taken; anything else (a log file, a model or
// dictionary folder, a stray word) is dropped, so the environment cannot
// make the recognizer read or write files of its choosing.
#pragma once
#include <string>
#include <vector>

namespace svk::align {

// "-beam 1e-60 -logfn /tmp/x -topn 2" -> {"-beam", "1e-60", "-topn", "2"}.
std::vector<std::string> tuningArgs(const char* text);

} // namespace svk::align

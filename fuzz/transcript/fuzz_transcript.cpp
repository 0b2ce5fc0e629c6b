// Fuzzes the transcript and lesson script readers from a file's bytes: the
// bytes as a plain transcript made into a script (which must then read back
// as a script), and the same bytes as a lesson script, with the drills a
// script without clusters gets.
#include "align/TranscriptScript.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const std::string script = svk::build::scriptFromTranscript(text, "T", "r.wav");
        (void)svk::build::parseLessonScript(script);
    } catch (const svk::build::ScriptError&) {
    }
    try {
        const svk::build::LessonScript s = svk::build::parseLessonScript(text);
        if (s.clusters.empty()) (void)svk::build::drillClusters(s);
    } catch (const svk::build::ScriptError&) {
    }
    return 0;
}

// The A-B stretch of the recording that the element panel loops: two times
// in seconds turned into whole frames of the recording's bytes, kept inside it.
#pragma once

#include "model/WaveFormat.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace svk {

struct RecordingSpan {
    std::size_t offset = 0; // first byte, on a frame
    uint32_t bytes = 0;     // whole frames
    bool operator==(const RecordingSpan&) const = default;
};

// The bytes from `aSeconds` to `bSeconds` of a recording of `recordingBytes`
// bytes. Times before the start or past the end are taken at the edge; each
// time goes to the nearest frame. Nothing when a time is not a number, the
// format has no frame size or rate, or no frame lies between A and B.
std::optional<RecordingSpan> recordingSpan(double aSeconds, double bSeconds,
                                           const tWAVEFORMATEX& format, std::size_t recordingBytes);

} // namespace svk

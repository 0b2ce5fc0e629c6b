// What one lesson may sensibly ask of the mixer and the player. A lesson file
// is small, but the numbers in it (an element's times, a repeat count, a
// pause, the byte rate of its format) decide how much memory a sound takes;
// these bounds keep a tiny or hostile lesson from asking for gigabytes. Every
// sound is checked against them before anything is allocated.
#pragma once
#include "model/WaveFormat.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

namespace svk::limits {

// The longest sound one play request may make (an element with its repeats,
// pauses and guide, or lessons mixed together): ten minutes.
inline constexpr double kMaxSoundSeconds = 600.0;
// ... and never more bytes than ten minutes of 96 kHz 16-bit stereo, whatever
// byte rate a format claims.
inline constexpr uint64_t kMaxSoundBytes = 600ull * 96000 * 4; // 230 400 000
// One repetition of an element may not be longer than the recording it comes
// from, plus this much (never more than the recording's own length again) for
// the stereo delays of the overlapped layout and spans that run a little past
// the end.
inline constexpr double kElementSlackSeconds = 1.0;

// Values a lesson may hold; beyond them a value is refused or warned about.
inline constexpr int32_t kMaxRepeatCount = 100;    // times one lesson plays its element
inline constexpr double kMaxPauseSeconds = 60.0;   // a lesson pause, a guide pause, the interval
inline constexpr double kMaxGain = 16.0;           // recording and guide gain
inline constexpr double kMaxFadeSeconds = 1.0;     // edge fade
inline constexpr uint32_t kMinSampleRate = 8000;   // frames per second
inline constexpr uint32_t kMaxSampleRate = 192000; // frames per second

// The byte cap of one play request in `format`.
inline uint64_t soundByteCap(const tWAVEFORMATEX& format) {
    const double bytes = kMaxSoundSeconds * static_cast<double>(format.nAvgBytesPerSec);
    return std::min<uint64_t>(kMaxSoundBytes, static_cast<uint64_t>(bytes));
}

// The byte cap of one repetition of an element taken from a recording of
// `recordingBytes` bytes (0 when no recording is loaded: only the request cap).
inline uint64_t elementByteCap(const tWAVEFORMATEX& format, uint64_t recordingBytes) {
    uint64_t cap = soundByteCap(format);
    if (recordingBytes > 0) {
        const auto slack = std::min<uint64_t>(
            recordingBytes,
            static_cast<uint64_t>(kElementSlackSeconds * static_cast<double>(format.nAvgBytesPerSec)));
        cap = std::min<uint64_t>(cap, recordingBytes + slack);
    }
    return cap;
}

// Seconds of `bytes` bytes in `format` (0 for a format with no byte rate).
inline double bytesToSeconds(const tWAVEFORMATEX& format, uint64_t bytes) {
    return format.nAvgBytesPerSec ? static_cast<double>(bytes) / format.nAvgBytesPerSec : 0.0;
}

// Whether a format gives sound the mixer can play: PCM, frames of at least a
// left and a right 16-bit sample, a byte rate that matches the frame size and
// a sample rate in [kMinSampleRate, kMaxSampleRate]. `why` says what is wrong.
inline bool playableFormat(const tWAVEFORMATEX& f, std::string& why) {
    if (f.nBlockAlign < 4)
        why = "block align " + std::to_string(f.nBlockAlign) +
              " (frames of a left and a right 16-bit sample need 4 bytes): the mixer plays silence";
    else if (f.nSamplesPerSec < kMinSampleRate || f.nSamplesPerSec > kMaxSampleRate)
        why = "sample rate " + std::to_string(f.nSamplesPerSec) + " Hz is outside " +
              std::to_string(kMinSampleRate) + " to " + std::to_string(kMaxSampleRate) + " Hz";
    else if (uint64_t(f.nAvgBytesPerSec) != uint64_t(f.nSamplesPerSec) * f.nBlockAlign)
        why = "byte rate " + std::to_string(f.nAvgBytesPerSec) + " is not sample rate x block align (" +
              std::to_string(uint64_t(f.nSamplesPerSec) * f.nBlockAlign) + ")";
    else
        return true;
    return false;
}

} // namespace svk::limits

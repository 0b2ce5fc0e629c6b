// A recording's audio track decoded to interleaved float frames at its own
// rate and channel count: by libsndfile for the files it opens (WAV, AIFF,
// FLAC, Ogg, MP3: recordings read exactly as lessons were always made from
// them), by FFmpeg for the rest (MP4, M4A/AAC, MKV, WebM, MOV, ...) and for
// any track asked for by its index.
#pragma once
#include "align/AudioSource.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace svk::align {

class FrameDecoder {
public:
    virtual ~FrameDecoder() = default;
    virtual int sampleRate() const = 0;
    virtual int channels() const = 0;
    virtual int track() const = 0;          // the stream index read
    virtual std::string format() const = 0; // container and coding

    // Decodes the track from its start (once per decoder), handing `sink`
    // interleaved frames (`frames` of channels() samples each). Stops once
    // more than `limit` frames were handed and returns the number handed.
    // Throws AudioError (Empty when there are no samples at all).
    using Sink = std::function<void(const float* data, int64_t frames)>;
    virtual int64_t run(const Sink& sink, int64_t limit) = 0;
};

// The decoder for the file's track; throws AudioError. A path that is not a
// regular file is refused before anything opens it (a pipe would block).
std::unique_ptr<FrameDecoder> openDecoder(const std::string& path, AudioTrack track);

} // namespace svk::align

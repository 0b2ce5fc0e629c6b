// Reading recordings: WAV, FLAC, Ogg Vorbis, Opus and MP3 at any sample rate,
// mono or stereo (more channels are mixed down), 8 to 32 bits or float,
// through libsndfile; a rate that must change goes through libsamplerate.
// Time stays on the source's time line: sample i at rate R of any converted
// stream is the source's instant i / R.
#pragma once
#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace svk::align {

// The file cannot be read as audio (missing, unreadable, not a sound format,
// no samples). what() is one English sentence naming the file.
class AudioError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Called now and then with the fraction of the file read so far (0..1). It
// may throw to stop the reading (the job's cancel does so).
using ReadTick = std::function<void(double)>;

struct AudioInfo {
    int sampleRate = 0;
    int channels = 0;
    int64_t frames = 0;
    std::string format; // libsndfile's name of the container and coding
    double seconds() const { return sampleRate > 0 ? static_cast<double>(frames) / sampleRate : 0; }
};

// Opens the file far enough to know its format; throws AudioError.
AudioInfo probeAudio(const std::string& path);

// The whole recording as mono 16-bit samples at `rate` (channels averaged).
std::vector<int16_t> readMono(const std::string& path, int rate, const ReadTick& tick = {});

// The recording as interleaved 16-bit stereo at `rate` (mono on both
// channels; more than two channels: the first two), handed to `sink` in
// pieces of at most a few thousand frames, so memory stays flat.
void streamStereo(const std::string& path, int rate,
                  const std::function<void(std::span<const int16_t>)>& sink,
                  const ReadTick& tick = {});

// Number of frames streamStereo/readMono give for a source of `frames` at
// `from` converted to `to`.
int64_t convertedFrames(int64_t frames, int from, int to);

// The lesson's rate for a source rate: 22050 or 44100, whichever is closer
// (44100 for anything above 33075 Hz).
int lessonRateFor(int sourceRate);

} // namespace svk::align

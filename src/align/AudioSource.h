// Reading recordings: the audio of any file libsndfile or FFmpeg reads (WAV,
// FLAC, Ogg Vorbis, Opus, MP3, AAC/M4A, MP4, MOV, MKV, WebM and more) at any
// sample rate and channel count; a rate that must change goes through
// libsamplerate. Time stays on the source's time line: sample i at rate R of
// any converted stream is the source's instant i / R.
//
// A file's length is what its audio decodes to, never what a header claims:
// the first look at a file decodes it once to count its frames (the count is
// kept for the same unchanged file, so the readings after it do not repeat
// the work), and nothing is reserved or padded beyond that count. A
// recording longer than kMaxRecordingSeconds is refused.
#pragma once
#include "align/CodedError.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace svk::align {

// The longest recording read: three hours.
constexpr double kMaxRecordingSeconds = 3 * 3600.0;

// Why a file cannot be read as a recording; the user interface words each.
enum class AudioFailure {
    CannotOpen,  // missing or not readable (detail: the system's reason)
    NotAFile,    // a folder, device or pipe
    NotMedia,    // no audio or video format that is read
    NoAudio,     // a media file without any audio track
    NoSuchTrack, // the track asked for is not an audio track of the file
    Damaged,     // a known format whose data is broken or cut short
    Encrypted,   // the audio is protected by DRM and cannot be decoded
    Unsupported, // a coding without decoder, or an unusable rate or channel count
    Empty,       // the audio holds no samples
    TooLong,     // longer than kMaxRecordingSeconds
    Internal,    // the converter failed
};

// The file cannot be read as audio. what() is one English sentence naming
// the file; detail() is the decoder's or the system's own word, if any.
using AudioError = CodedError<AudioFailure>;

// Called now and then with the fraction of the file read so far (0..1). It
// may throw to stop the reading (the job's cancel does so).
using ReadTick = std::function<void(double)>;

// Which audio track of a file to read: Auto takes the English one where the
// tracks are labelled with a language, else the first; any other value is
// the track's index among all of the file's streams (AudioTrackInfo::index).
enum class AudioTrack : int { Auto = -1 };

struct AudioInfo {
    int sampleRate = 0;
    int channels = 0;
    int64_t frames = 0; // as decoded (and counted), never as a header claims
    std::string format; // the container and the coding, e.g. "wav, pcm_s16le"
    int track = -1;     // the stream index read
    double seconds() const { return sampleRate > 0 ? static_cast<double>(frames) / sampleRate : 0; }
};

// One audio track of a file, for a choice in the import dialog.
struct AudioTrackInfo {
    int index = 0;        // the stream's index in the file
    std::string language; // as tagged ("eng", "en", "jpn"), empty when not
    std::string title;    // the track's name, empty when none
    std::string codec;    // e.g. "aac", "opus"
    int channels = 0;
    double seconds = 0; // as the file states it (for display only); 0 when unknown
};

// The file's audio tracks in stream order; throws AudioError (NoAudio when
// there are none).
std::vector<AudioTrackInfo> listAudioTracks(const std::string& path);

// The track Auto reads: the first tagged English ("en", "eng", "en-US", ...)
// when any track carries a language tag, else the first; -1 for none.
int defaultAudioTrack(const std::vector<AudioTrackInfo>& tracks);

// Opens the file and counts its frames; throws AudioError.
AudioInfo probeAudio(const std::string& path, AudioTrack track = AudioTrack::Auto);

// The whole recording as mono 16-bit samples at `rate` (channels averaged).
std::vector<int16_t> readMono(const std::string& path, int rate, const ReadTick& tick = {});
std::vector<int16_t> readMono(const std::string& path, AudioTrack track, int rate,
                              const ReadTick& tick = {});

// The recording as interleaved 16-bit stereo at `rate` (mono on both
// channels; more than two channels: the first two), handed to `sink` in
// pieces of at most a few thousand frames, so memory stays flat. It gives
// exactly convertedFrames(probeAudio(path).frames, sampleRate, rate) frames.
void streamStereo(const std::string& path, int rate,
                  const std::function<void(std::span<const int16_t>)>& sink,
                  const ReadTick& tick = {});
void streamStereo(const std::string& path, AudioTrack track, int rate,
                  const std::function<void(std::span<const int16_t>)>& sink,
                  const ReadTick& tick = {});

// Number of frames streamStereo/readMono give for a source of `frames` at
// `from` converted to `to`.
int64_t convertedFrames(int64_t frames, int from, int to);

// The lesson's rate for a source rate: 22050 or 44100, whichever is closer
// (44100 for anything above 33075 Hz).
int lessonRateFor(int sourceRate);

} // namespace svk::align

// The decoder's float frames are mixed to the wanted channel count,
// converted by libsamplerate when the rate changes (fed in blocks of 4096
// source frames, so the result does not depend on how the coding cuts its
// frames) and rounded to 16 bits with clipping. The converted stream is cut
// or padded with silence to exactly round(frames * to / from) frames, where
// frames is the count the file decodes to, so its length never drifts and
// never follows a header's claim.
#include "align/AudioSource.h"

#include "align/FfmpegDecoder.h"
#include "align/FrameDecoder.h"
#include "align/MediaFile.h"
#include "align/SndfileDecoder.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <samplerate.h>
#include <sys/stat.h>
#include <tuple>

namespace svk::align {

namespace {

constexpr int64_t kChunk = 4096;

struct SrcCloser {
    void operator()(SRC_STATE* s) const { src_delete(s); }
};

int16_t toInt16(float v) {
    const float s = std::clamp(v * 32768.0f, -32768.0f, 32767.0f);
    return static_cast<int16_t>(std::lrintf(s));
}

// The counted length of a file, kept for the same unchanged file (same
// inode, size and modification time), so that probeAudio's count serves the
// reading that follows it.
struct CountKey {
    std::string path;
    dev_t dev;
    ino_t ino;
    off_t size;
    int64_t mtimeNs;
    int track;
    bool operator<(const CountKey& o) const {
        return std::tie(path, dev, ino, size, mtimeNs, track) <
               std::tie(o.path, o.dev, o.ino, o.size, o.mtimeNs, o.track);
    }
};

std::mutex countsMutex;
std::map<CountKey, AudioInfo>& counts() {
    static std::map<CountKey, AudioInfo> m;
    return m;
}

bool keyOf(const std::string& path, AudioTrack track, CountKey& key) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    key = {path,
           st.st_dev,
           st.st_ino,
           st.st_size,
           static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
           static_cast<int>(track)};
    return true;
}

// Decodes the whole track once to count its frames; refuses a recording over
// the length limit as soon as the count passes it.
AudioInfo count(const std::string& path, AudioTrack track) {
    CountKey key{};
    const bool keyed = keyOf(path, track, key);
    if (keyed) {
        std::lock_guard lock(countsMutex);
        if (auto it = counts().find(key); it != counts().end()) return it->second;
    }
    const std::unique_ptr<FrameDecoder> dec = openDecoder(path, track);
    const auto limit = static_cast<int64_t>(kMaxRecordingSeconds * dec->sampleRate());
    const int64_t frames = dec->run([](const float*, int64_t) {}, limit);
    if (frames > limit)
        throw AudioError(AudioFailure::TooLong,
                         "\"" + path + "\" is longer than " +
                             std::to_string(static_cast<int>(kMaxRecordingSeconds / 3600)) +
                             " hours, the longest recording a lesson is made from");
    AudioInfo a;
    a.sampleRate = dec->sampleRate();
    a.channels = dec->channels();
    a.frames = frames;
    a.format = dec->format();
    a.track = dec->track();
    if (keyed) {
        std::lock_guard lock(countsMutex);
        if (counts().size() >= 16) counts().clear();
        counts()[key] = a;
    }
    return a;
}

// Reads the track, mixes it to `outChannels`, converts it to `rate` and
// hands 16-bit interleaved pieces to `sink`; returns the frames handed over.
int64_t pump(const std::string& path, AudioTrack track, int rate, int outChannels,
             const std::function<void(std::span<const int16_t>)>& sink, const ReadTick& tick) {
    const AudioInfo info = count(path, track);
    const std::unique_ptr<FrameDecoder> dec = openDecoder(path, track);
    const int inCh = dec->channels();
    const int from = dec->sampleRate();
    const int64_t wanted = convertedFrames(info.frames, from, rate);
    std::vector<float> mixed(static_cast<size_t>(kChunk * outChannels));
    const double ratio = static_cast<double>(rate) / from;
    const size_t outCap = static_cast<size_t>(std::ceil(kChunk * ratio)) + 64;
    std::vector<float> conv(outCap * outChannels);
    std::vector<int16_t> pcm;
    std::unique_ptr<SRC_STATE, SrcCloser> state;
    if (rate != from) {
        int err = 0;
        state.reset(src_new(SRC_SINC_FASTEST, outChannels, &err));
        if (!state)
            throw AudioError(AudioFailure::Internal, "cannot convert the sample rate",
                             src_strerror(err));
    }
    int64_t given = 0, readFrames = 0;
    auto emit = [&](const float* data, int64_t frames) {
        frames = std::min(frames, wanted - given);
        if (frames <= 0) return;
        pcm.resize(static_cast<size_t>(frames * outChannels));
        for (size_t i = 0; i < pcm.size(); ++i)
            pcm[i] = toInt16(data[i]);
        sink(pcm);
        given += frames;
    };
    int tickCount = 0;
    // Converts the `got` frames gathered in `mixed`; `end` for the last block.
    auto block = [&](int64_t got, bool end) {
        readFrames += got;
        if (!state) {
            emit(mixed.data(), got);
        } else {
            SRC_DATA d{};
            d.data_in = mixed.data();
            d.input_frames = static_cast<long>(got);
            d.src_ratio = ratio;
            d.end_of_input = end ? 1 : 0;
            do {
                d.data_out = conv.data();
                d.output_frames = static_cast<long>(outCap);
                if (int err = src_process(state.get(), &d))
                    throw AudioError(AudioFailure::Internal, "sample rate conversion failed",
                                     src_strerror(err));
                emit(conv.data(), d.output_frames_gen);
                d.data_in += d.input_frames_used * outChannels;
                d.input_frames -= d.input_frames_used;
            } while (d.input_frames > 0 || (end && d.output_frames_gen > 0));
        }
        if (tick && info.frames > 0 && (++tickCount % 16 == 0 || end))
            tick(std::min(1.0, static_cast<double>(readFrames) / static_cast<double>(info.frames)));
    };
    int64_t filled = 0;
    dec->run(
        [&](const float* in, int64_t frames) {
            for (int64_t f = 0; f < frames; ++f, in += inCh) {
                float* out = &mixed[static_cast<size_t>(filled * outChannels)];
                if (outChannels == 1) {
                    float s = 0;
                    for (int c = 0; c < inCh; ++c)
                        s += in[c];
                    out[0] = s / static_cast<float>(inCh);
                } else {
                    out[0] = in[0];
                    out[1] = inCh > 1 ? in[1] : in[0];
                }
                if (++filled == kChunk) {
                    block(filled, false);
                    filled = 0;
                }
            }
        },
        info.frames);
    block(filled, true);
    // Pad to the exact length (the converter may give a few frames less).
    if (given < wanted) {
        std::vector<float> zeros(
            static_cast<size_t>(std::min<int64_t>(wanted - given, kChunk) * outChannels), 0.0f);
        while (given < wanted)
            emit(zeros.data(), std::min<int64_t>(wanted - given, kChunk));
    }
    return given;
}

} // namespace

std::unique_ptr<FrameDecoder> openDecoder(const std::string& path, AudioTrack track) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        throw AudioError(AudioFailure::NotAFile,
                         "\"" + path + "\" is " +
                             (S_ISDIR(st.st_mode) ? "a folder" : "a device or pipe") +
                             ", not a recording");
    if (track == AudioTrack::Auto)
        if (std::unique_ptr<FrameDecoder> dec = openWithSndfile(path)) return dec;
    return std::make_unique<FfmpegDecoder>(path, track);
}

int64_t convertedFrames(int64_t frames, int from, int to) {
    if (from == to) return frames;
    return static_cast<int64_t>(std::llround(static_cast<double>(frames) * to / from));
}

int lessonRateFor(int sourceRate) {
    return sourceRate > (22050 + 44100) / 2 ? 44100 : 22050;
}

std::vector<AudioTrackInfo> listAudioTracks(const std::string& path) {
    MediaFile file(path);
    std::vector<AudioTrackInfo> tracks = audioTracksOf(file);
    if (tracks.empty())
        throw AudioError(AudioFailure::NoAudio, "\"" + path + "\" holds no sound track");
    return tracks;
}

int defaultAudioTrack(const std::vector<AudioTrackInfo>& tracks) {
    for (const AudioTrackInfo& t : tracks)
        if (isEnglishTag(t.language)) return t.index;
    return tracks.empty() ? -1 : tracks.front().index;
}

AudioInfo probeAudio(const std::string& path, AudioTrack track) {
    return count(path, track);
}

std::vector<int16_t> readMono(const std::string& path, int rate, const ReadTick& tick) {
    return readMono(path, AudioTrack::Auto, rate, tick);
}

std::vector<int16_t> readMono(const std::string& path, AudioTrack track, int rate,
                              const ReadTick& tick) {
    const AudioInfo info = count(path, track);
    std::vector<int16_t> out;
    // The counted length, bounded by the limit: never a header's claim.
    out.reserve(static_cast<size_t>(convertedFrames(info.frames, info.sampleRate, rate)));
    pump(
        path, track, rate, 1,
        [&](std::span<const int16_t> p) { out.insert(out.end(), p.begin(), p.end()); }, tick);
    return out;
}

void streamStereo(const std::string& path, int rate,
                  const std::function<void(std::span<const int16_t>)>& sink, const ReadTick& tick) {
    streamStereo(path, AudioTrack::Auto, rate, sink, tick);
}

void streamStereo(const std::string& path, AudioTrack track, int rate,
                  const std::function<void(std::span<const int16_t>)>& sink, const ReadTick& tick) {
    pump(path, track, rate, 2, sink, tick);
}

} // namespace svk::align

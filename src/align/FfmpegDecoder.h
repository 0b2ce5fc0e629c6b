// One audio track of a media file decoded by FFmpeg to interleaved float
// samples at the track's own rate and channel count, whatever the coding and
// whatever changes of format inside the stream.
#pragma once
#include "align/FrameDecoder.h"
#include "align/MediaFile.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct AVCodecContext;
struct SwrContext;
struct AVFrame;

namespace svk::align {

// The file's audio tracks (the streams FFmpeg calls audio) in stream order.
std::vector<AudioTrackInfo> audioTracksOf(const MediaFile& file);

class FfmpegDecoder : public FrameDecoder {
public:
    // Opens the file and the track's decoder; throws AudioError (NoAudio,
    // NoSuchTrack, Encrypted, Unsupported and whatever opening the file
    // throws).
    FfmpegDecoder(const std::string& path, AudioTrack track);
    ~FfmpegDecoder() override;

    int sampleRate() const override { return rate_; }
    int channels() const override { return channels_; }
    int track() const override { return index_; }
    std::string format() const override;
    // Silence comes first where the track starts after the file's start (a
    // video whose sound starts late), so the samples sit on the file's time
    // line. Also throws Encrypted (a protected packet) and Damaged (nothing
    // decodes, or most of it fails).
    int64_t run(const Sink& sink, int64_t limit) override;

private:
    void convert(const AVFrame* frame, const Sink& sink, int64_t& handed);

    MediaFile file_;
    int index_ = -1;
    int rate_ = 0;
    int channels_ = 0;
    AVCodecContext* codec_ = nullptr;
    SwrContext* swr_ = nullptr;
    int inFormat_ = -1;
    int inRate_ = 0;
    int inChannels_ = 0;
    uint64_t inMask_ = 0;
    std::vector<float> out_;
};

} // namespace svk::align

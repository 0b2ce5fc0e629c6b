// Decoding with libavcodec; libswresample turns every sample format (planar
// or not, integer or float) into interleaved floats at the track's rate (for
// integer PCM: the samples scaled by a power of two).
#include "align/FfmpegDecoder.h"
#include "align/FfmpegApi.h"

#include <algorithm>
#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace svk::align {

namespace {

struct PacketFree {
    void operator()(AVPacket* p) const { ffmpeg().av_packet_free(&p); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { ffmpeg().av_frame_free(&f); }
};

std::string quote(const std::string& path) {
    return "\"" + path + "\"";
}

bool encryptedStream(const MediaFile& file, int index) {
    const AVStream* st = file.get()->streams[index];
    // Common encryption in MP4 names its scheme in the stream; Matroska and
    // WebM carry the key's id as a tag.
    return ffmpeg().av_stream_get_side_data(st, AV_PKT_DATA_ENCRYPTION_INIT_INFO, nullptr) !=
               nullptr ||
           !file.tag(index, "enc_key_id").empty() ||
           st->codecpar->codec_tag == MKTAG('d', 'r', 'm', 's');
}

} // namespace

std::vector<AudioTrackInfo> audioTracksOf(const MediaFile& file) {
    std::vector<AudioTrackInfo> out;
    const AVFormatContext* fmt = file.get();
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        const AVCodecParameters* par = fmt->streams[i]->codecpar;
        if (par->codec_type != AVMEDIA_TYPE_AUDIO) continue;
        const int index = static_cast<int>(i);
        StreamLabel l = file.label(index);
        out.push_back({index, std::move(l.language), std::move(l.title), std::move(l.codec),
                       par->ch_layout.nb_channels, file.statedSeconds(index)});
    }
    return out;
}

FfmpegDecoder::FfmpegDecoder(const std::string& path, AudioTrack track) : file_(path) {
    const std::vector<AudioTrackInfo> tracks = audioTracksOf(file_);
    if (tracks.empty())
        throw AudioError(AudioFailure::NoAudio, quote(path) + " holds no sound track");
    if (track == AudioTrack::Auto) {
        index_ = defaultAudioTrack(tracks);
    } else {
        index_ = static_cast<int>(track);
        if (std::none_of(tracks.begin(), tracks.end(),
                         [&](const AudioTrackInfo& t) { return t.index == index_; }))
            throw AudioError(AudioFailure::NoSuchTrack,
                             quote(path) + " has no audio track " + std::to_string(index_));
    }
    AVFormatContext* fmt = file_.get();
    for (unsigned i = 0; i < fmt->nb_streams; ++i)
        fmt->streams[i]->discard =
            static_cast<int>(i) == index_ ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    if (encryptedStream(file_, index_))
        throw AudioError(AudioFailure::Encrypted,
                         "the sound of " + quote(path) + " is copy-protected (DRM)");
    const AVCodecParameters* par = fmt->streams[index_]->codecpar;
    const AVCodec* codec = ffmpeg().avcodec_find_decoder(par->codec_id);
    if (!codec)
        throw AudioError(AudioFailure::Unsupported,
                         "the sound of " + quote(path) + " is in a coding that cannot be decoded",
                         ffmpeg().avcodec_get_name(par->codec_id));
    codec_ = ffmpeg().avcodec_alloc_context3(codec);
    if (!codec_ || ffmpeg().avcodec_parameters_to_context(codec_, par) < 0)
        throw AudioError(AudioFailure::Internal, "cannot set up a decoder for " + quote(path));
    codec_->pkt_timebase = fmt->streams[index_]->time_base;
    if (const int err = ffmpeg().avcodec_open2(codec_, codec, nullptr); err < 0)
        throw AudioError(AudioFailure::Damaged,
                         "the sound of " + quote(path) + " cannot be decoded", avErrorText(err));
    rate_ = codec_->sample_rate;
    channels_ = codec_->ch_layout.nb_channels;
    if (rate_ < 1000 || rate_ > 768000 || channels_ < 1 || channels_ > 64)
        throw AudioError(AudioFailure::Unsupported,
                         quote(path) + " has an unusable sample rate or channel count",
                         std::to_string(rate_) + " Hz, " + std::to_string(channels_) + " channels");
}

FfmpegDecoder::~FfmpegDecoder() {
    ffmpeg().swr_free(&swr_);
    ffmpeg().avcodec_free_context(&codec_);
}

std::string FfmpegDecoder::format() const {
    return file_.container() + ", " + ffmpeg().avcodec_get_name(codec_->codec_id);
}

void FfmpegDecoder::convert(const AVFrame* frame, const Sink& sink, int64_t& handed) {
    if (frame->nb_samples <= 0) return;
    const int inChannels = frame->ch_layout.nb_channels;
    if (inChannels < 1 || inChannels > 64 || frame->sample_rate < 1000 ||
        frame->sample_rate > 768000)
        throw AudioError(AudioFailure::Damaged,
                         "the sound of " + quote(file_.path()) + " is damaged",
                         "a frame with an unusable rate or channel count");
    const uint64_t mask =
        frame->ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? frame->ch_layout.u.mask : 0;
    if (!swr_ || frame->format != inFormat_ || frame->sample_rate != inRate_ ||
        inChannels != inChannels_ || mask != inMask_) {
        // The first frame, or the stream changed its format on the way: the
        // output stays at the track's rate and channel count.
        ffmpeg().swr_free(&swr_);
        AVChannelLayout in{}, out{};
        if (mask)
            ffmpeg().av_channel_layout_from_mask(&in, mask);
        else
            ffmpeg().av_channel_layout_default(&in, inChannels);
        if (inChannels == channels_)
            ffmpeg().av_channel_layout_copy(&out, &in);
        else
            ffmpeg().av_channel_layout_default(&out, channels_);
        const int err = ffmpeg().swr_alloc_set_opts2(&swr_, &out, AV_SAMPLE_FMT_FLT, rate_, &in,
                                                     static_cast<AVSampleFormat>(frame->format),
                                                     frame->sample_rate, 0, nullptr);
        ffmpeg().av_channel_layout_uninit(&in);
        ffmpeg().av_channel_layout_uninit(&out);
        if (err < 0 || ffmpeg().swr_init(swr_) < 0)
            throw AudioError(AudioFailure::Internal,
                             "cannot convert the samples of " + quote(file_.path()),
                             avErrorText(err));
        inFormat_ = frame->format;
        inRate_ = frame->sample_rate;
        inChannels_ = inChannels;
        inMask_ = mask;
    }
    const int room = ffmpeg().swr_get_out_samples(swr_, frame->nb_samples);
    if (room <= 0) return;
    out_.resize(static_cast<size_t>(room) * static_cast<size_t>(channels_));
    uint8_t* dst = reinterpret_cast<uint8_t*>(out_.data());
    const int got = ffmpeg().swr_convert(
        swr_, &dst, room, const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
    if (got < 0)
        throw AudioError(AudioFailure::Internal,
                         "cannot convert the samples of " + quote(file_.path()), avErrorText(got));
    if (got > 0) {
        sink(out_.data(), got);
        handed += got;
    }
}

int64_t FfmpegDecoder::run(const Sink& sink, int64_t limit) {
    AVFormatContext* fmt = file_.get();
    int64_t handed = 0;
    // The track's start on the file's time line (a video's sound may start
    // after its picture); bounded by the limit like the samples.
    const AVStream* st = fmt->streams[index_];
    if (st->start_time != AV_NOPTS_VALUE && fmt->start_time != AV_NOPTS_VALUE) {
        const int64_t lateUs =
            ffmpeg().av_rescale_q(st->start_time, st->time_base, AV_TIME_BASE_Q) - fmt->start_time;
        if (lateUs > 0) {
            int64_t lead =
                std::min<int64_t>(ffmpeg().av_rescale(lateUs, rate_, AV_TIME_BASE), limit + 1);
            std::vector<float> zeros(static_cast<size_t>(4096) * static_cast<size_t>(channels_),
                                     0.0f);
            while (lead > 0) {
                const int64_t n = std::min<int64_t>(lead, 4096);
                sink(zeros.data(), n);
                handed += n;
                lead -= n;
            }
        }
    }
    const int64_t leadFrames = handed;
    std::unique_ptr<AVPacket, PacketFree> pkt(ffmpeg().av_packet_alloc());
    std::unique_ptr<AVFrame, FrameFree> frame(ffmpeg().av_frame_alloc());
    if (!pkt || !frame) throw AudioError(AudioFailure::Internal, "out of memory");
    int64_t packets = 0, bad = 0;
    int readError = 0;
    auto drain = [&] {
        for (;;) {
            const int r = ffmpeg().avcodec_receive_frame(codec_, frame.get());
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return;
            if (r < 0) {
                ++bad;
                return;
            }
            convert(frame.get(), sink, handed);
            ffmpeg().av_frame_unref(frame.get());
            if (handed > limit) return;
        }
    };
    while (handed <= limit) {
        const int r = ffmpeg().av_read_frame(fmt, pkt.get());
        if (r < 0) {
            if (r != AVERROR_EOF) readError = r;
            break;
        }
        if (pkt->stream_index != index_) {
            ffmpeg().av_packet_unref(pkt.get());
            continue;
        }
        if (ffmpeg().av_packet_get_side_data(pkt.get(), AV_PKT_DATA_ENCRYPTION_INFO, nullptr))
            throw AudioError(AudioFailure::Encrypted,
                             "the sound of " + quote(file_.path()) + " is copy-protected (DRM)");
        ++packets;
        const int sent = ffmpeg().avcodec_send_packet(codec_, pkt.get());
        ffmpeg().av_packet_unref(pkt.get());
        if (sent < 0 && sent != AVERROR(EAGAIN)) ++bad;
        drain();
    }
    if (handed <= limit) {
        ffmpeg().avcodec_send_packet(codec_, nullptr);
        drain();
        if (swr_ && handed <= limit) {
            // Whatever a rate change inside the stream left in the converter.
            const int room = ffmpeg().swr_get_out_samples(swr_, 0);
            if (room > 0) {
                out_.resize(static_cast<size_t>(room) * static_cast<size_t>(channels_));
                uint8_t* dst = reinterpret_cast<uint8_t*>(out_.data());
                const int got = ffmpeg().swr_convert(swr_, &dst, room, nullptr, 0);
                if (got > 0) {
                    sink(out_.data(), got);
                    handed += got;
                }
            }
        }
    }
    if (handed == leadFrames) {
        if (bad > 0 || readError < 0)
            throw AudioError(
                AudioFailure::Damaged, "the sound of " + quote(file_.path()) + " is damaged",
                readError < 0 ? avErrorText(readError) : std::string("no packet decodes"));
        throw AudioError(AudioFailure::Empty, quote(file_.path()) + " holds no sound");
    }
    // A few broken packets are passed over as a player would; a stream
    // that mostly fails is damaged, not quiet.
    if (bad > 2 && bad * 2 > packets)
        throw AudioError(
            AudioFailure::Damaged, "the sound of " + quote(file_.path()) + " is damaged",
            std::to_string(bad) + " of " + std::to_string(packets) + " packets do not decode");
    return handed;
}

} // namespace svk::align

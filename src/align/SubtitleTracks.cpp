// Text subtitle tracks inside video files (SubRip and ASS in Matroska and
// WebM, MPEG-4 timed text in MP4 and MOV, WebVTT in WebM), decoded by
// libavcodec into ASS dialogue text and timed on the file's time line.
#include "align/FfmpegApi.h"
#include "align/Subtitles.h"

#include "align/MediaFile.h"

#include <algorithm>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace svk::align {

namespace {

// Opening errors from the audio side become MediaUnreadable, so callers of this file see only
// SubtitleError.
std::unique_ptr<MediaFile> open(const std::string& path) {
    try {
        return std::make_unique<MediaFile>(path);
    } catch (const AudioError& e) {
        throw SubtitleError(SubtitleFailure::MediaUnreadable, e.what(), e.detail());
    }
}

// Every subtitle stream is listed with its stream index in the file as its index; text is true
// only when libavcodec's descriptor marks the codec as text-based, so picture tracks are listed
// but flagged.
std::vector<SubtitleTrackInfo> tracksOf(const MediaFile& file) {
    std::vector<SubtitleTrackInfo> out;
    const AVFormatContext* fmt = file.get();
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        const AVCodecParameters* par = fmt->streams[i]->codecpar;
        if (par->codec_type != AVMEDIA_TYPE_SUBTITLE) continue;
        StreamLabel l = file.label(static_cast<int>(i));
        const AVCodecDescriptor* d = ffmpeg().avcodec_descriptor_get(par->codec_id);
        out.push_back({static_cast<int>(i), std::move(l.language), std::move(l.title),
                       std::move(l.codec), d && (d->props & AV_CODEC_PROP_TEXT_SUB)});
    }
    return out;
}

// The text of an ASS dialogue line as libavcodec gives it:
// "ReadOrder,Layer,Style,Name,MarginL,MarginR,MarginV,Effect,Text".
std::string dialogueText(const char* ass) {
    // A null string is treated as empty text.
    std::string_view s(ass ? ass : "");
    if (s.rfind("Dialogue:", 0) == 0) s.remove_prefix(9); // older layout, with times
    // Skips the eight fields before Text; a line with fewer commas gives no text.
    for (int field = 0; field < 8; ++field) {
        const size_t comma = s.find(',');
        if (comma == std::string_view::npos) return {};
        s.remove_prefix(comma + 1);
    }
    return assText(s);
}

} // namespace

std::vector<SubtitleTrackInfo> listSubtitleTracks(const std::string& path) {
    return tracksOf(*open(path));
}

// Returns the first text track whose language tag matches; failing that, for English only, the one
// text track when there is exactly one and no track of any kind is tagged, e.g. an untagged
// picture track plus an untagged text track gives the text track; otherwise -1.
int defaultSubtitleTrack(const std::vector<SubtitleTrackInfo>& tracks, bool japanese) {
    int text = 0, only = -1;
    for (const SubtitleTrackInfo& t : tracks) {
        if (!t.text) continue;
        ++text;
        only = t.index;
        if (japanese ? isJapaneseTag(t.language) : isEnglishTag(t.language)) return t.index;
    }
    const bool untagged = std::all_of(tracks.begin(), tracks.end(), [](const SubtitleTrackInfo& t) {
        return t.language.empty();
    });
    return !japanese && text == 1 && untagged ? only : -1;
}

std::vector<Cue> readSubtitleTrack(const std::string& path, int index) {
    const std::unique_ptr<MediaFile> file = open(path);
    const std::vector<SubtitleTrackInfo> tracks = tracksOf(*file);
    const auto it = std::find_if(tracks.begin(), tracks.end(),
                                 [&](const SubtitleTrackInfo& t) { return t.index == index; });
    const std::string quoted = "\"" + path + "\"";
    // index has been found among the listed tracks, so the streams[index] lookup below is in
    // range.
    if (it == tracks.end())
        throw SubtitleError(SubtitleFailure::NoTrack,
                            quoted + " has no subtitle track " + std::to_string(index));
    if (!it->text)
        throw SubtitleError(SubtitleFailure::PictureTrack,
                            "the subtitles of track " + std::to_string(index) + " in " + quoted +
                                " are pictures, not text",
                            it->codec);
    AVFormatContext* fmt = file->get();
    // Every other stream is discarded so the demuxer drops its packets; the read loop also skips
    // them by stream index.
    for (unsigned i = 0; i < fmt->nb_streams; ++i)
        fmt->streams[i]->discard = static_cast<int>(i) == index ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    const AVStream* st = fmt->streams[index];
    const AVCodec* codec = ffmpeg().avcodec_find_decoder(st->codecpar->codec_id);
    std::unique_ptr<AVCodecContext, void (*)(AVCodecContext*)> ctx(
        ffmpeg().avcodec_alloc_context3(codec),
        [](AVCodecContext* c) { ffmpeg().avcodec_free_context(&c); });
    if (!codec || !ctx || ffmpeg().avcodec_parameters_to_context(ctx.get(), st->codecpar) < 0 ||
        ffmpeg().avcodec_open2(ctx.get(), codec, nullptr) < 0)
        throw SubtitleError(SubtitleFailure::NoTrack,
                            "the subtitles of track " + std::to_string(index) + " in " + quoted +
                                " cannot be decoded",
                            it->codec);
    // Packet times are in the stream's time base, which the decoder is given here.
    ctx->pkt_timebase = st->time_base;
    // The container's start time, in AV_TIME_BASE units, is subtracted so cue times count from
    // where the file's time line begins.
    const double origin =
        fmt->start_time != AV_NOPTS_VALUE ? static_cast<double>(fmt->start_time) / AV_TIME_BASE : 0;
    std::unique_ptr<AVPacket, void (*)(AVPacket*)> pkt(
        ffmpeg().av_packet_alloc(), [](AVPacket* p) { ffmpeg().av_packet_free(&p); });
    std::vector<Cue> cues;
    size_t total = 0;
    while (ffmpeg().av_read_frame(fmt, pkt.get()) >= 0) {
        if (pkt->stream_index != index || pkt->pts == AV_NOPTS_VALUE) {
            ffmpeg().av_packet_unref(pkt.get());
            continue;
        }
        AVSubtitle sub{};
        int got = 0;
        const double tb = av_q2d(st->time_base);
        // For example, pts 90000 in a 1/90000 time base with origin 0 gives at = 1.0 seconds.
        const double at = static_cast<double>(pkt->pts) * tb - origin;
        const double length = pkt->duration > 0 ? static_cast<double>(pkt->duration) * tb : 0;
        if (ffmpeg().avcodec_decode_subtitle2(ctx.get(), &sub, &got, pkt.get()) >= 0 && got) {
            std::string text;
            for (unsigned r = 0; r < sub.num_rects; ++r)
                if (sub.rects[r]->type == SUBTITLE_ASS) {
                    if (!text.empty()) text += '\n';
                    text += dialogueText(sub.rects[r]->ass);
                }
            const double start = at + sub.start_display_time / 1000.0;
            // The packet's duration wins when present, e.g. at 1.0 with duration 45000 in 1/90000
            // ends at 1.5; otherwise end_display_time, in milliseconds after the packet time, when
            // it is past start_display_time; otherwise the cue has no length.
            const double end = length > 0 ? at + length
                               : sub.end_display_time > sub.start_display_time
                                   ? at + sub.end_display_time / 1000.0
                                   : start;
            // The subtitle is freed before the size checks, so the throw below does not skip
            // freeing it.
            ffmpeg().avsubtitle_free(&sub);
            total += text.size();
            // total counts text bytes across the whole track, so many small cues are bounded as
            // well as one long one.
            if (text.size() > kMaxCueBytes || total > kMaxSubtitleBytes) {
                // The packet is released here because the throw skips the unref at the end of the
                // loop.
                ffmpeg().av_packet_unref(pkt.get());
                throw SubtitleError(text.size() > kMaxCueBytes ? SubtitleFailure::CueTooLong
                                                               : SubtitleFailure::TooLarge,
                                    "the subtitles of track " + std::to_string(index) + " in " +
                                        quoted + " hold a cue or a whole too long to be subtitles");
            }
            // A packet with no ASS text gives no cue; end is raised to start when the computed end
            // is earlier.
            if (!text.empty()) cues.push_back({start, std::max(start, end), std::move(text)});
        }
        ffmpeg().av_packet_unref(pkt.get());
    }
    // A text track that decodes to no cue at all is reported as holding no text.
    if (cues.empty())
        throw SubtitleError(SubtitleFailure::NoCues, "the subtitles of track " +
                                                         std::to_string(index) + " in " + quoted +
                                                         " hold no text");
    return cues;
}

} // namespace svk::align

// Opening media files through libavformat with the checks the outside input
// needs: the path is a regular file, the protocol is the local file and the
// demuxer is one of the audio and video containers learners' material comes in.
#include "align/MediaFile.h"
#include "align/FfmpegApi.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <sys/stat.h>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avstring.h>
#include <libavutil/log.h>
}

namespace svk::align {

namespace {

// Demuxers of audio and video containers. Playlists (hls, concat), image
// sequences and text formats are left out: they would open other files or
// take a text file for media.
constexpr const char* kContainers =
    "wav,w64,aiff,au,caf,flac,ogg,mp3,aac,ac3,eac3,wv,ape,tta,mov,mp4,m4a,3gp,3g2,mj2,"
    "matroska,webm,avi,asf,mpegts,mpeg,flv,amr,dts,truehd,mlp";

void quietOnce() {
    // The decoders' own warnings about damaged data would spill into the
    // command line's output; the errors that matter come back as codes.
    static std::once_flag once;
    std::call_once(once, [] { ffmpeg().av_log_set_level(AV_LOG_QUIET); });
}

// Whether the file's first bytes are those of a container that is read: a
// file that starts as one but cannot be opened is damaged, not foreign.
bool looksLikeMedia(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::vector<unsigned char> buf(64 * 1024 + AVPROBE_PADDING_SIZE, 0);
    const size_t got = std::fread(buf.data(), 1, buf.size() - AVPROBE_PADDING_SIZE, f);
    std::fclose(f);
    AVProbeData pd{};
    pd.filename = "";
    pd.buf = buf.data();
    pd.buf_size = static_cast<int>(got);
    const AVInputFormat* format = ffmpeg().av_probe_input_format(&pd, 1);
    return format && ffmpeg().av_match_list(format->name, kContainers, ',') > 0;
}

} // namespace

std::string avErrorText(int err) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    ffmpeg().av_strerror(err, buf, sizeof buf);
    return buf;
}

bool isLanguageTag(const std::string& tag, const std::string& two, const std::string& three,
                   const std::string& name) {
    std::string l;
    for (char c : tag)
        l += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return l == two || l == three || l == name || l.rfind(two + "-", 0) == 0 ||
           l.rfind(two + "_", 0) == 0;
}

MediaFile::MediaFile(const std::string& path) : path_(path) {
    quietOnce();
    const std::string quoted = "\"" + path + "\"";
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        throw AudioError(AudioFailure::CannotOpen, "cannot open " + quoted, std::strerror(errno));
    if (!S_ISREG(st.st_mode))
        throw AudioError(AudioFailure::NotAFile,
                         quoted + " is " + (S_ISDIR(st.st_mode) ? "a folder" : "a device or pipe") +
                             ", not a recording");
    AVDictionary* opts = nullptr;
    ffmpeg().av_dict_set(&opts, "protocol_whitelist", "file", 0);
    ffmpeg().av_dict_set(&opts, "format_whitelist", kContainers, 0);
    // "file:" keeps a name such as "concat:a|b" or "http://x" a file name.
    const std::string url = "file:" + path;
    const int err = ffmpeg().avformat_open_input(&fmt_, url.c_str(), nullptr, &opts);
    ffmpeg().av_dict_free(&opts);
    if (err < 0) {
        fmt_ = nullptr;
        if (err == AVERROR(ENOENT) || err == AVERROR(EACCES) || err == AVERROR(EISDIR))
            throw AudioError(AudioFailure::CannotOpen, "cannot open " + quoted, avErrorText(err));
        if (looksLikeMedia(path))
            throw AudioError(AudioFailure::Damaged, quoted + " is damaged", avErrorText(err));
        throw AudioError(AudioFailure::NotMedia, quoted + " is not an audio or video file",
                         avErrorText(err));
    }
    const int info = ffmpeg().avformat_find_stream_info(fmt_, nullptr);
    if (info < 0) {
        ffmpeg().avformat_close_input(&fmt_);
        throw AudioError(AudioFailure::Damaged, quoted + " is damaged", avErrorText(info));
    }
}

MediaFile::~MediaFile() {
    if (fmt_) ffmpeg().avformat_close_input(&fmt_);
}

std::string MediaFile::tag(int stream, const char* key) const {
    if (stream < 0 || static_cast<unsigned>(stream) >= fmt_->nb_streams) return {};
    const AVDictionaryEntry* e =
        ffmpeg().av_dict_get(fmt_->streams[stream]->metadata, key, nullptr, 0);
    return e && e->value ? std::string(e->value) : std::string();
}

StreamLabel MediaFile::label(int stream) const {
    StreamLabel l{tag(stream, "language"), tag(stream, "title"),
                  ffmpeg().avcodec_get_name(fmt_->streams[stream]->codecpar->codec_id)};
    if (l.language == "und") l.language.clear();
    return l;
}

std::string MediaFile::container() const {
    std::string name = fmt_->iformat && fmt_->iformat->name ? fmt_->iformat->name : "";
    return name.substr(0, name.find(','));
}

double MediaFile::statedSeconds(int stream) const {
    const AVStream* st = fmt_->streams[stream];
    double s = 0;
    if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
        s = static_cast<double>(st->duration) * av_q2d(st->time_base);
    else if (fmt_->duration != AV_NOPTS_VALUE && fmt_->duration > 0)
        s = static_cast<double>(fmt_->duration) / AV_TIME_BASE;
    return std::isfinite(s) ? std::max(0.0, s) : 0.0;
}

} // namespace svk::align

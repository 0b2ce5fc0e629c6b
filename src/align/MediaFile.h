// A media file opened with FFmpeg's demuxers for reading its audio or its
// subtitle tracks. Only local regular files are opened (no pipes, devices or
// network addresses, whatever the name says), and only through the demuxers
// of audio and video containers, so a playlist or a text file posing as one
// cannot make FFmpeg open other files.
#pragma once
#include "align/AudioSource.h"

#include <string>

struct AVFormatContext;

namespace svk::align {

// A stream's language tag ("" for none or "und"), title and codec name.
struct StreamLabel {
    std::string language, title, codec;
};

class MediaFile {
public:
    // Throws AudioError: CannotOpen, NotAFile, NotMedia or Damaged.
    explicit MediaFile(const std::string& path);
    ~MediaFile();
    MediaFile(const MediaFile&) = delete;
    MediaFile& operator=(const MediaFile&) = delete;

    AVFormatContext* get() const { return fmt_; }
    const std::string& path() const { return path_; }
    // The stream's metadata value for `key` ("language", "title"), or "".
    std::string tag(int stream, const char* key) const;
    StreamLabel label(int stream) const;
    // "mov", "matroska", "wav": the demuxer's first name.
    std::string container() const;
    // Seconds the stream states it lasts (st->duration, else the file's); 0
    // when unknown. For display only: it is a header's claim.
    double statedSeconds(int stream) const;

private:
    std::string path_;
    AVFormatContext* fmt_ = nullptr;
};

// FFmpeg's message for an error code ("Invalid data found when processing input").
std::string avErrorText(int err);

// Whether a stream's language tag names the language: its two-letter code
// with or without a region ("en", "en-US"), its three-letter code ("eng")
// or its English name ("English"), in any case.
bool isLanguageTag(const std::string& tag, const std::string& two, const std::string& three,
                   const std::string& name);
inline bool isEnglishTag(const std::string& tag) {
    return isLanguageTag(tag, "en", "eng", "english");
}
inline bool isJapaneseTag(const std::string& tag) {
    return isLanguageTag(tag, "ja", "jpn", "japanese");
}

} // namespace svk::align

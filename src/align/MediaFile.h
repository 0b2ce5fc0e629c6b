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

// "en", "eng", "en-US", "English" (any case) are English.
bool isEnglishTag(const std::string& language);

} // namespace svk::align

// The texts a lesson from a recording may come with besides a plain
// transcript: English subtitles (a file, or a text track of the recording)
// and the Japanese meaning (a subtitle file or track, matched by time, or a
// plain transcript of one line per English sentence, matched by order).
#pragma once
#include "align/Subtitles.h"

#include <string>
#include <string_view>
#include <vector>

namespace svk::build {

// The cues of the English subtitles: the file `path`, or, when `path` is
// empty or names the recording itself, the recording's text track `track`
// (-1: the one tagged English, or its only untagged one). Throws
// svk::align::SubtitleError.
std::vector<svk::align::Cue> readEnglishSubtitles(const std::string& path, int track,
                                                  const std::string& recording);

// The Japanese as given: none, cues (matched by time) or the text of a plain
// transcript (matched by order).
struct JapaneseInput {
    bool given = false;
    bool timed = false;
    std::vector<svk::align::Cue> cues;
    std::string lines;
};

// Reads the Japanese: the file `path`, or, when `path` is empty and `track`
// >= 0 or `path` names the recording itself, the recording's text track
// `track` (-1: the one tagged Japanese). A file named .srt, .vtt, .ass or
// .ssa must be subtitles; any other file is read as subtitles when it is
// some, else as a plain transcript. Throws svk::align::SubtitleError for
// subtitles that cannot be read (a file of another name: std::runtime_error).
JapaneseInput readJapanese(const std::string& path, int track, const std::string& recording);

// Whether a file's name is a subtitle file's: .srt, .vtt, .ass or .ssa, in
// any letter case.
inline bool subtitleFileName(std::string_view path) {
    const size_t dot = path.rfind('.');
    if (dot == std::string_view::npos || path.size() - dot != 4) return false;
    std::string ext;
    for (char c : path.substr(dot + 1))
        ext += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return ext == "srt" || ext == "vtt" || ext == "ass" || ext == "ssa";
}

// Whether readJapanese reads the Japanese as subtitles (a track of the
// recording, or a file with a subtitle file's name), so that a
// JapaneseUnreadable failure's detail code is a SubtitleFailure; else it is
// a JapaneseFailure, or -1. Header-only: the player's dialog asks it without
// the aligner's module.
inline bool japaneseFromSubtitles(const std::string& path, int track,
                                  const std::string& recording) {
    return path.empty() ? track >= 0 : path == recording || subtitleFileName(path);
}

// The text with the characters the lessons' code page 932 cannot hold left
// out (a rare kanji, an emoji); `dropped` counts them.
std::string cp932Safe(std::string_view utf8, size_t& dropped);

} // namespace svk::build

// Subtitles as a timed transcript: SRT, WebVTT and ASS/SSA files (UTF-8 with
// or without a byte-order mark, UTF-16 with one, or code page 932) and the
// text subtitle tracks of video files, read into cues; each cue's text
// cleaned of styling, speaker labels and non-speech; the cues joined into
// sentences that keep the cues' times.
#pragma once
#include "align/CodedError.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace svk::align {

// The largest subtitle file read, and the most text one cue may hold.
constexpr size_t kMaxSubtitleBytes = 16u << 20;
constexpr size_t kMaxCueBytes = 4096;

// Why subtitles cannot be read; the user interface words each.
enum class SubtitleFailure {
    CannotOpen,      // missing or not readable
    NotAFile,        // a folder, device or pipe
    TooLarge,        // over kMaxSubtitleBytes
    UnknownFormat,   // not SRT, WebVTT or ASS/SSA
    NoCues,          // the format is known but no cue in it has a time and text
    CueTooLong,      // a cue over kMaxCueBytes (detail: its start time)
    NoTrack,         // the video file has no such text subtitle track
    PictureTrack,    // the track's subtitles are pictures (DVD, Blu-ray), not text
    MediaUnreadable, // the video file itself cannot be opened (detail: why)
};

using SubtitleError = CodedError<SubtitleFailure>;

// One subtitle as written: seconds on the video's time line, UTF-8 text with
// its lines separated by '\n' (styling still in it).
struct Cue {
    double start = 0;
    double end = 0;
    std::string text;
};

// A sentence of the transcript with the time span of the cues it came from.
struct TimedSentence {
    std::string text;
    double start = 0;
    double end = 0;
};

// Subtitle file bytes as UTF-8: a UTF-8 or UTF-16 (LE/BE) byte-order mark
// decides; without one, valid UTF-8 stays as it is and anything else is
// taken as code page 932 (Shift_JIS). Throws TooLarge over the size cap.
std::string subtitleTextToUtf8(std::string_view bytes);

// The cues of SRT, WebVTT or ASS/SSA text (UTF-8), in file order. Throws
// SubtitleError: UnknownFormat, NoCues, CueTooLong.
std::vector<Cue> parseSubtitles(std::string_view utf8);

// The text of an ASS dialogue: its line breaks (\N, \n) as lines, hard
// spaces (\h) as blanks, styling kept; it stops once past kMaxCueBytes.
std::string assText(std::string_view text);

// A subtitle file read, decoded and parsed. Throws SubtitleError.
std::vector<Cue> readSubtitleFile(const std::string& path);

// A subtitle track of a video file.
struct SubtitleTrackInfo {
    int index = 0;        // the stream's index in the file
    std::string language; // as tagged ("eng", "jpn"), empty when not
    std::string title;
    std::string codec; // "subrip", "ass", "mov_text", "webvtt", "hdmv_pgs_subtitle", ...
    bool text = false; // false for picture subtitles, which cannot be read
};

// The file's subtitle tracks in stream order (none: an empty list). Throws
// SubtitleError (MediaUnreadable).
std::vector<SubtitleTrackInfo> listSubtitleTracks(const std::string& path);

// The first text track tagged English (japanese = false) or Japanese
// (japanese = true); -1 for none. An untagged single text track counts as
// English.
int defaultSubtitleTrack(const std::vector<SubtitleTrackInfo>& tracks, bool japanese);

// The cues of a text subtitle track, on the file's time line (the time the
// audio read by AudioSource also starts at). Throws SubtitleError.
std::vector<Cue> readSubtitleTrack(const std::string& path, int index);

// A cue's spoken words: styling tags and ASS override blocks dropped, speaker
// labels ("JOHN:", "Mary:", a leading "- ", "田中：") dropped, non-speech
// ([Music], (laughs), （笑）, ♪ lyrics ♪) dropped, HTML entities decoded,
// lines joined with a blank (none between two Japanese characters) and
// blanks collapsed. Empty when nothing is said.
std::string cleanCueText(std::string_view text);

// Cues made into sentences (cleaned first; cues with nothing said drop out).
// Rules:
// - Cues are sorted by start (ties by end); a cue that overlaps the one
//   before it and says the same words is a repetition and drops out; other
//   overlapping cues are kept, their words in order of start.
// - Sentences end at ".", "!" or "?" followed by a blank or the end
//   (closing quotes and brackets may come between), not after an
//   abbreviation ("Mr.", "e.g.") or an initial ("J."), not at "...". A cue
//   boundary also ends a sentence after a pause of kSentencePause or more,
//   or when the sentence has kSentenceWords words: subtitles without
//   punctuation stay in sentence-sized pieces.
// - A sentence spans from the start of its first cue to the end of its last;
//   where a sentence starts or ends inside a cue, that cue's time is shared
//   in proportion to its letters.
constexpr double kSentencePause = 3.0;
constexpr size_t kSentenceWords = 50;
std::vector<TimedSentence> sentencesFromCues(std::vector<Cue> cues);

// Whether the written word (with its punctuation) ends a sentence.
bool endsSentence(std::string_view word);

} // namespace svk::align

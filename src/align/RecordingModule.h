// What the player and the aligner module (saruvok-align) share: the build
// behind the "make a lesson from a recording" dialog, the listing of a media
// file's tracks for its choices, and the module's one exported function,
// which hands out the table of the others. The module links the aligner and
// the audio libraries (pocketsphinx, libsndfile, FFmpeg, libsamplerate); the
// player opens it only when the dialog first needs it, so its start does not
// map them.
#pragma once
#include "align/AudioSource.h"
#include "align/RecordingLesson.h"
#include "align/SentenceAlign.h"
#include "align/Subtitles.h"

#include <cstddef>
#include <string>
#include <vector>

namespace svk {

// The work behind the dialog: the aligner's job, or a test's stand-in.
// run() blocks on the worker thread and never throws; control() is read and
// cancelled from the UI thread.
class RecordingBuild {
public:
    virtual ~RecordingBuild() = default;
    virtual void run() = 0;
    virtual svk::align::JobControl& control() = 0;
    virtual const svk::build::RecordingResult& result() const = 0;
};

// The tracks of a recording, for the dialog's choices. A file that cannot be
// read as media has no tracks and says why (audioFailure, error); a plain
// audio file has one audio track and no subtitles.
struct MediaTracks {
    std::vector<svk::align::AudioTrackInfo> audio;
    std::vector<svk::align::SubtitleTrackInfo> subtitles;
    int defaultAudio = -1;   // the track the build takes by itself
    int defaultEnglish = -1; // the subtitle tracks taken as English and Japanese; -1: none
    int defaultJapanese = -1;
    int audioFailure = -1; // svk::align::AudioFailure as int; -1 when the audio was listed
    std::string error;     // English, when the file could not be listed
};

} // namespace svk

// The module's functions. `size` is the table's size as the module was
// built, so a player never calls past the end of an older module's table.
extern "C" {
struct SvkAlignApi {
    std::size_t size;
    // A new build of the request, owned by the caller.
    svk::RecordingBuild* (*createBuild)(const svk::build::RecordingRequest* request);
    // The tracks of the file at `path` (local encoding) into `out`; never throws.
    void (*listTracks)(const char* path, svk::MediaTracks* out);
    // One sentence aligned again in a stretch of a lesson's recording (the
    // lesson editor); blocks, never throws, `control` may be cancelled.
    void (*alignSentence)(const svk::align::SentenceSpanRequest* request,
                          svk::align::JobControl* control, svk::align::SentenceSpanResult* out);
};
using SvkAlignApiFunction = const SvkAlignApi* (*)();
inline constexpr const char* kSvkAlignApiSymbol = "svk_align_api";
}

// What the player and the aligner module (saruvok-align) share: the build
// behind the "make a lesson from a recording" dialog and the module's one
// exported factory. The module links the aligner and the audio libraries
// (pocketsphinx, libsndfile and its codecs, libsamplerate); the player opens
// it only when a lesson is first made, so its start does not map them.
#pragma once
#include "align/RecordingLesson.h"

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

} // namespace svk

// The module's factory: a new build of the request, owned by the caller.
extern "C" {
using SvkCreateRecordingBuild = svk::RecordingBuild* (*)(const svk::build::RecordingRequest*);
inline constexpr const char* kSvkCreateRecordingBuildSymbol = "svk_create_recording_build";
}

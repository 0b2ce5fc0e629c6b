// The aligner module saruvok-align: the lesson-from-a-recording job behind
// the player's dialog and the listing of a file's tracks (see
// RecordingModule.h).
#include "align/RecordingModule.h"

namespace {

// Wraps the aligner's job behind the player's RecordingBuild interface, handing each of run(),
// control() and result() straight to the job, so the player never sees the job type.
class AlignerBuild : public svk::RecordingBuild {
public:
    explicit AlignerBuild(svk::build::RecordingRequest r) : job_(std::move(r)) {}
    void run() override { job_.run(); }
    svk::align::JobControl& control() override { return job_.control(); }
    const svk::build::RecordingResult& result() const override { return job_.result(); }

private:
    svk::build::RecordingLessonJob job_;
};

// Copies the request into a new build on the heap. The caller owns the returned build, and the
// request pointer must not be null.
svk::RecordingBuild* createBuild(const svk::build::RecordingRequest* request) {
    return new AlignerBuild(*request);
}

void listTracks(const char* path, svk::MediaTracks* out) {
    using namespace svk::align;
    *out = {};
    try {
        out->audio = listAudioTracks(path);
        out->defaultAudio = defaultAudioTrack(out->audio);
    } catch (const AudioError& e) {
        out->audioFailure = static_cast<int>(e.code());
        out->error = e.what();
        // A file with no audio stream still has its subtitle tracks listed. Any other audio
        // failure ends here, with the subtitle list empty.
        if (e.code() != AudioFailure::NoAudio) return; // not media at all
    } catch (const std::exception& e) {
        // Any error other than an AudioError is reported as Internal, with no subtitle listing.
        out->audioFailure = static_cast<int>(AudioFailure::Internal);
        out->error = e.what();
        return;
    }
    try {
        out->subtitles = listSubtitleTracks(path);
        out->defaultEnglish = defaultSubtitleTrack(out->subtitles, false);
        out->defaultJapanese = defaultSubtitleTrack(out->subtitles, true);
    } catch (const std::exception&) {
        // The audio was listed; subtitles the file cannot give are simply none.
        out->subtitles.clear();
    }
}

void alignSentence(const svk::align::SentenceSpanRequest* request, svk::align::JobControl* control,
                   svk::align::SentenceSpanResult* out) {
    svk::align::alignSentenceSpan(*request, *control, *out);
}

// The table's own size comes first, so a player can tell which entries an older module has.
const SvkAlignApi kApi = {sizeof(SvkAlignApi), createBuild, listTracks, alignSentence};

} // namespace

// Exported with default visibility and C linkage, so the player can look it up by the name in
// kSvkAlignApiSymbol.
extern "C" __attribute__((visibility("default"))) const SvkAlignApi* svk_align_api() {
    return &kApi;
}

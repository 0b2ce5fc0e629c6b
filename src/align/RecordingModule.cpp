// The aligner module saruvok-align: the lesson-from-a-recording job behind
// the player's dialog (see RecordingModule.h).
#include "align/RecordingModule.h"

namespace {

class AlignerBuild : public svk::RecordingBuild {
public:
    explicit AlignerBuild(svk::build::RecordingRequest r) : job_(std::move(r)) {}
    void run() override { job_.run(); }
    svk::align::JobControl& control() override { return job_.control(); }
    const svk::build::RecordingResult& result() const override { return job_.result(); }

private:
    svk::build::RecordingLessonJob job_;
};

} // namespace

extern "C" __attribute__((visibility("default"))) svk::RecordingBuild*
svk_create_recording_build(const svk::build::RecordingRequest* request) {
    return new AlignerBuild(*request);
}

// The command-line side of lessons from recordings: runs the job on a
// worker thread, shows a progress line on a terminal and prints the result.
#pragma once
#include "align/RecordingLesson.h"

namespace svk::build {

// Returns the process exit code (0 written, 1 failed or refused).
int runRecordingBuild(RecordingRequest request);

} // namespace svk::build

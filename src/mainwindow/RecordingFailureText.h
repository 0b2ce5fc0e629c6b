// The Japanese a learner reads after a lesson was made from a recording, or
// could not be: one sentence for every failure code of the job and every
// finer code of its readers, the sentences left out and the speech no text
// covers with their times, then the job's English error as detail. No text
// here names a command-line option: the learner is in a window.
#pragma once
#include "align/RecordingLesson.h"

#include <QString>

#include <string>

namespace svk {

// "1:02.5": minutes, seconds and tenths.
QString clockText(double seconds);

// The failure's own sentence, from its code alone. `japaneseFromSubtitles`:
// the Japanese came from a subtitle file or track, so a JapaneseUnreadable
// detail code is a SubtitleFailure (else a JapaneseFailure).
QString failureSentence(svk::build::RecordingFailure failure, int detailCode = -1, double snrDb = 0,
                        bool japaneseFromSubtitles = false);

// What the learner reads when a build failed: the Japanese explanation (the
// sentences that do not match with their numbers and times), then the job's
// English error as detail.
QString recordingFailureText(const svk::build::RecordingResult& result,
                             bool japaneseFromSubtitles = false);

// What a build that succeeded has to tell: the sentences it left out and
// the speech no text covers, with their times; empty when there is nothing.
QString recordingReportText(const svk::build::RecordingResult& result);

// The English detail without the command line's advice ("(use --skip-unaligned
// to leave them out)"): a window has its own controls for that.
std::string withoutCommandLineAdvice(const std::string& english);

} // namespace svk

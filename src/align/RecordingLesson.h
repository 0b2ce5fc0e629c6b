// Lessons from real recordings: a recording plus its transcript (a lesson
// script with "recording: FILE", or plain text) become a lesson file whose
// every word is cut at its time in the recording, found by forced alignment.
//
// The job runs on a worker thread (run() blocks); any other thread may read
// control().progress() and call control().cancel(). After run(),
// result() holds either the paths written or the reasons nothing was
// written: a cancelled or failed job leaves no file behind.
#pragma once
#include "align/AlignJob.h"
#include "align/Aligner.h"

#include <string>
#include <vector>

namespace svk::build {

struct RecordingRequest {
    // Either a lesson script (UTF-8) naming its recording...
    std::string scriptText;
    std::string scriptPath; // the recording is relative to its folder; also never overwritten
    // ...or the quick form: a recording and a plain transcript file.
    std::string recordingPath;
    std::string transcriptPath;
    std::string title; // quick form; empty: the recording's file name

    std::string outputPath; // LESSON.svk; the explanation file LESSON.txt goes beside it
    int rate = 0;           // 22050 or 44100 (0: whichever is closer to the source)
    bool skipUnaligned = false; // leave sentences that do not match out instead of stopping
    std::string writeScriptPath; // quick form: also save the script it made here
    svk::align::AlignOptions align;
};

// A sentence whose audio does not match its text.
struct UnalignedSentence {
    int number = 0;   // from 1
    std::string text; // as written
    double start = 0, end = 0; // where the aligner put it, seconds
    std::string why;
    bool found = true; // false: its words were not found in the recording at all
};

// Why a build wrote nothing, for a caller that words it for the learner
// (the English sentence in RecordingResult::error says it with the detail).
enum class RecordingFailure {
    None,
    Cancelled,
    AudioUnreadable,      // not audio, no sound, an unusable rate, too short to hold a word
    TranscriptUnreadable, // the transcript or script file cannot be read
    TranscriptEmpty,      // no sentence in it
    NotEnglish,           // other letters, or words that are not English
    ScriptInvalid,        // a lesson script with a mistake (line named in the error)
    RecordingTooShort,    // far shorter than its text takes to say
    RecordingTooLong,     // far longer
    NoPronunciation,      // a word nothing can pronounce
    SentencesDoNotMatch,  // see RecordingResult::unaligned
    OutputIsInput,        // an output would overwrite an input, or no output given
    CannotWrite,          // the lesson or its explanation file cannot be written
    Other,
};

struct RecordingResult {
    bool ok = false;
    bool cancelled = false;
    RecordingFailure failure = RecordingFailure::None;
    std::string error; // one English sentence when !ok
    std::vector<UnalignedSentence> unaligned; // reported (and left out with skipUnaligned)
    std::vector<std::string> notes;           // what the build left out or guessed
    std::string lessonPath, explanationPath;  // written files when ok
    int sentences = 0, words = 0, clusters = 0;
    // Start and end of every word of the lesson, sentence by sentence (seconds).
    std::vector<std::vector<std::pair<double, double>>> wordTimes;
    // How far each sentence of the script scored below a free phone loop
    // (nats per frame; a sentence above the aligner's limit does not match).
    std::vector<double> scoreGaps;
    double seconds = 0; // length of the recording
};

class RecordingLessonJob {
public:
    explicit RecordingLessonJob(RecordingRequest request);
    // Does the whole job; never throws.
    void run();
    svk::align::JobControl& control() { return control_; }
    const RecordingResult& result() const { return result_; }
    // The lesson script the quick form made (after run()).
    const std::string& script() const { return script_; }

private:
    void build();
    RecordingRequest req_;
    svk::align::JobControl control_;
    RecordingResult result_;
    std::string script_;
};

// The report of the sentences that do not match, one line each:
// "sentence 3 (0:12.40-0:15.10) "text": why".
std::string unalignedReport(const std::vector<UnalignedSentence>& list);

} // namespace svk::build

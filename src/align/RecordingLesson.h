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
    // The quick form's transcript may instead be subtitles: a subtitle file
    // (SRT, WebVTT, ASS/SSA), or, with subtitlePath empty and subtitleTrack
    // >= 0, that text subtitle track of the recording itself (subtitlePath
    // naming the recording: its track subtitleTrack, or with -1 the one
    // tagged English). Their cue times anchor the alignment.
    std::string subtitlePath;
    int subtitleTrack = -1;
    // The Japanese meaning, matched to the English sentences: a Japanese
    // subtitle file (by time overlap), or a plain text with one line per
    // English sentence; or, with japanesePath empty and japaneseTrack >= 0,
    // that subtitle track of the recording (japanesePath naming the
    // recording: its track japaneseTrack, or with -1 the one tagged
    // Japanese). None: the Japanese text is empty. japaneseFromSubtitles()
    // (align/RecordingInputs.h) says which kind a failure's detailCode is.
    std::string japanesePath;
    int japaneseTrack = -1;
    // The recording's audio stream (its index in the file); -1: the English
    // one where tracks are labelled, else the first.
    int audioTrack = -1;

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
    std::vector<std::string> wrongWords; // as written: the words the audio does not match there
};

// Why a build wrote nothing, for a caller that words it for the learner
// (the English sentence in RecordingResult::error says it with the detail).
enum class RecordingFailure {
    None,
    Cancelled,
    AudioUnreadable,      // not audio, no sound, an unusable rate, too short to hold a word
    TranscriptUnreadable, // the transcript or script file cannot be read
    TranscriptEmpty,      // no sentence in it
    SubtitlesUnreadable,  // the subtitle file or track (detail: RecordingResult::subtitleFailure)
    JapaneseUnreadable,   // the Japanese subtitles or transcript cannot be read or matched
    TooNoisy,             // the recording's noise hides the speech (RecordingResult::snrDb)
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
    // The failure's finer code where the reader gave one (AudioFailure,
    // SubtitleFailure or JapaneseFailure as int; -1 for none), so the
    // player can say it in Japanese.
    int detailCode = -1;
    double snrDb = 0; // measured speech-to-noise level, for TooNoisy
    // Speech longer than 1 s that no text covers: start and end, seconds.
    std::vector<std::pair<double, double>> uncoveredSpeech;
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

// A time on the recording as the messages give it: "1:02.40".
std::string recordingTime(double seconds);

// The report of the sentences that do not match, one line each:
// "sentence 3 (0:12.40-0:15.10) "text": why".
std::string unalignedReport(const std::vector<UnalignedSentence>& list);

} // namespace svk::build

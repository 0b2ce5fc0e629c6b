// svk-build: turns a lesson script (UTF-8) into a lesson file and its
// explanation file, speaking the English with the speech synthesizer.
#include "CommandLine.h"
#include "Interrupt.h"
#include "builder/LessonBuilder.h"
#include "builder/OutputPaths.h"
#include "model/FileAccess.h"
#include "writer/LessonWriter.h"
#ifdef SVK_WITH_ALIGN
#include "RecordingMain.h"
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <vector>

namespace {

// Printed whole after every command-line mistake and for --help.
const char* kUsage =
    "usage: svk-build SCRIPT -o LESSON.svk [--rate HZ] [--skip-unaligned]\n"
    "       svk-build --recording MEDIA --transcript TEXT -o LESSON.svk [options]\n"
    "       svk-build --recording MEDIA --subtitles SUBS -o LESSON.svk [options]\n"
    "  writes LESSON.svk and its explanation file LESSON.txt; a script with\n"
    "  \"recording: FILE\" (or the other forms) cuts the words from that recording\n"
    "options:\n"
    "  --transcript TEXT     the recording's English text, plain\n"
    "  --subtitles SUBS      its English subtitles (SRT, WebVTT, ASS/SSA); MEDIA\n"
    "                        itself: its English subtitle track\n"
    "  --subtitle-track N    that subtitle track of MEDIA (stream index)\n"
    "  --japanese JP         the Japanese meaning: subtitles (matched by time) or\n"
    "                        a plain text of one line per English sentence; MEDIA\n"
    "                        itself: its Japanese subtitle track\n"
    "  --japanese-track N    that subtitle track of MEDIA as the Japanese\n"
    "  --audio-track N       that audio track of MEDIA (default: the English one,\n"
    "                        else the first)\n"
    "  --title T             the lesson's title (default: the recording's name)\n"
    "  --rate HZ             22050 or 44100 for a recording (default: the closer)\n"
    "  --skip-unaligned      leave out sentences that do not match the recording\n"
    "  --write-script FILE   also save the lesson script made from the text\n";

} // namespace

// Reads the command line and checks every input and output path before touching any file. It then
// builds either from a recording, through runRecordingBuild, or from a spoken script right here.
int main(int argc, char** argv) {
    // Ctrl-C and SIGTERM stop the build at any point and take its temporary
    // files with them.
    svk::tool::watchInterrupts();
    std::string scriptPath, outPath;
    std::string recordingPath, transcriptPath, title, writeScript;
    std::string subtitlePath, japanesePath;
    int subtitleTrack = -1, japaneseTrack = -1, audioTrack = -1;
    bool skipUnaligned = false, rateGiven = false, help = false;
    // 22050 is the script build's rate unless --rate is given; a recording build is passed 0
    // instead when rateGiven is false.
    int rate = 22050;
    // The option ids handed to the handler; only output and help also have one-letter forms.
    enum {
        Output,
        Recording,
        Transcript,
        Subtitles,
        SubtitleTrack,
        Japanese,
        JapaneseTrack,
        AudioTrack,
        Title,
        WriteScript,
        SkipUnaligned,
        Rate,
        Help
    };
    const svk::tool::Option options[] = {{"output", 'o', true, Output},
                                         {"recording", 0, true, Recording},
                                         {"transcript", 0, true, Transcript},
                                         {"subtitles", 0, true, Subtitles},
                                         {"subtitle-track", 0, true, SubtitleTrack},
                                         {"japanese", 0, true, Japanese},
                                         {"japanese-track", 0, true, JapaneseTrack},
                                         {"audio-track", 0, true, AudioTrack},
                                         {"title", 0, true, Title},
                                         {"write-script", 0, true, WriteScript},
                                         {"skip-unaligned", 0, false, SkipUnaligned},
                                         {"rate", 0, true, Rate},
                                         {"help", 'h', false, Help}};
    std::vector<std::string> operands;
    // Values are stored as they come, and only the numeric ones are parsed here. A returned
    // refusal text becomes the "bad value" mistake, and the default maxOperands allows at most one
    // operand.
    const bool read = svk::tool::readCommandLine(
        "svk-build", kUsage, argc, argv, options,
        [&](int id, const char* value) -> std::string {
            switch (id) {
            case Output:
                outPath = value;
                break;
            case Recording:
                recordingPath = value;
                break;
            case Transcript:
                transcriptPath = value;
                break;
            case Subtitles:
                subtitlePath = value;
                break;
            case Japanese:
                japanesePath = value;
                break;
            case SubtitleTrack:
            case JapaneseTrack:
            case AudioTrack: {
                long long n = 0;
                // Each of the three track options takes 0 to 9999, and the conditional picks which
                // variable receives the value.
                if (!svk::tool::parseInt(value, 0, 9999, n))
                    return "not a stream number from 0 to 9999";
                (id == SubtitleTrack   ? subtitleTrack
                 : id == JapaneseTrack ? japaneseTrack
                                       : audioTrack) = static_cast<int>(n);
                break;
            }
            case Title:
                title = value;
                break;
            case WriteScript:
                writeScript = value;
                break;
            case SkipUnaligned:
                skipUnaligned = true;
                break;
            case Rate: {
                long long hz = 0;
                // Set before the value is parsed; a refused value ends the run with exit 2 either
                // way.
                rateGiven = true;
                if (!svk::tool::parseInt(value, 8000, 96000, hz))
                    return "not a whole number from 8000 to 96000";
                rate = static_cast<int>(hz);
                break;
            }
            // Help is the only id left to reach the default case.
            default:
                help = true;
            }
            return {};
        },
        operands);
    // Exit 2 for any command-line mistake, the same code usageMistake gives.
    if (!read) return 2;
    if (help) {
        std::cout << kUsage;
        return 0;
    }
    if (!operands.empty()) scriptPath = operands[0];
    // Subtitles count as given either by a file or by a track number alone.
    const bool subtitles = !subtitlePath.empty() || subtitleTrack >= 0;
    // Any recording-form option makes this the quick form, which takes no script operand.
    const bool quick = !recordingPath.empty() || !transcriptPath.empty() || subtitles;
    if (quick && !scriptPath.empty()) return svk::tool::usageMistake(kUsage);
    // The quick form takes one English text: a transcript or subtitles.
    if (!transcriptPath.empty() && subtitles) {
        std::cerr << "svk-build: give the English as --transcript or as subtitles, not both\n";
        return 2;
    }
    // The quick form needs a recording and an English text, the script form needs a script, and
    // both need -o.
    if ((quick && (recordingPath.empty() || (transcriptPath.empty() && !subtitles))) ||
        (!quick && scriptPath.empty()) || outPath.empty())
        return svk::tool::usageMistake(kUsage);

    // Before anything is read or written: no output may be an input or
    // another output, and each can be written where it is to go.
    const std::string txtPath = svk::build::explanationPathFor(outPath);
    // Inputs and outputs are gathered so that checkOutputs can refuse an output that is also an
    // input or another output.
    std::vector<std::string> inputs = quick
                                          ? std::vector<std::string>{recordingPath, transcriptPath}
                                          : std::vector<std::string>{scriptPath};
    for (const std::string& in : {subtitlePath, japanesePath})
        if (!in.empty()) inputs.push_back(in);
    std::vector<std::string> outputs = {outPath, txtPath};
    if (!writeScript.empty()) outputs.push_back(writeScript);
    if (const std::string clash = svk::build::checkOutputs(inputs, outputs); !clash.empty()) {
        std::cerr << "svk-build: " << clash << "\n";
        return 2;
    }
    // Exit 1 rather than 2: the command line was right but a place to write cannot be used, and
    // nothing has been written yet.
    for (const std::string& out : outputs)
        if (const std::string wrong = svk::checkOutputPlace(out); !wrong.empty()) {
            std::cerr << "svk-build: " << wrong << "; nothing was written\n";
            return 1;
        }
    std::string script;
    if (!quick) {
        try {
            // A FIFO or a device is refused without waiting on it.
            script = svk::readRegularFile(scriptPath, svk::build::kMaxScriptBytes);
        } catch (const std::exception& e) {
            std::cerr << "svk-build: " << e.what() << "\n";
            return 1;
        }
    }
#ifdef SVK_WITH_ALIGN
    bool fromRecording = quick;
    if (!quick) {
        try {
            // A script with a recording line is also built from that recording, so the script is
            // parsed here only to decide which way to go. A ScriptError is printed after the
            // script's path.
            fromRecording = !svk::build::parseLessonScript(script).recording.utf8.empty();
        } catch (const svk::build::ScriptError& e) {
            std::cerr << scriptPath << ":" << e.what() << "\n";
            return 1;
        }
    }
    // The Japanese and audio-track options apply only to a build from a recording.
    if (!fromRecording && (!japanesePath.empty() || japaneseTrack >= 0 || audioTrack >= 0)) {
        std::cerr << "svk-build: --japanese, --japanese-track and --audio-track are for a lesson "
                     "from a recording; a spoken script gives its Japanese in jp: lines\n";
        return 2;
    }
    if (fromRecording) {
        // Only these two rates are accepted for a recording, and only when --rate was given.
        if (rateGiven && rate != 22050 && rate != 44100) {
            std::cerr << "svk-build: a lesson from a recording is made at --rate 22050 or 44100\n";
            return 2;
        }
        svk::build::RecordingRequest req;
        if (!quick) {
            req.scriptText = script;
            req.scriptPath = scriptPath;
        }
        req.recordingPath = recordingPath;
        req.transcriptPath = transcriptPath;
        req.subtitlePath = subtitlePath;
        req.subtitleTrack = subtitleTrack;
        req.japanesePath = japanesePath;
        req.japaneseTrack = japaneseTrack;
        req.audioTrack = audioTrack;
        req.title = title;
        req.outputPath = outPath;
        // 0 lets the job choose the rate.
        req.rate = rateGiven ? rate : 0;
        req.skipUnaligned = skipUnaligned;
        req.writeScriptPath = writeScript;
        return svk::build::runRecordingBuild(std::move(req));
    }
#else
    // Without the alignment libraries, the quick form is refused. A script is passed on unchanged
    // to buildLessonFromScript below.
    if (quick) {
        std::cerr << "svk-build: this build cannot make lessons from recordings (it was built "
                     "without libsndfile, libsamplerate, FFmpeg and pocketsphinx)\n";
        return 1;
    }
#endif
    (void)skipUnaligned;
    try {
        // Builds the model, the recording, the announcements and the explanation text from the
        // script at rate.
        svk::build::BuiltLesson lesson = svk::build::buildLessonFromScript(script, rate);
        // content holds pointers to lesson.model and to ann. Both live until the end of this try
        // block, past writeLessonFile.
        svk::AnnouncementAudio ann;
        ann.format = lesson.format;
        ann.samples = lesson.announcements;
        ann.spans = lesson.model.Anc;
        svk::LessonFileContent content;
        content.model = &lesson.model;
        content.format = lesson.format;
        content.samples = lesson.recording;
        content.withLessons = true;
        content.announcement = &ann;
        // The lesson file is written first, then the explanation.
        svk::writeLessonFile(outPath, content);

        const std::filesystem::path txt = txtPath;
        // The callback writes the explanation to the descriptor and returns an empty string on
        // success, or errno's text on failure.
        svk::replaceFileAtomically(txtPath, [&](int fd) {
            return svk::writeAll(fd, lesson.explanation.data(), lesson.explanation.size())
                       ? std::string()
                       : std::string(std::strerror(errno));
        });
        std::cout << "svk-build: wrote " << outPath << " (" << lesson.model.ESnCt()
                  << " sentences, " << lesson.model.EWdCt() << " words, " << lesson.model.AncCt
                  << " announcements, " << lesson.model.LsnClstCt << " clusters, "
                  << lesson.model.LsnClst.size() << " lessons) and " << txt.string() << "\n";
    } catch (const svk::build::ScriptError& e) {
        std::cerr << scriptPath << ":" << e.what() << "\n";
        return 1;
    } catch (const std::exception& e) {
        std::cerr << "svk-build: " << e.what() << "\n";
        return 1;
    }
    return 0;
}

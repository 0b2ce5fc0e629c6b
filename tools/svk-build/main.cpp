// svk-build: turns a lesson script (UTF-8) into a lesson file and its
// explanation file, speaking the English with the speech synthesizer.
#include "LessonBuilder.h"
#include "OutputPaths.h"
#include "model/FileAccess.h"
#include "writer/LessonWriter.h"
#ifdef SVK_WITH_ALIGN
#include "RecordingMain.h"
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>
#include <fstream>
#include <iostream>
#include <sstream>

namespace {

int usage() {
    std::cerr << "usage: svk-build SCRIPT -o LESSON.svk [--rate HZ] [--skip-unaligned]\n"
                 "       svk-build --recording AUDIO --transcript TEXT -o LESSON.svk [--title T]\n"
                 "                 [--rate HZ] [--skip-unaligned] [--write-script FILE]\n"
                 "  writes LESSON.svk and its explanation file LESSON.txt; a script with\n"
                 "  \"recording: FILE\" (or the second form) cuts the words from that recording\n";
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::string scriptPath, outPath;
    std::string recordingPath, transcriptPath, title, writeScript;
    bool skipUnaligned = false, rateGiven = false;
    int rate = 22050;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if ((a == "-o" || a == "--output") && i + 1 < argc) {
            outPath = argv[++i];
        } else if (a == "--recording" && i + 1 < argc) {
            recordingPath = argv[++i];
        } else if (a == "--transcript" && i + 1 < argc) {
            transcriptPath = argv[++i];
        } else if (a == "--title" && i + 1 < argc) {
            title = argv[++i];
        } else if (a == "--write-script" && i + 1 < argc) {
            writeScript = argv[++i];
        } else if (a == "--skip-unaligned") {
            skipUnaligned = true;
        } else if (a == "--rate" && i + 1 < argc) {
            const std::string v = argv[++i];
            size_t used = 0;
            try {
                rate = std::stoi(v, &used);
            } catch (const std::exception&) {
                used = 0;
            }
            rateGiven = true;
            if (used == 0 || used != v.size() || rate < 8000 || rate > 96000) {
                std::cerr << "svk-build: --rate must be 8000 to 96000\n";
                return 2;
            }
        } else if (a == "-h" || a == "--help") {
            usage();
            return 0;
        } else if (!a.empty() && a[0] != '-' && scriptPath.empty()) {
            scriptPath = a;
        } else {
            return usage();
        }
    }
    const bool quick = !recordingPath.empty() || !transcriptPath.empty();
    if (quick && !scriptPath.empty()) return usage();
    if ((quick && (recordingPath.empty() || transcriptPath.empty())) ||
        (!quick && scriptPath.empty()) || outPath.empty())
        return usage();

    // Before anything is read or written: no output may be an input.
    const std::string txtPath = svk::build::explanationPathFor(outPath);
    const std::vector<std::string> inputs =
        quick ? std::vector<std::string>{recordingPath, transcriptPath}
              : std::vector<std::string>{scriptPath};
    if (const std::string clash = svk::build::checkOutputs(inputs, {outPath, txtPath});
        !clash.empty()) {
        std::cerr << "svk-build: " << clash << "\n";
        return 2;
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
            fromRecording = !svk::build::parseLessonScript(script).recording.utf8.empty();
        } catch (const svk::build::ScriptError& e) {
            std::cerr << scriptPath << ":" << e.what() << "\n";
            return 1;
        }
    }
    if (fromRecording) {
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
        req.title = title;
        req.outputPath = outPath;
        req.rate = rateGiven ? rate : 0;
        req.skipUnaligned = skipUnaligned;
        req.writeScriptPath = writeScript;
        return svk::build::runRecordingBuild(std::move(req));
    }
#else
    if (quick) {
        std::cerr << "svk-build: this build cannot make lessons from recordings (it was built "
                     "without libsndfile, libsamplerate and pocketsphinx)\n";
        return 1;
    }
#endif
    (void)skipUnaligned;
    try {
        svk::build::BuiltLesson lesson = svk::build::buildLessonFromScript(script, rate);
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
        svk::writeLessonFile(outPath, content);

        const std::filesystem::path txt = txtPath;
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

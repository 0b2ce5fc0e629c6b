// svk-build: turns a lesson script (UTF-8) into a lesson file and its
// explanation file, speaking the English with the speech synthesizer.
#include "LessonBuilder.h"
#include "OutputPaths.h"
#include "model/FileAccess.h"
#include "writer/LessonWriter.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

namespace {

int usage() {
    std::cerr << "usage: svk-build SCRIPT -o LESSON.svk [--rate HZ]\n"
                 "  writes LESSON.svk and its explanation file LESSON.txt\n";
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::string scriptPath, outPath;
    int rate = 22050;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if ((a == "-o" || a == "--output") && i + 1 < argc) {
            outPath = argv[++i];
        } else if (a == "--rate" && i + 1 < argc) {
            const std::string v = argv[++i];
            size_t used = 0;
            try {
                rate = std::stoi(v, &used);
            } catch (const std::exception&) {
                used = 0;
            }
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
    if (scriptPath.empty() || outPath.empty()) return usage();

    // Before anything is read or written: no output may be an input.
    const std::string txtPath = svk::build::explanationPathFor(outPath);
    if (const std::string clash = svk::build::checkOutputs({scriptPath}, {outPath, txtPath});
        !clash.empty()) {
        std::cerr << "svk-build: " << clash << "\n";
        return 2;
    }
    std::string script;
    try {
        // A FIFO or a device is refused without waiting on it.
        script = svk::readRegularFile(scriptPath, svk::build::kMaxScriptBytes);
    } catch (const std::exception& e) {
        std::cerr << "svk-build: " << e.what() << "\n";
        return 1;
    }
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
        std::cout << "svk-build: wrote " << outPath << " (" << lesson.model.ESnCt << " sentences, "
                  << lesson.model.EWdCt << " words, " << lesson.model.AncCt << " announcements, "
                  << lesson.model.LsnClstCt << " clusters, " << lesson.model.LsnClst.size()
                  << " lessons) and " << txt.string() << "\n";
    } catch (const svk::build::ScriptError& e) {
        std::cerr << scriptPath << ":" << e.what() << "\n";
        return 1;
    } catch (const std::exception& e) {
        std::cerr << "svk-build: " << e.what() << "\n";
        return 1;
    }
    return 0;
}

// The lesson editor on a 60-minute 44.1 kHz stereo lesson of 10 000 words:
//  editor_open_60min_ms    from openFile to the first paint of the shown
//                          window with its element rows and texts, ready for
//                          clicks, keys and edits (the waveform is still being
//                          read then: it arrives without blocking anything),
//                          best of 3, warm cache;
//  editor_open_60min_waveform_ms  the same open until the waveform is drawn:
//                          the recording, its pyramid and the file's hash
//                          all in (best of 3);
//  editor_repaint_ms       one paint of the editor's view, the worst of the
//                          whole recording, a minute, a second and 10 ms
//                          across the view (best of 15 each, every paint
//                          scrolled a little from the one before, so no
//                          paint merely repeats the last); also printed: the
//                          strip a moving playback cursor repaints;
//  editor_boundary_play_ms from a drag's release on a word boundary to the
//                          play request of the second around it reaching
//                          the player (median of 20).
// Beside the wall-clock figures it prints the processor time of the open and
// the paints: on a machine shared with busy programs the wall clock also
// counts the time the others had the processor.
#include "editor/EditDocument.h"
#include "editor/EditSource.h"
#include "editorwindow/EditorWindow.h"
#include "editorwindow/WaveformView.h"
#include "model/SampleBuffer.h"
#include "writer/LessonWriter.h"

#include <QApplication>
#include <QImage>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// The calling thread's processor time: on a shared machine the wall clock
// also counts the time other programs had the processor.
double cpuMs(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}
double threadCpuMs() {
    return cpuMs(CLOCK_THREAD_CPUTIME_ID);
}
double processCpuMs() {
    return cpuMs(CLOCK_PROCESS_CPUTIME_ID);
}

// 10 000 words in collocations of 2, phrases of 2, clauses of 2, sentences
// of 2, 10 sentences a paragraph, 5 paragraphs a chapter.
TDorBase makeModel(double seconds) {
    TDorBase m;
    m.DorTitle = "Editor benchmark";
    const int words = 10000;
    const double step = seconds / words;
    m.EWd().resize(words);
    for (int i = 0; i < words; ++i) {
        m.EWd()[i].St = i * step;
        m.EWd()[i].Ed = (i + 1) * step;
        m.EWd()[i].Eng = "word" + std::to_string(i);
    }
    auto group = [](int children, int per, ElementRows& table, int32_t childLevel) {
        table.resize(size_t((children + per - 1) / per));
        for (size_t p = 0; p < table.size(); ++p) {
            table[p].lo[childLevel] = int32_t(p * per);
            table[p].hi[childLevel] = int32_t(std::min<size_t>((p + 1) * per, children) - 1);
            table[p].Eng = "text " + std::to_string(p);
        }
        return int(table.size());
    };
    int n = group(words, 2, m.ECo(), kTypeWord);
    n = group(n, 2, m.EPh(), kTypeCollocation);
    n = group(n, 2, m.ECl(), kTypePhrase);
    n = group(n, 2, m.ESn(), kTypeClause);
    n = group(n, 10, m.EPr(), kTypeSentence);
    group(n, 5, m.ECh(), kTypeParagraph);
    return m;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const double seconds = 3600.0;
    const tWAVEFORMATEX fmt = svk::pcm16Format(44100, 2);
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("svk-bench-editor-" + std::to_string(::getpid()) + ".svk"))
                                 .string();
    // The hour-long file goes however the run ends.
    struct Remove {
        const std::string& path;
        ~Remove() { std::filesystem::remove(path); }
    } cleanup{path};
    {
        const TDorBase model = makeModel(seconds);
        svk::SampleBuffer samples(static_cast<size_t>(seconds) * fmt.nAvgBytesPerSec);
        auto* s = reinterpret_cast<int16_t*>(samples.data());
        for (size_t i = 0; i < samples.size() / 2; ++i)
            s[i] = int16_t((i * 7919) % 20000 - 10000);
        svk::LessonFileContent c;
        c.model = &model;
        c.format = fmt;
        c.samples = {samples.data(), samples.size()};
        svk::writeLessonFile(path, c);
    }

    double open = 1e9, complete = 1e9, openCpu = 1e9;
    for (int i = 0; i < 3; ++i) {
        svk::editor::EditorWindow window{svk::editor::EditorPorts{}};
        window.show();
        QImage shot(window.size(), QImage::Format_ARGB32_Premultiplied);
        app.processEvents();
        const auto t = Clock::now();
        const double c = processCpuMs();
        window.openFile(QString::fromStdString(path));
        while (window.document().count(kTypeWord) == 0)
            app.processEvents(QEventLoop::WaitForMoreEvents);
        window.render(&shot);
        open = std::min(open, msSince(t));
        while (!window.recordingReady())
            app.processEvents(QEventLoop::WaitForMoreEvents);
        window.render(&shot);
        complete = std::min(complete, msSince(t));
        openCpu = std::min(openCpu, processCpuMs() - c);
        if (!window.view()->hasPeaks()) return 1;
    }
    std::printf("open: processor %.1f ms, all threads\n", openCpu);
    std::printf("FIGURE editor_open_60min_ms: %.1f\n", open);
    std::printf("FIGURE editor_open_60min_waveform_ms: %.1f\n", complete);

    const svk::editor::EditSource source = svk::editor::loadEditSource(path);
    const svk::editor::OpenedLesson* lesson = source.lesson.get();
    const svk::editor::PeakPyramid* peaks = source.peaks.get();
    svk::editor::EditDocument doc(lesson->model, lesson->seconds);
    svk::editor::WaveformView view;
    view.resize(1200, 420);
    view.setDocument(&doc, peaks, fmt.nSamplesPerSec);
    view.select(kTypeSentence, 40, {81, true});
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    double worst = 0;
    for (double span : {seconds, 60.0, 1.0, 0.01}) {
        double best = 1e9, bestCpu = 1e9;
        for (int i = 0; i < 15; ++i) {
            view.setVisible(1234.5 + i * span / 100, span);
            const auto t = Clock::now();
            const double c = threadCpuMs();
            view.render(&image);
            best = std::min(best, msSince(t));
            bestCpu = std::min(bestCpu, threadCpuMs() - c);
        }
        std::printf("repaint over %.3f s: %.2f ms (processor %.2f ms)\n", span, best, bestCpu);
        worst = std::max(worst, best);
    }
    {
        // The cursor moving across a minute, as the play timer moves it.
        view.setVisible(1200.0, 60.0);
        view.render(&image);
        double best = 1e9, bestCpu = 1e9;
        for (int i = 0; i < 15; ++i) {
            const double from = 1210.0 + i * 0.03;
            view.setCursor(from);
            const QRect strip = view.cursorStrip(from + 0.03) | view.cursorStrip(from);
            view.setCursor(from + 0.03);
            const auto t = Clock::now();
            const double c = threadCpuMs();
            view.render(&image, strip.topLeft(), QRegion(strip));
            best = std::min(best, msSince(t));
            bestCpu = std::min(bestCpu, threadCpuMs() - c);
        }
        std::printf("cursor strip repaint: %.2f ms (processor %.2f ms)\n", best, bestCpu);
    }
    std::printf("FIGURE editor_repaint_ms: %.2f\n", worst);

    // The window on the same file: a drop on a boundary, then the play request.
    Clock::time_point requested;
    bool played = false;
    svk::editor::EditorPorts ports;
    ports.play = [&](const char*, uint32_t) {
        requested = Clock::now();
        played = true;
    };
    svk::editor::EditorWindow window(std::move(ports));
    window.openFile(QString::fromStdString(path));
    while (!window.recordingReady())
        app.processEvents(QEventLoop::WaitForMoreEvents);
    std::vector<double> times;
    for (int i = 0; i < 20; ++i) {
        const int32_t word = 5000 + i;
        const Element& w = window.document().rows(kTypeWord)[size_t(word)];
        const double to = w.Ed + (i % 2 ? 0.01 : -0.01);
        window.view()->select(kTypeWord, word, {word, true});
        played = false;
        const auto t = Clock::now();
        window.view()->onBoundaryDropped({word, true}, to);
        if (!played) return 1;
        times.push_back(std::chrono::duration<double, std::milli>(requested - t).count());
    }
    std::sort(times.begin(), times.end());
    std::printf("FIGURE editor_boundary_play_ms: %.2f\n", times[times.size() / 2]);
    return 0;
}

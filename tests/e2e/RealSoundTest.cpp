// End to end with the real sound path: the player runs under a private X
// server against a private PulseAudio null sink, and OK is pressed through
// the first lesson of the demo until its judgement (Start, Answer, OK). The
// sink's monitor is captured, and what sounded must be every sound `svk-tool
// drill` lists for those presses - guide, question, answer and the next
// lesson's question - in order, sample for sample as `svk-tool render` mixes
// it, with nothing else sounding, and each followed by at least the silence
// the player appends to it. A screenshot is kept as an artefact, and the
// capture too when a sound is missing. Skipped where Xvfb, xdotool or
// PulseAudio cannot run.
#include "PulseRig.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSize>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>

#include <algorithm>
#include <cstdio>
#include <map>

#include <gtest/gtest.h>

namespace {

constexpr int kFrame = 4; // s16le stereo, as the rig records

// The samples of a WAVE file's "data" chunk, and its sample rate.
std::vector<char> waveData(const QByteArray& wav, unsigned* rate = nullptr) {
    int pos = 12;
    while (pos + 8 <= wav.size()) {
        const QByteArray id = wav.mid(pos, 4);
        const quint32 len = qFromLittleEndian<quint32>(wav.constData() + pos + 4);
        if (id == "fmt " && rate && pos + 16 <= wav.size())
            *rate = qFromLittleEndian<quint32>(wav.constData() + pos + 12);
        if (id == "data") {
            const qsizetype end = std::min<qsizetype>(wav.size(), pos + 8 + qsizetype(len));
            return std::vector<char>(wav.begin() + pos + 8, wav.begin() + end);
        }
        pos += 8 + int(len) + int(len & 1);
    }
    return {};
}

// One sound the drill hands to the player, as `svk-tool drill` lists it.
struct Sound {
    int press = 0; // the press (0-based) that led to it
    int flags = 0;
    long bytes = 0;
    QString part; // "type T no N overlap on|off P"
    QStringList renderArgs;
    // Filled from the render: the sounding span (first to last non-silent
    // frame) and the silence that must follow it before the next sound.
    std::vector<char> span;
    std::vector<char> sounding; // the span's non-silent frames
    long leadingSilence = 0;
    long silenceAfter = 0;
};

// The sounds of a drill listing; empty with a message on anything the test
// cannot turn into renders (a sound of several parts or repetitions).
std::vector<Sound> parseDrill(const QString& listing, std::string& error) {
    const QRegularExpression play(R"(^\s*play flags (\d+)\s+byProcFunc \d\s+bytes (\d+))");
    const QRegularExpression part(
        R"(^\s*part type (\d+)\s+no (\d+)\s+overlap (on|off) ([0-9.]+)\s+mute (\d)\s+repeats (\d+))");
    std::vector<Sound> sounds;
    std::vector<int> partsOf;
    int press = -1;
    for (const QString& line : listing.split('\n')) {
        if (line.startsWith("press ")) {
            ++press;
        } else if (const auto m = play.match(line); m.hasMatch()) {
            Sound s;
            s.press = press;
            s.flags = m.captured(1).toInt();
            s.bytes = m.captured(2).toLong();
            sounds.push_back(s);
            partsOf.push_back(0);
        } else if (const auto m = part.match(line); m.hasMatch() && !sounds.empty()) {
            Sound& s = sounds.back();
            ++partsOf.back();
            if (m.captured(5) != "0" || m.captured(6) != "1") {
                error = "a muted or repeated part: " + line.toStdString();
                return {};
            }
            s.part = line.trimmed();
            s.renderArgs = {"--type",      m.captured(1), "--no",
                            m.captured(2), "--overlap",   m.captured(4)};
            if (m.captured(3) == "off") s.renderArgs << "--plain";
        }
    }
    for (size_t i = 0; i < sounds.size(); ++i)
        if (partsOf[i] != 1) {
            error = "sound " + std::to_string(i) + " has " + std::to_string(partsOf[i]) +
                    " parts; each must be a single element";
            return {};
        }
    return sounds;
}

// The sounding frames of some PCM and where each one lies, in bytes.
struct Sounding {
    std::vector<char> frames;
    std::vector<long> at;
};

Sounding soundingFrames(const std::vector<char>& pcm) {
    Sounding out;
    for (long f = 0; f + kFrame <= long(pcm.size()); f += kFrame)
        if (std::any_of(pcm.begin() + f, pcm.begin() + f + kFrame, [](char c) { return c != 0; })) {
            out.frames.insert(out.frames.end(), pcm.begin() + f, pcm.begin() + f + kFrame);
            out.at.push_back(f);
        }
    return out;
}

struct Placement {
    long at = -1;  // first sounding byte in the capture
    long end = -1; // just past the last sounding frame
};

// Places the sounds in the capture one after the other: the sounding frames
// of the capture must be those of the sounds, in order, sample for sample,
// with nothing else sounding. Silence is not compared here: a device that
// runs dry on a loaded machine inserts some, and the gaps are checked apart.
// Stops at the first sound that is missing or different.
std::vector<Placement> placeSounds(const Sounding& capture, const std::vector<Sound>& sounds) {
    std::vector<Placement> out;
    size_t from = 0;
    for (const Sound& s : sounds) {
        const std::vector<char>& want = s.sounding;
        if (from + want.size() > capture.frames.size() ||
            !std::equal(want.begin(), want.end(), capture.frames.begin() + long(from)))
            break;
        out.push_back(
            {capture.at[from / kFrame], capture.at[(from + want.size()) / kFrame - 1] + kFrame});
        from += want.size();
    }
    return out;
}

std::vector<char> readAll(const std::string& path) {
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray b = f.readAll();
    return std::vector<char>(b.begin(), b.end());
}

// Fills a sound's span, sounding frames and silences from `svk-tool render`
// of its part; the render's sample rate goes to `rate`.
void renderInto(Sound& s, const QString& wav, unsigned& rate) {
    QProcess render;
    render.start(SVK_TOOL, QStringList{"render", SVK_DEMO_LESSON} + s.renderArgs +
                               QStringList{"-o", wav});
    ASSERT_TRUE(render.waitForFinished(60000));
    ASSERT_EQ(render.exitCode(), 0) << render.readAllStandardError().toStdString();
    QFile wf(wav);
    ASSERT_TRUE(wf.open(QIODevice::ReadOnly));
    const std::vector<char> pcm = waveData(wf.readAll(), &rate);
    const long first = svk::test::firstSoundFrame(pcm);
    const long last = svk::test::lastSoundFrame(pcm);
    ASSERT_GE(first, 0) << s.part.toStdString() << " renders silent";
    if (s.bytes == 0) s.bytes = long(pcm.size());
    // The player's buffer is the render followed by its gap.
    ASSERT_GE(s.bytes, long(pcm.size())) << s.part.toStdString();
    s.span.assign(pcm.begin() + first * kFrame, pcm.begin() + (last + 1) * kFrame);
    s.sounding = soundingFrames(s.span).frames;
    s.leadingSilence = first * kFrame;
    s.silenceAfter = long(pcm.size()) - (last + 1) * kFrame + (s.bytes - long(pcm.size()));
}

// A private X server with the player on it (a fresh home folder, no news
// server), driven with xdotool. No window manager: the main window is
// given the focus before each key.
class PlayerOnX {
public:
    explicit PlayerOnX(const QString& home) {
        // A display number nobody holds.
        int display = 93;
        while (display < 200 && QFile::exists(QString("/tmp/.X%1-lock").arg(display)))
            ++display;
        const QString displayName = QString(":%1").arg(display);
        xvfb_.start("Xvfb", {displayName, "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
        if (!xvfb_.waitForStarted()) {
            why_ = "Xvfb cannot start";
            return;
        }
        env_ = QProcessEnvironment::systemEnvironment();
        env_.insert("DISPLAY", displayName);
        env_.insert("QT_QPA_PLATFORM", "xcb");
        env_.insert("HOME", home);
        env_.insert("XDG_CONFIG_HOME", home + "/config");
        env_.insert("XDG_DATA_HOME", home + "/data");
        env_.insert("ASAN_OPTIONS", "detect_leaks=0");
        // The server answers once it is up.
        QElapsedTimer clock;
        clock.start();
        while (run("xdotool", {"getmouselocation"}, 5000) != 0 && clock.elapsed() < 10000)
            QThread::msleep(200);
        if (clock.elapsed() >= 10000) why_ = "Xvfb on " + displayName + " does not answer";
    }
    ~PlayerOnX() {
        player_.kill();
        player_.waitForFinished();
        xvfb_.kill();
        xvfb_.waitForFinished();
    }
    // Empty when the display is up.
    QString why() const { return why_; }

    int run(const QString& program, const QStringList& args, int ms = 20000) {
        QProcess p;
        p.setProcessEnvironment(env_);
        p.start(program, args);
        if (!p.waitForFinished(ms)) {
            p.kill();
            p.waitForFinished();
            return -1;
        }
        output_ = QString::fromUtf8(p.readAllStandardOutput());
        return p.exitCode();
    }
    QString output() const { return output_; }

    // Starts the player on the demo lesson and closes the start notice.
    bool startPlayer() {
        player_.setProcessEnvironment(env_);
        player_.start(SVK_SARUVOK, {"--news-host", "127.0.0.1:9", SVK_DEMO_LESSON});
        if (!player_.waitForStarted()) return false;
        if (run("xdotool", {"search", "--sync", "--onlyvisible", "--name", "English"}, 30000) != 0)
            return false;
        QThread::msleep(1500);
        run("xdotool", {"key", "Return"}); // closes the start notice
        QThread::msleep(500);
        return true;
    }
    // xdotool commands on the focused main window ("%1"), e.g. {"key", "--window", "%1", "Return"}.
    int onWindow(const QStringList& commands) {
        return run("xdotool", QStringList{"search", "--onlyvisible", "--name", "English",
                                          "windowfocus", "--sync", "%1"} +
                                  commands);
    }
    // The main window's size.
    QSize windowSize() {
        if (onWindow({"getwindowgeometry", "--shell", "%1"}) != 0) return {};
        QSize size;
        for (const QString& line : output_.split('\n')) {
            if (line.startsWith("WIDTH=")) size.setWidth(line.mid(6).toInt());
            if (line.startsWith("HEIGHT=")) size.setHeight(line.mid(7).toInt());
        }
        return size;
    }
    void screenshot(const QString& name) {
        run("import", {"-window", "root", QDir(SVK_ARTEFACTS).filePath(name)});
    }

private:
    QProcess xvfb_, player_;
    QProcessEnvironment env_;
    QString why_, output_;
};

TEST(RealSound, AWholeLessonPlaysExactlyAsRendered) {
    for (const char* tool : {"Xvfb", "xdotool", "import", "pulseaudio"})
        if (QStandardPaths::findExecutable(tool).isEmpty()) GTEST_SKIP() << tool << " missing";

    // Start, Answer, then OK judges the first lesson and starts the next.
    const int presses = 3;
    QProcess drill;
    drill.start(SVK_TOOL, {"drill", SVK_DEMO_LESSON, "--press", "OK,OK,OK"});
    ASSERT_TRUE(drill.waitForFinished(60000));
    ASSERT_EQ(drill.exitCode(), 0) << drill.readAllStandardError().toStdString();
    const QString listing = QString::fromUtf8(drill.readAllStandardOutput());
    std::string error;
    std::vector<Sound> sounds = parseDrill(listing, error);
    ASSERT_TRUE(error.empty()) << error;
    // Guide and question after Start, the answer, the next question.
    ASSERT_GE(sounds.size(), 4u) << listing.toStdString();
    for (int p = 0; p < presses; ++p)
        ASSERT_TRUE(
            std::any_of(sounds.begin(), sounds.end(), [p](const Sound& s) { return s.press == p; }))
            << "press " << p << " plays nothing:\n"
            << listing.toStdString();

    QTemporaryDir tmp;
    unsigned rate = 0;
    for (size_t i = 0; i < sounds.size(); ++i) {
        Sound& s = sounds[i];
        ASSERT_NO_FATAL_FAILURE(renderInto(s, tmp.filePath(QString("sound%1.wav").arg(i)), rate));
    }
    ASSERT_GT(rate, 0u);

    svk::test::PulseRig rig;
    if (!rig.start(rate)) GTEST_SKIP() << rig.why();
    ASSERT_TRUE(rig.startRecording());
    const std::string monitor = rig.folder() + "/monitor.raw";

    PlayerOnX x(tmp.path());
    if (!x.why().isEmpty()) GTEST_SKIP() << x.why().toStdString();
    ASSERT_TRUE(x.startPlayer()) << "the main window did not show within 30 s";
    QElapsedTimer clock;

    // Each press, then wait until every sound it starts has been captured
    // with its gap, and a moment for the player to take the next press.
    std::vector<Placement> placed;
    for (int p = 0; p < presses; ++p) {
        // No window manager: give the main window the focus, then press Enter.
        x.onWindow({"key", "--window", "%1", "Return"});
        const size_t upTo = size_t(std::count_if(sounds.begin(), sounds.end(),
                                                 [p](const Sound& s) { return s.press <= p; }));
        const std::vector<Sound> wanted(sounds.begin(), sounds.begin() + long(upTo));
        clock.restart();
        while (clock.elapsed() < 15000) {
            const std::vector<char> capture = readAll(monitor);
            placed = placeSounds(soundingFrames(capture), wanted);
            if (placed.size() == wanted.size() &&
                long(capture.size()) >= placed.back().end + wanted.back().silenceAfter)
                break;
            QThread::msleep(200);
        }
        if (placed.size() < wanted.size()) break;
        QThread::msleep(1000);
    }
    x.screenshot("e2e_player.png");
    const std::vector<char> captured = rig.stopRecording();
    EXPECT_TRUE(QFile::exists(QDir(SVK_ARTEFACTS).filePath("e2e_player.png")));

    const Sounding sounding = soundingFrames(captured);
    placed = placeSounds(sounding, sounds);
    if (placed.size() != sounds.size()) {
        // Kept for a look at what did play (raw s16le stereo).
        QFile raw(QDir(SVK_ARTEFACTS).filePath("e2e_capture.raw"));
        if (raw.open(QIODevice::WriteOnly)) raw.write(captured.data(), qint64(captured.size()));
    }
    ASSERT_EQ(placed.size(), sounds.size())
        << "sound " << placed.size() << " (" << sounds[placed.size()].part.toStdString()
        << ") is not in the capture after the ones before it; captured " << captured.size()
        << " bytes";
    size_t soundingBytes = 0;
    for (const Sound& s : sounds)
        soundingBytes += s.sounding.size();
    EXPECT_EQ(sounding.frames.size(), soundingBytes) << "something else sounded after the last";
    for (size_t i = 0; i < sounds.size(); ++i) {
        if (placed[i].end - placed[i].at != long(sounds[i].span.size()))
            std::printf("note: sound %zu was interrupted by %ld bytes of silence (the device ran "
                        "dry)\n",
                        i, placed[i].end - placed[i].at - long(sounds[i].span.size()));
        if (i + 1 < sounds.size()) {
            EXPECT_GE(placed[i + 1].at - placed[i].end,
                      sounds[i].silenceAfter + sounds[i + 1].leadingSilence)
                << "sound " << i + 1 << " (" << sounds[i + 1].part.toStdString()
                << ") cut the gap after the one before short";
        }
    }
}

// The element panel with the real window: it starts folded with its fold
// button on screen; F4 unfolds it and the window grows by the whole
// panel; a word typed into its box plays on Enter (which does not press OK:
// nothing else sounds), and again from its "＝" button clicked with the
// mouse; F4 folds it and the window is as tall as before.
TEST(RealSound, ElementPanelUnfoldsAndPlaysAWord) {
    for (const char* tool : {"Xvfb", "xdotool", "import", "pulseaudio"})
        if (QStandardPaths::findExecutable(tool).isEmpty()) GTEST_SKIP() << tool << " missing";
    QTemporaryDir tmp;
    unsigned rate = 0;
    Sound word;
    word.part = "word 3";
    word.renderArgs = {"--type", "2", "--no", "2", "--plain"};
    ASSERT_NO_FATAL_FAILURE(renderInto(word, tmp.filePath("word.wav"), rate));

    svk::test::PulseRig rig;
    if (!rig.start(rate)) GTEST_SKIP() << rig.why();
    ASSERT_TRUE(rig.startRecording());
    const std::string monitor = rig.folder() + "/monitor.raw";
    PlayerOnX x(tmp.path());
    if (!x.why().isEmpty()) GTEST_SKIP() << x.why().toStdString();
    ASSERT_TRUE(x.startPlayer()) << "the main window did not show within 30 s";

    // The load plays the first element; wait until the capture is quiet.
    auto soundingCount = [&] { return soundingFrames(readAll(monitor)).frames.size(); };
    size_t heard = soundingCount();
    QElapsedTimer clock;
    clock.start();
    for (int quiet = 0; quiet < 8 && clock.elapsed() < 20000; QThread::msleep(250)) {
        const size_t now = soundingCount();
        quiet = now == heard ? quiet + 1 : 0;
        heard = now;
    }
    const long from = long(readAll(monitor).size()) / kFrame * kFrame;

    const QSize folded = x.windowSize();
    ASSERT_TRUE(folded.isValid());
    x.screenshot("e2e_folded.png");
    // The fold button is the last row of the client area, under the menu bar.
    const int menuBar = folded.height() - 280;
    ASSERT_GT(menuBar, 0);
    x.onWindow({"key", "--window", "%1", "F4"});
    QThread::msleep(700);
    EXPECT_EQ(x.windowSize(), QSize(folded.width(), folded.height() + 149));

    // The word row of the panel (client coordinates of the panel: 3, 259).
    const int rowY = menuBar + 259 + 34 + 11;
    const QString boxX = QString::number(3 + 168 + 48 + 20);
    const QString playX = QString::number(3 + 168 + 113 + 11);
    x.onWindow({"mousemove", "--window", "%1", boxX, QString::number(rowY), "click", "1", "key",
                "--window", "%1", "ctrl+a"});
    x.onWindow({"type", "--window", "%1", "3"}); // "type" takes the rest of the line
    x.onWindow({"key", "--window", "%1", "Return"});
    QThread::msleep(1500);
    x.onWindow({"mousemove", "--window", "%1", playX, QString::number(rowY), "click", "1"});
    clock.restart();
    std::vector<Placement> placed;
    std::vector<char> capture;
    while (clock.elapsed() < 15000) {
        capture = readAll(monitor);
        capture.erase(capture.begin(), capture.begin() + std::min<long>(from, long(capture.size())));
        placed = placeSounds(soundingFrames(capture), {word, word});
        if (placed.size() == 2) break;
        QThread::msleep(250);
    }
    x.screenshot("e2e_panel.png");
    x.onWindow({"key", "--window", "%1", "F4"});
    QThread::msleep(700);
    EXPECT_EQ(x.windowSize(), folded);
    QThread::msleep(1000);
    capture = rig.stopRecording();
    capture.erase(capture.begin(), capture.begin() + std::min<long>(from, long(capture.size())));

    const Sounding sounding = soundingFrames(capture);
    placed = placeSounds(sounding, {word, word});
    ASSERT_EQ(placed.size(), 2u) << "the word did not sound twice (Enter in its box, then \"＝\")";
    EXPECT_EQ(sounding.frames.size(), 2 * word.sounding.size())
        << "something else sounded: Enter in the box pressed OK?";
}

} // namespace

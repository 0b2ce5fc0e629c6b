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
    std::map<QStringList, std::vector<char>> renders;
    for (size_t i = 0; i < sounds.size(); ++i) {
        Sound& s = sounds[i];
        std::vector<char>& pcm = renders[s.renderArgs];
        if (pcm.empty()) {
            const QString wav = tmp.filePath(QString("sound%1.wav").arg(i));
            QProcess render;
            render.start(SVK_TOOL, QStringList{"render", SVK_DEMO_LESSON} + s.renderArgs +
                                       QStringList{"-o", wav});
            ASSERT_TRUE(render.waitForFinished(60000));
            ASSERT_EQ(render.exitCode(), 0) << render.readAllStandardError().toStdString();
            QFile wf(wav);
            ASSERT_TRUE(wf.open(QIODevice::ReadOnly));
            pcm = waveData(wf.readAll(), &rate);
        }
        const long first = svk::test::firstSoundFrame(pcm);
        const long last = svk::test::lastSoundFrame(pcm);
        ASSERT_GE(first, 0) << s.part.toStdString() << " renders silent";
        // The player's buffer is the render followed by its gap.
        ASSERT_GE(s.bytes, long(pcm.size())) << s.part.toStdString();
        s.span.assign(pcm.begin() + first * kFrame, pcm.begin() + (last + 1) * kFrame);
        s.sounding = soundingFrames(s.span).frames;
        s.leadingSilence = first * kFrame;
        s.silenceAfter = long(pcm.size()) - (last + 1) * kFrame + (s.bytes - long(pcm.size()));
    }
    ASSERT_GT(rate, 0u);

    svk::test::PulseRig rig;
    if (!rig.start(rate)) GTEST_SKIP() << rig.why();
    ASSERT_TRUE(rig.startRecording());
    const std::string monitor = rig.folder() + "/monitor.raw";

    // A display number nobody holds.
    int display = 93;
    while (display < 200 && QFile::exists(QString("/tmp/.X%1-lock").arg(display)))
        ++display;
    const QString displayName = QString(":%1").arg(display);
    QProcess xvfb;
    xvfb.start("Xvfb", {displayName, "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
    if (!xvfb.waitForStarted()) GTEST_SKIP() << "Xvfb cannot start";

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", displayName);
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("HOME", tmp.path());
    env.insert("XDG_CONFIG_HOME", tmp.filePath("config"));
    env.insert("XDG_DATA_HOME", tmp.filePath("data"));
    env.insert("ASAN_OPTIONS", "detect_leaks=0");
    auto run = [&](const QString& program, const QStringList& args, int ms = 20000) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(program, args);
        if (!p.waitForFinished(ms)) {
            p.kill();
            p.waitForFinished();
            return -1;
        }
        return p.exitCode();
    };
    // The server answers once it is up.
    QElapsedTimer clock;
    clock.start();
    while (run("xdotool", {"getmouselocation"}, 5000) != 0 && clock.elapsed() < 10000)
        QThread::msleep(200);
    if (clock.elapsed() >= 10000) GTEST_SKIP() << "Xvfb on " << display << " does not answer";

    QProcess player;
    player.setProcessEnvironment(env);
    player.start(SVK_SARUVOK, {"--news-host", "127.0.0.1:9", SVK_DEMO_LESSON});
    ASSERT_TRUE(player.waitForStarted());
    ASSERT_EQ(run("xdotool", {"search", "--sync", "--onlyvisible", "--name", "English"}, 30000), 0)
        << "the main window did not show within 30 s";
    QThread::msleep(1500);
    run("xdotool", {"key", "Return"}); // closes the start notice
    QThread::msleep(500);

    // Each press, then wait until every sound it starts has been captured
    // with its gap, and a moment for the player to take the next press.
    std::vector<Placement> placed;
    for (int p = 0; p < presses; ++p) {
        // No window manager: give the main window the focus, then press Enter.
        run("xdotool", {"search", "--onlyvisible", "--name", "English", "windowfocus", "--sync",
                        "%1", "key", "--window", "%1", "Return"});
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
    const QString shot = QDir(SVK_ARTEFACTS).filePath("e2e_player.png");
    run("import", {"-window", "root", shot});

    player.kill();
    player.waitForFinished();
    const std::vector<char> captured = rig.stopRecording();
    xvfb.kill();
    xvfb.waitForFinished();
    EXPECT_TRUE(QFile::exists(shot));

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

} // namespace

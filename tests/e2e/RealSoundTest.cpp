// End to end with the real sound path: the player runs under a private X
// server against a private PulseAudio null sink; OK is pressed through the
// first lesson of the demo, the sink's monitor is captured, and the
// lesson's question element must be in it sample for sample as `svk-tool
// render` mixes it. A screenshot is kept as an artefact. Skipped where Xvfb, xdotool or PulseAudio
// cannot run.
#include "LessonFile.h"
#include "LessonLoad.h"
#include "PulseRig.h"
#include "StandInDevice.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>

#include <gtest/gtest.h>

namespace {

// The samples of a WAVE file's "data" chunk.
std::vector<char> waveData(const QByteArray& wav) {
    int pos = 12;
    while (pos + 8 <= wav.size()) {
        const QByteArray id = wav.mid(pos, 4);
        const quint32 len = qFromLittleEndian<quint32>(wav.constData() + pos + 4);
        if (id == "data")
            return std::vector<char>(wav.begin() + pos + 8, wav.begin() + pos + 8 + len);
        pos += 8 + int(len) + int(len & 1);
    }
    return {};
}

bool contains(const std::vector<char>& hay, const std::vector<char>& needle) {
    return !needle.empty() &&
           std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

TEST(RealSound, FirstElementPlaysExactlyAndTheDrillRuns) {
    for (const char* tool : {"Xvfb", "xdotool", "import", "pulseaudio"})
        if (QStandardPaths::findExecutable(tool).isEmpty()) GTEST_SKIP() << tool << " missing";

    // What the first OK press plays: svk-tool drill lists the parts of each
    // sound; the first element part is rendered by svk-tool render.
    QProcess drill;
    drill.start(SVK_TOOL, {"drill", SVK_DEMO_LESSON, "--press", "OK"});
    ASSERT_TRUE(drill.waitForFinished(60000));
    const QString listing = QString::fromUtf8(drill.readAllStandardOutput());
    const QRegularExpression part(
        R"(part type ([2-6])\s+no (\d+)\s+overlap (on|off) ([0-9.]+)\s+mute 0)");
    const QRegularExpressionMatch hit = part.match(listing);
    ASSERT_TRUE(hit.hasMatch()) << listing.toStdString();

    QTemporaryDir tmp;
    const QString wav = tmp.filePath("first.wav");
    QStringList args{"render",    SVK_DEMO_LESSON,
                     "--type",    hit.captured(1),
                     "--no",      hit.captured(2),
                     "--overlap", hit.captured(4),
                     "-o",        wav};
    if (hit.captured(3) == "off") args << "--plain";
    QProcess render;
    render.start(SVK_TOOL, args);
    ASSERT_TRUE(render.waitForFinished(60000));
    ASSERT_EQ(render.exitCode(), 0) << render.readAllStandardError().toStdString();
    QFile wf(wav);
    ASSERT_TRUE(wf.open(QIODevice::ReadOnly));
    std::vector<char> expected = waveData(wf.readAll());
    ASSERT_FALSE(expected.empty());
    svk::LessonFile f = svk::LessonFile::open(SVK_DEMO_LESSON);
    TDorEdit none;
    const svk::ReadLessonResult lesson = svk::readLessonFile(f, none, {});
    // Compare the sounding part: the capture begins and ends in silence anyway.
    const long first = svk::test::firstSoundFrame(expected);
    const long last = svk::test::lastSoundFrame(expected);
    ASSERT_GE(first, 0);
    expected = std::vector<char>(expected.begin() + first * 4, expected.begin() + (last + 1) * 4);

    svk::test::PulseRig rig;
    if (!rig.start(lesson.format.nSamplesPerSec)) GTEST_SKIP() << rig.why();
    ASSERT_TRUE(rig.startRecording());

    QProcess xvfb;
    xvfb.start("Xvfb", {":93", "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
    ASSERT_TRUE(xvfb.waitForStarted());
    QThread::msleep(1000);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", ":93");
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("HOME", tmp.path());
    env.insert("XDG_CONFIG_HOME", tmp.filePath("config"));
    env.insert("XDG_DATA_HOME", tmp.filePath("data"));
    env.insert("ASAN_OPTIONS", "detect_leaks=0");
    QProcess player;
    player.setProcessEnvironment(env);
    player.start(SVK_SARUVOK, {"--news-host", "127.0.0.1:9", SVK_DEMO_LESSON});
    ASSERT_TRUE(player.waitForStarted());
    // The null sink holds about 2 s; the first element is short.
    QThread::msleep(8000);

    auto run = [&](const QString& program, const QStringList& args) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(program, args);
        p.waitForFinished(20000);
        return p.exitCode();
    };
    run("xdotool", {"key", "Return"}); // closes the start notice
    QThread::msleep(1000);
    for (int i = 0; i < 3;
         ++i) { // Start (guide and question), Answer, then OK runs the next lesson
        // No window manager: give the main window the focus, then press Enter.
        run("xdotool", {"search", "--onlyvisible", "--name", "English", "windowfocus", "--sync",
                        "%1", "key", "--window", "%1", "Return"});
        QThread::msleep(i == 0 ? 9000 : 3000);
    }
    const QString shot = QDir(SVK_ARTEFACTS).filePath("e2e_player.png");
    run("import", {"-window", "root", shot});

    player.kill();
    player.waitForFinished();
    const std::vector<char> captured = rig.stopRecording();
    xvfb.kill();
    xvfb.waitForFinished();

    EXPECT_TRUE(QFile::exists(shot));
    EXPECT_TRUE(contains(captured, expected))
        << "captured " << captured.size() << " bytes; expected a run of " << expected.size();
}

} // namespace

// The recording dialog's wording and helpers without a window: a Japanese
// sentence for every failure and finer code, no command-line advice in what
// a learner reads, the time left from measured progress, the roles of
// dropped files, and the kind of a path said for what it is.
#include "mainwindow/ImportFiles.h"
#include "mainwindow/RecordingFailureText.h"
#include "mainwindow/TimeLeftEstimate.h"

#include "align/AudioSource.h"
#include "align/JapaneseText.h"
#include "align/Subtitles.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using svk::build::RecordingFailure;
using svk::build::RecordingResult;

bool hasJapanese(const QString& s) {
    static const QRegularExpression kana(
        QStringLiteral("[\\x{3040}-\\x{30ff}\\x{4e00}-\\x{9fff}]"));
    return kana.match(s).hasMatch();
}
bool namesAnOption(const QString& s) {
    static const QRegularExpression option(QStringLiteral("(^|\\s|\\()--?[a-z]"));
    return option.match(s).hasMatch();
}

// Every code the job or its readers give has a sentence of its own; the
// generic one is only for Other.
TEST(RecordingFailureText, EveryCodeHasItsOwnJapaneseSentence) {
    const QString generic = svk::failureSentence(RecordingFailure::Other);
    QSet<QString> seen;
    for (int f = int(RecordingFailure::None) + 1; f <= int(RecordingFailure::Other); ++f) {
        const QString text = svk::failureSentence(RecordingFailure(f), -1, 7.5);
        EXPECT_TRUE(hasJapanese(text)) << f;
        EXPECT_FALSE(namesAnOption(text)) << text.toStdString();
        if (RecordingFailure(f) != RecordingFailure::Other) {
            EXPECT_NE(text, generic) << f;
            EXPECT_FALSE(seen.contains(text)) << "two codes, one sentence: " << text.toStdString();
        }
        seen.insert(text);
    }
    // The finer codes: each reader's every code, under the failure it comes with.
    const struct {
        RecordingFailure failure;
        int last;
        bool subtitles;
    } finer[] = {
        {RecordingFailure::AudioUnreadable, int(svk::align::AudioFailure::Internal), false},
        {RecordingFailure::SubtitlesUnreadable, int(svk::align::SubtitleFailure::MediaUnreadable),
         false},
        {RecordingFailure::JapaneseUnreadable, int(svk::align::SubtitleFailure::MediaUnreadable),
         true},
        {RecordingFailure::JapaneseUnreadable, int(svk::align::JapaneseFailure::CountMismatch),
         false},
    };
    for (const auto& group : finer) {
        const QString plain = svk::failureSentence(group.failure, -1, 0, group.subtitles);
        QSet<QString> own;
        for (int code = 0; code <= group.last; ++code) {
            const QString text = svk::failureSentence(group.failure, code, 0, group.subtitles);
            EXPECT_TRUE(hasJapanese(text)) << int(group.failure) << "/" << code;
            EXPECT_NE(text, plain) << int(group.failure) << "/" << code << " has no sentence";
            EXPECT_FALSE(own.contains(text)) << text.toStdString();
            own.insert(text);
        }
    }
    // The ones a learner must act on say what to do, in words.
    EXPECT_TRUE(svk::failureSentence(RecordingFailure::TooNoisy, -1, 7.6).contains("8 dB"));
    EXPECT_TRUE(svk::failureSentence(RecordingFailure::TooNoisy)
                    .contains(QStringLiteral("原稿が間違っているのではありません")));
    EXPECT_TRUE(svk::failureSentence(RecordingFailure::AudioUnreadable,
                                     int(svk::align::AudioFailure::Encrypted))
                    .contains("DRM"));
    EXPECT_TRUE(svk::failureSentence(RecordingFailure::SubtitlesUnreadable,
                                     int(svk::align::SubtitleFailure::PictureTrack))
                    .contains(QStringLiteral("画像")));
    EXPECT_TRUE(svk::failureSentence(RecordingFailure::JapaneseUnreadable,
                                     int(svk::align::SubtitleFailure::NoCues), 0, true)
                    .contains(QStringLiteral("日本語の字幕")));
}

// The job words its English for the command line; the dialog shows it as
// the detail without the advice to use an option.
TEST(RecordingFailureText, NoMessageNamesACommandLineOption) {
    RecordingResult r;
    r.failure = RecordingFailure::SentencesDoNotMatch;
    r.error = "1 of 4 sentences do not match the recording; nothing was written (use "
              "--skip-unaligned to leave them out):\nsentence 3 (0:12.40-0:15.10) \"She opened her "
              "book.\": the audio does not match the text (score 2.50, limit 0.30)\n";
    r.scoreGaps = {0.1, 0.2, 2.5, 0.1};
    r.unaligned.push_back({3, "She opened her book.", 12.4, 15.1, "no match"});
    const QString text = svk::recordingFailureText(r);
    EXPECT_FALSE(namesAnOption(text)) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("「合わない文を除いて作る」"))) << text.toStdString();
    EXPECT_TRUE(text.contains("nothing was written:\nsentence 3")) << text.toStdString();

    const struct {
        const char* english;
        const char* kept;
    } cases[] = {
        {"bad value (try --rate 22050)", "bad value"},
        {"first line\nuse --skip-unaligned to go on\nlast line", "first line\nlast line"},
        {"a range 3--5 stays (it is no option)", "a range 3--5 stays (it is no option)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(svk::withoutCommandLineAdvice(c.english), c.kept) << c.english;
}

// All sentences refused: the learner is told the text is not this
// recording's, not to leave them out.
TEST(RecordingFailureText, NoSentenceMatchingBlamesTheText) {
    RecordingResult r;
    r.failure = RecordingFailure::SentencesDoNotMatch;
    r.scoreGaps = {2.0, 2.5};
    r.unaligned = {{1, "One.", 0, 1, "x"}, {2, "Two.", 1, 2, "x", false}};
    const QString text = svk::recordingFailureText(r);
    EXPECT_TRUE(text.startsWith(QStringLiteral("どの文も録音と合いませんでした。")))
        << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("除いて作る"))) << text.toStdString();
    EXPECT_TRUE(text.contains(
        QStringLiteral("第2文（0:01.0〜0:02.0）「Two.」\n　録音の中にこの文が見つかりません。")));
}

// A sentence refused at its words names them, so the learner knows which
// word of the text to check; one refused as a whole says so.
TEST(RecordingFailureText, RefusedWordsAreNamed) {
    RecordingResult r;
    r.failure = RecordingFailure::SentencesDoNotMatch;
    r.scoreGaps = {-2.0, -1.5, 0.5};
    r.unaligned = {{2, "Front right.", 1, 2, "x", true, {"right"}},
                   {3, "Side left, please.", 2, 3, "x", true, {"Side", "please"}},
                   {4, "Good morning.", 3, 4, "x"}};
    const QString text = svk::recordingFailureText(r);
    EXPECT_TRUE(
        text.contains(QStringLiteral("第2文（0:01.0〜0:02.0）「Front right.」\n　「right」の所が")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("「Side」「please」の所が"))) << text.toStdString();
    EXPECT_TRUE(
        text.contains(QStringLiteral("「Good morning.」\n　録音の音声がこの文と合いません。")))
        << text.toStdString();
}

// What a build that succeeded left out, and speech no text covers, with times.
TEST(RecordingFailureText, ReportListsLeftOutSentencesAndUncoveredSpeech) {
    RecordingResult r;
    r.ok = true;
    EXPECT_TRUE(svk::recordingReportText(r).isEmpty());
    r.uncoveredSpeech = {{62.5, 70.04}};
    QString text = svk::recordingReportText(r);
    EXPECT_TRUE(text.contains(QStringLiteral("・1:02.5〜1:10.0"))) << text.toStdString();
    r.unaligned.push_back({5, "Buy now.", 30, 33.25, "x"});
    text = svk::recordingReportText(r);
    EXPECT_TRUE(text.startsWith(QStringLiteral("教材を作りました。ただし次の1文")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("第5文（0:30.0〜0:33.3）「Buy now.」")))
        << text.toStdString();
    EXPECT_LT(text.indexOf(QStringLiteral("第5文")), text.indexOf(QStringLiteral("1:02.5")));
}

// The time left is measured from the progress of the last seconds, and
// nothing is shown until that means something.
TEST(TimeLeftEstimate, ShowsNothingUntilTheRateIsMeasured) {
    using Looks = std::vector<std::pair<double, double>>;
    const struct {
        const char* what;
        Looks looks;
        double left; // -1: nothing shown
    } cases[] = {
        // A 2-second job: finished before any estimate could mean something.
        {"short job", {{0.1, 0.05}, {0.5, 0.2}, {1.0, 0.45}, {1.5, 0.7}, {1.9, 0.95}}, -1},
        {"first seconds", {{0.5, 0.01}, {1.5, 0.02}, {2.9, 0.03}}, -1},
        // Quick reading, then steady aligning at 1 % a second: the recent
        // rate counts, not the average since the start.
        {"steady",
         {{0, 0},
          {1, 0.10},
          {2, 0.11},
          {3, 0.12},
          {4, 0.13},
          {5, 0.14},
          {6, 0.15},
          {7, 0.16},
          {8, 0.17},
          {9, 0.18},
          {10, 0.19},
          {11, 0.20},
          {12, 0.21},
          {13, 0.22},
          {14, 0.23}},
         (1 - 0.23) / 0.01},
        {"stalled", {{0, 0}, {1, 0.10}, {2, 0.12}, {3, 0.12}, {4, 0.12}, {5, 0.12}, {6, 0.12}}, -1},
        {"moving again",
         {{0, 0}, {2, 0.1}, {3, 0.1}, {4, 0.1}, {5, 0.1}, {6, 0.1}, {7, 0.12}, {8, 0.14}},
         // rate over the window (0 .. 8 s): 0.14 / 8
         (1 - 0.14) / (0.14 / 8)},
        {"done", {{0, 0}, {3, 0.5}, {5, 1.0}}, -1},
    };
    for (const auto& c : cases) {
        svk::TimeLeftEstimate e;
        for (const auto& [t, f] : c.looks)
            e.add(t, f);
        EXPECT_NEAR(e.secondsLeft(), c.left, 1e-6) << c.what;
    }
    // Only the last kWindowSeconds count: a slow start is forgotten.
    svk::TimeLeftEstimate e;
    e.add(0, 0);
    e.add(20, 0.1);
    for (int t = 21; t <= 40; ++t)
        e.add(t, 0.1 + (t - 20) * 0.02);
    EXPECT_NEAR(e.secondsLeft(), (1 - 0.5) / 0.02, 1e-6);

    EXPECT_TRUE(svk::timeLeftText(-1).isEmpty());
    EXPECT_EQ(svk::timeLeftText(8.2), QStringLiteral("残り約 9秒"));
    EXPECT_EQ(svk::timeLeftText(80), QStringLiteral("残り約 1分20秒"));
}

TEST(ImportFiles, DroppedFilesTakeTheirRoles) {
    const struct {
        QStringList dropped;
        const char *recording, *english, *japanese;
        QStringList lessons, unused;
    } cases[] = {
        {{"/m/talk.mp4", "/m/talk.en.srt", "/m/talk.ja.srt"},
         "/m/talk.mp4",
         "/m/talk.en.srt",
         "/m/talk.ja.srt",
         {},
         {}},
        // The Japanese one is known by its name, in any order.
        {{"/m/talk.ja.vtt", "/m/talk.vtt", "/m/talk.MKV"},
         "/m/talk.MKV",
         "/m/talk.vtt",
         "/m/talk.ja.vtt",
         {},
         {}},
        {{"/m/Show_JPN.ass", "/m/Show.ass"}, "", "/m/Show.ass", "/m/Show_JPN.ass", {}, {}},
        {{"/m/news 日本語.srt", "/m/news.srt"}, "", "/m/news.srt", "/m/news 日本語.srt", {}, {}},
        // No name says it: the second is the Japanese.
        {{"/m/a.srt", "/m/b.srt"}, "", "/m/a.srt", "/m/b.srt", {}, {}},
        {{"/m/speech.FLAC", "/m/speech.txt"}, "/m/speech.FLAC", "/m/speech.txt", "", {}, {}},
        {{"/m/speech.wav", "/m/speech.txt", "/m/speech-jp.txt"},
         "/m/speech.wav",
         "/m/speech.txt",
         "/m/speech-jp.txt",
         {},
         {}},
        // "jacket" and "japan" are not tags.
        {{"/m/jacket.srt", "/m/japan.txt"}, "", "/m/jacket.srt", "/m/japan.txt", {}, {}},
        {{"/m/lesson.svk"}, "", "", "", {"/m/lesson.svk"}, {}},
        {{"/m/a.mp3", "/m/b.m4a", "/m/notes.pdf", "/m/x.srt", "/m/y.srt", "/m/z.srt"},
         "/m/a.mp3",
         "/m/x.srt",
         "/m/y.srt",
         {},
         {"/m/b.m4a", "/m/notes.pdf", "/m/z.srt"}},
    };
    for (const auto& c : cases) {
        const svk::ImportFiles f = svk::sortImportFiles(c.dropped);
        const std::string what = c.dropped.join(' ').toStdString();
        EXPECT_EQ(f.recording, QString::fromUtf8(c.recording)) << what;
        EXPECT_EQ(f.english, QString::fromUtf8(c.english)) << what;
        EXPECT_EQ(f.japanese, QString::fromUtf8(c.japanese)) << what;
        EXPECT_EQ(f.lessons, c.lessons) << what;
        EXPECT_EQ(f.unused, c.unused) << what;
    }
}

// A device, a pipe or a folder is said for what it is, and nothing is opened.
TEST(ImportFiles, InputsThatAreNoFileAreSaidForWhatTheyAre) {
    QTemporaryDir dir;
    const QString fifo = dir.filePath("pipe");
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString file = dir.filePath("talk.txt");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    const struct {
        QString path;
        const char* said;
    } cases[] = {
        {"/dev/zero", "装置"},
        {fifo, "パイプ"},
        {dir.path(), "フォルダー"},
        {dir.filePath("missing.txt"), "見つかりません"},
    };
    for (const auto& c : cases) {
        const QString text = svk::inputFileProblem(c.path, QStringLiteral("原稿ファイル"));
        EXPECT_TRUE(text.startsWith(QStringLiteral("原稿ファイル"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QString::fromUtf8(c.said))) << text.toStdString();
        EXPECT_TRUE(text.endsWith(c.path)) << text.toStdString();
    }
    EXPECT_TRUE(svk::inputFileProblem(file, QStringLiteral("原稿ファイル")).isEmpty());
}

} // namespace

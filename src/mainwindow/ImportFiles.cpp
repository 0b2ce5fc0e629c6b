// Sorting the recording dialog's files and checking their kind (see ImportFiles.h).
#include "mainwindow/ImportFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace svk {

namespace {

// Lower-case suffixes only, since suffixOf lowers the name's suffix before it is compared.
const QStringList& recordingSuffixes() {
    static const QStringList s = {"mp4", "m4a",  "m4b", "aac", "mkv",  "webm", "mov",
                                  "mp3", "opus", "ogg", "oga", "flac", "wav"};
    return s;
}
const QStringList& subtitleSuffixes() {
    static const QStringList s = {"srt", "vtt", "ass", "ssa"};
    return s;
}

// The suffix after the last dot, lowered: "talk.ja.SRT" gives "srt"; a name with no dot gives an
// empty suffix, which no list holds.
QString suffixOf(const QString& path) {
    return QFileInfo(path).suffix().toLower();
}

// The sentence, a blank line, the "詳細:" label, then the path with the platform's separators.
QString withPath(const QString& sentence, const QString& path) {
    return sentence + QStringLiteral("\n\n詳細:\n") + QDir::toNativeSeparators(path);
}

} // namespace

bool isRecordingFileName(const QString& path) {
    return recordingSuffixes().contains(suffixOf(path));
}

bool isSubtitleFileName(const QString& path) {
    return subtitleSuffixes().contains(suffixOf(path));
}

// completeBaseName drops only the last suffix, so "talk.ja.srt" gives "talk.ja", split on
// non-letters into "talk" and "ja", which matches; whole parts are compared, so "japan" does not
// match, while "日本語" matches anywhere in the name.
bool namesJapanese(const QString& path) {
    const QString base = QFileInfo(path).completeBaseName().toLower();
    if (base.contains(QStringLiteral("日本語"))) return true;
    static const QRegularExpression parts(QStringLiteral("[^a-z]+"));
    const QStringList words = base.split(parts, Qt::SkipEmptyParts);
    for (const QString& w : words)
        if (w == QLatin1String("ja") || w == QLatin1String("jp") || w == QLatin1String("jpn") ||
            w == QLatin1String("japanese"))
            return true;
    return false;
}

// Only the first recording is taken; a later one matches no other branch and goes to unused.
ImportFiles sortImportFiles(const QStringList& paths) {
    ImportFiles out;
    QStringList texts;
    for (const QString& p : paths) {
        const QString suffix = suffixOf(p);
        if (isRecordingFileName(p) && out.recording.isEmpty())
            out.recording = p;
        else if (suffix == QLatin1String("svk"))
            out.lessons << p;
        else if (isSubtitleFileName(p) || suffix == QLatin1String("txt"))
            texts << p;
        else
            out.unused << p;
    }
    // Named Japanese first, so that "talk.ja.srt talk.srt" in any order
    // gives the same two roles.
    for (const QString& t : std::as_const(texts))
        if (namesJapanese(t) && out.japanese.isEmpty()) out.japanese = t;
    // The first text not already chosen as Japanese becomes the English, the next fills the
    // Japanese if still empty, and the rest go to unused: "a.srt b.srt" gives English a, Japanese
    // b.
    for (const QString& t : std::as_const(texts)) {
        if (t == out.japanese) continue;
        if (out.english.isEmpty())
            out.english = t;
        else if (out.japanese.isEmpty())
            out.japanese = t;
        else
            out.unused << t;
    }
    return out;
}

// Each suffix appears in lower and upper case, as "*.mp4 *.MP4 …", with the trailing space
// trimmed.
QString recordingFileFilter() {
    QString globs;
    for (const QString& s : recordingSuffixes())
        globs += QStringLiteral("*.%1 *.%2 ").arg(s, s.toUpper());
    return QStringLiteral("音声・動画ファイル (%1);;すべてのファイル (*)").arg(globs.trimmed());
}

QString textFileFilter() {
    return QStringLiteral(
        "字幕・原稿 (*.srt *.vtt *.ass *.ssa *.txt *.SRT *.VTT *.ASS *.SSA *.TXT);;"
        "すべてのファイル (*)");
}

// said fills the sentence's %1 with what and puts the path below it.
QString inputFileProblem(const QString& path, const QString& what) {
    const auto said = [&](const QString& sentence) { return withPath(sentence.arg(what), path); };
    const QString folder = QStringLiteral("%1に選んだものはフォルダーです。"
                                          "フォルダーの中のファイルを選んでください。");
    const QString notAFile = QStringLiteral("%1に選んだものはふつうのファイルではありません。");
#ifndef _WIN32
    // On systems other than Windows, stat reads the mode without opening the path, so folders,
    // devices, pipes and sockets are told apart; when stat fails, the QFileInfo checks below
    // decide.
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return said(folder);
        if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
            return said(QStringLiteral("%1に選んだものは装置（デバイス）で、"
                                       "ファイルではありません。ファイルを選んでください。"));
        if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))
            return said(QStringLiteral("%1に選んだものはパイプ（プログラムどうしの通り道）で、"
                                       "ファイルではありません。ファイルを選んでください。"));
        if (!S_ISREG(st.st_mode)) return said(notAFile);
    }
#endif
    // Existence, folder, regular file, then read permission are checked in that order; a path that
    // passes all of them gives an empty text.
    const QFileInfo info(path);
    if (!info.exists()) return said(QStringLiteral("%1が見つかりません。"));
    if (info.isDir()) return said(folder);
    if (!info.isFile()) return said(notAFile);
    if (!info.isReadable()) return said(QStringLiteral("%1を読む権限がありません。"));
    return {};
}

} // namespace svk

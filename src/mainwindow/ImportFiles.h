// The files a learner hands the recording dialog, by dropping them or by
// choosing them: which is the recording, which the English text, which the
// Japanese; and, before any work, whether a path names something that can
// be read at all (not a folder, a device or a pipe), said in Japanese.
#pragma once
#include <QString>
#include <QStringList>

namespace svk {

// Dropped files sorted by their names. Audio and video files are
// recordings; subtitle files (.srt, .vtt, .ass, .ssa) and text files (.txt)
// are the English text, except one whose name says it is Japanese (a part
// "ja", "jp", "jpn", "japanese" or "日本語", as in "talk.ja.srt") or a
// second one, which is the Japanese; lesson files (.svk) are lessons.
struct ImportFiles {
    QString recording; // the first recording
    QString english;   // subtitle or transcript file
    QString japanese;  // subtitle or transcript file
    QStringList lessons;
    QStringList unused; // files none of the above, and the extra ones
};
ImportFiles sortImportFiles(const QStringList& paths);

bool isRecordingFileName(const QString& path);
bool isSubtitleFileName(const QString& path); // .srt, .vtt, .ass, .ssa
bool namesJapanese(const QString& path);

// The file dialogs' filters for recordings and for texts.
QString recordingFileFilter();
QString textFileFilter();

// Why `path` cannot be read as the file `what` names ("録音ファイル",
// "原稿ファイル"), in one Japanese sentence with the path below it; empty
// when it is a regular file that may be read. Looks only at the file's
// kind and rights, so a pipe is never opened.
QString inputFileProblem(const QString& path, const QString& what);

} // namespace svk

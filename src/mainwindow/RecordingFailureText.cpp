// The Japanese wording of a recording lesson's build (see RecordingFailureText.h).
#include "mainwindow/RecordingFailureText.h"

#include "align/AudioSource.h"
#include "align/JapaneseText.h"
#include "align/Subtitles.h"

#include <QRegularExpression>
#include <QStringList>

#include <cmath>

namespace svk {

namespace {

using svk::align::AudioFailure;
using svk::align::JapaneseFailure;
using svk::align::SubtitleFailure;
using svk::build::RecordingFailure;

// Maps a finer AudioFailure code, passed as an int, to its Japanese sentence. A value that matches
// no enumerator leaves the switch and returns an empty string, which failureSentence reads as "no
// finer sentence" and answers with the job's general sentence instead.
QString audioSentence(int code) {
    switch (static_cast<AudioFailure>(code)) {
    case AudioFailure::CannotOpen:
        return QStringLiteral("録音ファイルを開けませんでした。ファイルがあるか、読む権限があるかを"
                              "確かめてください。");
    case AudioFailure::NotAFile:
        return QStringLiteral("録音に選んだものはふつうのファイルではありません"
                              "（フォルダー・装置・パイプなど）。録音ファイルを選んでください。");
    case AudioFailure::NotMedia:
        return QStringLiteral("録音ファイルは音声や動画のファイルではないようです。"
                              "MP4・M4A・MKV・WebM・MOV・MP3・Opus・Ogg・FLAC・WAV "
                              "のファイルを選んでください。");
    case AudioFailure::NoAudio:
        return QStringLiteral("このファイルには音声が入っていません。音声のある動画か、音声ファイル"
                              "を選んでください。");
    case AudioFailure::NoSuchTrack:
        return QStringLiteral(
            "選んだ音声トラックがファイルにありません。もう一度ファイルを選び直してください。");
    case AudioFailure::Damaged:
        return QStringLiteral("録音ファイルが壊れているか、途中で切れています。");
    case AudioFailure::Encrypted:
        return QStringLiteral("この録音には著作権保護（DRM）がかかっていて、音声を読めません。"
                              "保護のないファイルを使ってください。");
    case AudioFailure::Unsupported:
        return QStringLiteral(
            "この録音の音声の形式には対応していません。"
            "ほかの形式（MP3・FLAC・WAV など）に変換したファイルを使ってください。");
    case AudioFailure::Empty:
        return QStringLiteral("録音ファイルに音が入っていません。");
    case AudioFailure::TooLong:
        // The limit is stated in whole hours: int() cuts off the fraction of kMaxRecordingSeconds
        // / 3600, so a limit of 37800 seconds would read as 10 hours.
        return QStringLiteral(
                   "録音が長すぎます（%1時間まで）。短く分けたファイルを使ってください。")
            .arg(int(svk::align::kMaxRecordingSeconds / 3600));
    case AudioFailure::Internal:
        return QStringLiteral("録音の音声を変換できませんでした。");
    }
    return {};
}

// One table serves both languages: `which` names the subtitle source ("英語の字幕" or "日本語の字幕") and
// fills every %1, and %2 where present takes the size or length limit. An unknown code gives an
// empty string, so the caller falls back to the general sentence.
QString subtitleSentence(int code, const QString& which) {
    switch (static_cast<SubtitleFailure>(code)) {
    case SubtitleFailure::CannotOpen:
        return QStringLiteral("%1ファイルを開けませんでした。"
                              "ファイルがあるか、読む権限があるかを確かめてください。")
            .arg(which);
    case SubtitleFailure::NotAFile:
        return QStringLiteral("%1に選んだものはふつうのファイルではありません"
                              "（フォルダー・装置・パイプなど）。")
            .arg(which);
    case SubtitleFailure::TooLarge:
        // Shifting right by 20 turns the byte limit into whole mebibytes, rounding down; the first
        // .arg fills %1 and the second fills %2.
        return QStringLiteral("%1ファイルが大きすぎます（%2 MB まで）。")
            .arg(which)
            .arg(svk::align::kMaxSubtitleBytes >> 20);
    case SubtitleFailure::UnknownFormat:
        return QStringLiteral(
                   "%1ファイルの形式が分かりません。SRT・WebVTT・ASS/SSA の字幕を使ってください。")
            .arg(which);
    case SubtitleFailure::NoCues:
        return QStringLiteral("%1ファイルに、時刻と文のそろった字幕が一つもありません。")
            .arg(which);
    case SubtitleFailure::CueTooLong:
        return QStringLiteral("%1ファイルに長すぎる字幕があります（一つの字幕は %2 バイトまで）。")
            .arg(which)
            .arg(svk::align::kMaxCueBytes);
    case SubtitleFailure::NoTrack:
        return QStringLiteral("動画に、選んだ%1トラックがありません。").arg(which);
    case SubtitleFailure::PictureTrack:
        return QStringLiteral("選んだ%1トラックは画像の字幕（DVD・Blu-ray など）なので、"
                              "文として読めません。字幕ファイルを別に用意してください。")
            .arg(which);
    case SubtitleFailure::MediaUnreadable:
        return QStringLiteral("%1を読むための動画ファイルを開けませんでした。").arg(which);
    }
    return {};
}

// Only CountMismatch has a sentence here; any other code returns empty, so the general
// JapaneseUnreadable sentence is used.
QString japaneseSentence(int code) {
    switch (static_cast<JapaneseFailure>(code)) {
    case JapaneseFailure::CountMismatch:
        return QStringLiteral("日本語訳の行の数が、英文の文の数と合いません。"
                              "日本語訳は英文の一文に一行ずつ書いてください。");
    }
    return {};
}

// Gives the sentence for the job's own failure code. None gives an empty string, while Other and
// any value outside the enum reach the generic sentence after the switch.
QString codeSentence(RecordingFailure failure, double snrDb) {
    switch (failure) {
    case RecordingFailure::None:
        return {};
    case RecordingFailure::Cancelled:
        return QStringLiteral("取り消しました。教材は作っていません。");
    case RecordingFailure::AudioUnreadable:
        return QStringLiteral("録音ファイルを音声として読めませんでした。"
                              "MP4・M4A・MKV・WebM・MOV・MP3・Opus・Ogg・FLAC・WAV "
                              "のファイルを選んでください。");
    case RecordingFailure::TranscriptUnreadable:
        return QStringLiteral("原稿ファイルを読めませんでした。");
    case RecordingFailure::TranscriptEmpty:
        return QStringLiteral("原稿が空です。録音の英文を書いた原稿を選ぶか、貼り付けてください。");
    case RecordingFailure::SubtitlesUnreadable:
        return QStringLiteral("英語の字幕を読めませんでした。");
    case RecordingFailure::JapaneseUnreadable:
        return QStringLiteral("日本語訳を読めなかったか、英文と対応づけられませんでした。");
    case RecordingFailure::TooNoisy:
        // The signal-to-noise figure is printed with no decimals ('f', 0), so 3.6 dB reads "約 4
        // dB".
        return QStringLiteral(
                   "録音の雑音が大きすぎて、話し声を聞き分けられません"
                   "（話し声と雑音の差は約 %1 dB でした）。"
                   "原稿が間違っているのではありません。雑音の少ない録音を使ってください。")
            .arg(snrDb, 0, 'f', 0);
    case RecordingFailure::NotEnglish:
        return QStringLiteral(
            "原稿が英語ではないようです。録音で話されている英文をそのまま使ってください。");
    case RecordingFailure::ScriptInvalid:
        return QStringLiteral("教材の台本に誤りがあります。詳細に書かれた行を直してください。");
    case RecordingFailure::RecordingTooShort:
        return QStringLiteral(
            "録音が原稿に比べて短すぎます。録音と原稿の組み合わせが正しいか確かめてください。");
    case RecordingFailure::RecordingTooLong:
        return QStringLiteral(
            "録音が原稿に比べて長すぎます。原稿に録音の全部が書かれているか確かめてください。");
    case RecordingFailure::NoPronunciation:
        return QStringLiteral("読み方の分からない語が原稿にあります。綴りを確かめてください。");
    case RecordingFailure::SentencesDoNotMatch:
        return QStringLiteral("録音と原稿で合わない文があったので、教材は作っていません。");
    case RecordingFailure::OutputIsInput:
        return QStringLiteral(
            "教材の保存先が録音か原稿と同じです。別の題名か保存先を選んでください。");
    case RecordingFailure::CannotWrite:
        return QStringLiteral(
            "教材ファイルを保存できませんでした。保存先に書き込めるか確かめてください。");
    // Other shares the generic fallback below with any out-of-range value instead of keeping a
    // copy of the same text.
    case RecordingFailure::Other:
        break;
    }
    return QStringLiteral("教材を作れませんでした。");
}

// Why one sentence was refused: the words that were not heard where the
// text puts them, when the aligner named them.
QString unalignedWhy(const svk::build::UnalignedSentence& u) {
    // The cases are tried in order: the sentence was not found at all, then it was found but the
    // aligner named no words, else the named words are quoted.
    if (!u.found) return QStringLiteral("録音の中にこの文が見つかりません。");
    if (u.wrongWords.empty()) return QStringLiteral("録音の音声がこの文と合いません。");
    QString words;
    // Each word gets its own 「」 and the words are joined with no separator, so {"cat", "dog"}
    // gives 「cat」「dog」.
    for (const auto& w : u.wrongWords)
        words += QStringLiteral("「%1」").arg(QString::fromStdString(w));
    return QStringLiteral("%1の所が録音の音声と合いません。原稿の言葉が録音と違わないか"
                          "確かめてください。")
        .arg(words);
}

// "・第3文（0:12.4〜0:15.1）「text」\n　why" for each sentence.
QString sentenceList(const std::vector<svk::build::UnalignedSentence>& list) {
    // Every entry begins with a line break, so the list starts on a new line after whatever
    // heading precedes it; an empty list gives an empty string.
    QString text;
    for (const auto& u : list)
        text += QStringLiteral("\n・第%1文（%2〜%3）「%4」\n　%5")
                    .arg(u.number)
                    .arg(clockText(u.start), clockText(u.end), QString::fromStdString(u.text),
                         unalignedWhy(u));
    return text;
}

// The heading is written even for an empty span list; both callers only call this after checking
// that the list is not empty.
QString uncoveredList(const std::vector<std::pair<double, double>>& spans) {
    QString text = QStringLiteral("録音の次の部分には、原稿にない話し声があります"
                                  "（原稿の一部が抜けていないか確かめてください）:");
    for (const auto& [start, end] : spans)
        text += QStringLiteral("\n・%1〜%2").arg(clockText(start), clockText(end));
    return text;
}

} // namespace

// Negative values, zero and NaN all fail `t > 0` and print as 0:00.0. Rounding to tenths once
// before splitting keeps carries right: 59.96 gives 600 tenths, which prints "1:00.0" and never
// "0:60.0"; 62.46 gives 625 tenths, which prints "1:02.5".
QString clockText(double t) {
    if (!(t > 0)) t = 0;
    const long long tenths = std::llround(t * 10);
    return QStringLiteral("%1:%2.%3")
        .arg(tenths / 600)
        .arg((tenths / 10) % 60, 2, 10, QLatin1Char('0'))
        .arg(tenths % 10);
}

// A finer sentence is looked up only for a non-negative detail code and only for the three
// failures whose readers have their own codes. For JapaneseUnreadable, japaneseFromSubtitles
// decides whether the code is read as a SubtitleFailure or a JapaneseFailure. Any empty result
// falls back to codeSentence.
QString failureSentence(RecordingFailure failure, int detailCode, double snrDb,
                        bool japaneseFromSubtitles) {
    QString finer;
    if (detailCode >= 0) {
        if (failure == RecordingFailure::AudioUnreadable)
            finer = audioSentence(detailCode);
        else if (failure == RecordingFailure::SubtitlesUnreadable)
            finer = subtitleSentence(detailCode, QStringLiteral("英語の字幕"));
        else if (failure == RecordingFailure::JapaneseUnreadable)
            finer = japaneseFromSubtitles
                        ? subtitleSentence(detailCode, QStringLiteral("日本語の字幕"))
                        : japaneseSentence(detailCode);
    }
    return finer.isEmpty() ? codeSentence(failure, snrDb) : finer;
}

std::string withoutCommandLineAdvice(const std::string& english) {
    QString s = QString::fromStdString(english);
    // First pass: remove a bracketed group without nested brackets that holds a word starting with
    // one or two hyphens and a lowercase letter, together with the whitespace before it. For
    // example, "3 do not match (use --skip-unaligned to leave them out)." becomes "3 do not
    // match.".
    static const QRegularExpression advice(QStringLiteral("\\s*\\([^()]*(^|\\s)--?[a-z][^()]*\\)"));
    s.remove(advice);
    // Advice outside brackets: the line that gives it goes.
    static const QRegularExpression option(QStringLiteral("(^|\\s)--[a-z]"));
    // Second pass: a line that still holds a double-hyphen option outside brackets is dropped
    // whole, while the other lines of the detail are kept in order.
    QStringList lines = s.split(QLatin1Char('\n'));
    lines.removeIf([](const QString& l) { return option.match(l).hasMatch(); });
    return lines.join(QLatin1Char('\n')).toStdString();
}

// Sentence-level refusals are listed only when the job failed on them or reported no failure code.
// Any other failure gets its single sentence, even if unaligned sentences were recorded.
QString recordingFailureText(const svk::build::RecordingResult& r, bool japaneseFromSubtitles) {
    QString text;
    if (!r.unaligned.empty() && (r.failure == RecordingFailure::SentencesDoNotMatch ||
                                 r.failure == RecordingFailure::None)) {
        // The size of scoreGaps is taken as the sentence count. For example, 10 and 10 refused
        // gives the "none matched" text, 10 and 3 gives "10文のうち3文…", and a count of 0 gives the
        // text without numbers.
        const int total = int(r.scoreGaps.size());
        const bool all = total > 0 && int(r.unaligned.size()) >= total;
        text = all ? QStringLiteral("どの文も録音と合いませんでした。教材は作っていません。"
                                    "原稿がこの録音のものか確かめてください。\n")
               : total > 0 ? QStringLiteral("%1文のうち%2文が、録音と原稿で合いませんでした。")
                                 .arg(total)
                                 .arg(r.unaligned.size())
                           : QStringLiteral("録音と原稿で合わない文がありました。");
        // The "none matched" text already says that no lesson was made; the hint about leaving
        // sentences out is added only when some sentences did match.
        if (!all)
            text +=
                QStringLiteral("教材は作っていません。次の文の原稿と録音を確かめてください。"
                               "「合わない文を除いて作る」を選ぶと、残りの文で教材を作れます。\n");
        text += sentenceList(r.unaligned);
    } else {
        text = failureSentence(r.failure, r.detailCode, r.snrDb, japaneseFromSubtitles);
    }
    // Speech that no text covers is added after a blank line in both branches.
    if (!r.uncoveredSpeech.empty())
        text += QStringLiteral("\n\n") + uncoveredList(r.uncoveredSpeech);
    // The English detail is shown only after the command-line advice is removed; if nothing is
    // left, the 詳細 section is left out.
    const std::string detail = withoutCommandLineAdvice(r.error);
    if (!detail.empty())
        text += QStringLiteral("\n\n詳細:\n") + QString::fromStdString(detail).trimmed();
    return text;
}

// Used after a successful build. It returns an empty string when nothing was left out and all
// speech is covered, and the dialog then closes without a message.
QString recordingReportText(const svk::build::RecordingResult& r) {
    QString text;
    if (!r.unaligned.empty()) {
        text = QStringLiteral("教材を作りました。ただし次の%1文は録音と合わなかったので、"
                              "教材から除きました:\n")
                   .arg(r.unaligned.size());
        text += sentenceList(r.unaligned);
    }
    if (!r.uncoveredSpeech.empty()) {
        // With no left-out sentences, a short "made" sentence is put in front so the
        // uncovered-speech list does not stand alone.
        if (text.isEmpty()) text = QStringLiteral("教材を作りました。");
        text += QStringLiteral("\n\n") + uncoveredList(r.uncoveredSpeech);
    }
    return text;
}

} // namespace svk

// The Japanese sentences of the history's failures.
#include "mainwindow/HistoryErrorText.h"

namespace svk {

// The path fills the %1 of the RecoveredFromDamage sentence only; None gives an empty text.
QString historyFailureText(history::HistoryFailure failure, const std::string& path) {
    using history::HistoryFailure;
    switch (failure) {
    case HistoryFailure::None:
        return {};
    case HistoryFailure::DatabaseUnusable:
        return QStringLiteral("学習履歴のデータベースを読み書きできませんでした。");
    case HistoryFailure::NewerVersion:
        return QStringLiteral(
            "この学習履歴は新しい版の Saruvok で作られたため、この版では開けません。"
            "ファイルはそのまま残してあります。");
    case HistoryFailure::NotOpened:
        return QStringLiteral("学習履歴のファイルを開けなかったため、今回の判定は記録されません。");
    case HistoryFailure::DamagedNotKeptAside:
        return QStringLiteral("学習履歴のファイルが壊れていますが、別の名前で残せなかったため、"
                              "履歴を開きませんでした。ファイルはそのままです。");
    case HistoryFailure::RecoveredFromDamage:
        return QStringLiteral("学習履歴のファイルが壊れていたため、新しい学習履歴を始めました。"
                              "壊れたファイルは消さずに「%1」として残してあります。")
            .arg(QString::fromStdString(path));
    case HistoryFailure::ExportNotCreated:
        return QStringLiteral("履歴を書き出すファイルを作れませんでした。");
    case HistoryFailure::ExportNotWritten:
        return QStringLiteral("履歴をファイルに書き出せませんでした。");
    case HistoryFailure::InvalidJudgement:
        return QStringLiteral("記録できない判定でした。この判定は保存されていません。");
    case HistoryFailure::WriteFailed:
        return QStringLiteral("学習履歴のデータベースに書き込めませんでした。");
    case HistoryFailure::DeleteFailed:
        return QStringLiteral("この教材の学習履歴を消せませんでした。");
    case HistoryFailure::StoreFailed:
        return QStringLiteral("判定を学習履歴に保存できませんでした。");
    case HistoryFailure::LessonUnreadable:
        return QStringLiteral("レッスンファイルを読めなかったため、学習履歴と結び付けられません。");
    case HistoryFailure::ReadOnly:
        return QStringLiteral("学習履歴のファイルが読み取り専用のため、判定を保存できません。"
                              "ファイルの書き込み許可を確かめてください。"
                              "判定は書き込めるようになるまでメモリに保持し、保存を試し続けます。");
    }
    // Reached only when the failure holds a value none of the cases lists; the text is then empty.
    return {};
}

// The failure's sentence is given the error's path; the cause's sentence is made without it.
QString historyErrorText(const history::ErrorText& error) {
    QString text = historyFailureText(error.failure, error.path);
    // A None cause adds nothing; each part that is present goes on its own line, in the order
    // failure, cause, detail.
    if (error.cause != history::HistoryFailure::None)
        text += QLatin1Char('\n') + historyFailureText(error.cause);
    if (!error.detail.empty()) text += QLatin1Char('\n') + QString::fromStdString(error.detail);
    return text;
}

// held fills %1, so 3 gives "3件の判定を…"; the reason's full text follows after a blank line only when
// the reason is not empty.
QString heldJudgementsText(int held, const history::ErrorText& why) {
    QString text = QStringLiteral("%1件の判定をまだ学習履歴に保存できていません。\n"
                                  "判定は失われていません。メモリに保持して保存を試し続け、"
                                  "閉じるときにも保存を試します。\n"
                                  "ディスクの空き、学習履歴ファイルの書き込み許可、"
                                  "ほかのプログラムが使っていないかを確かめてください。")
                       .arg(held);
    if (!why.empty()) text += QStringLiteral("\n\n") + historyErrorText(why);
    return text;
}

} // namespace svk

// The Japanese sentences of the take session's notices.
#include "mainwindow/TakeNoticeText.h"

namespace svk {

// The switch has no default branch, so a notice value outside these six cases leaves the text
// empty and the result is only the blank line and the detail, or nothing at all.
QString takeNoticeText(takes::TakeNotice notice, const std::string& detail) {
    using takes::TakeNotice;
    QString text;
    switch (notice) {
    case TakeNotice::InputUnavailable:
        text = QStringLiteral(
            "録音用の入力 (マイク) を使えませんでした。見つからないか、ほかのプログラムが使用中か、"
            "使用が許可されていません。\n"
            "ドリルは録音なしで続けます。設定で入力を選び直すと、もう一度試します。");
        break;
    case TakeNotice::SaveFailedDiskFull:
        text = QStringLiteral(
            "ディスクの空きが足りないため、録音を保存できませんでした。\n"
            "これまでの録音はそのまま残っています。今の録音はこの画面で聞き比べられます。");
        break;
    case TakeNotice::SaveFailed:
        text = QStringLiteral(
            "録音を保存できませんでした。\n"
            "これまでの録音はそのまま残っています。今の録音はこの画面で聞き比べられます。");
        break;
    case TakeNotice::NoTakeYet:
        text = QStringLiteral(
            "まだ録音がありません。無音部で話すか、要素パネルの録音ボタンで録音してください。");
        break;
    case TakeNotice::NothingToRecord:
        text = QStringLiteral(
            "録音しながら再生する要素がありません。要素パネルで文・節・句・連語・語のどれかを選び、"
            "番号を入れてから録音ボタンを押してください。");
        break;
    case TakeNotice::StoredTakeUnreadable:
        text = QStringLiteral(
            "保存してある録音を読めませんでした。ほかの録音はそのまま残っています。");
        break;
    }
    // The detail is read as UTF-8 by QString::fromStdString, and the blank line separates it from
    // the notice's own sentences.
    if (!detail.empty()) text += QStringLiteral("\n\n") + QString::fromStdString(detail);
    return text;
}

} // namespace svk

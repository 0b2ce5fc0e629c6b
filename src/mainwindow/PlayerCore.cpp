// Loading, explanation file and annotation window (see PlayerCore.h).
#include "mainwindow/PlayerCore.h"

#include "mainwindow/ExplanationFile.h"
#include "model/Cp932.h"
#include "mainwindow/MainWindow.h"
#include "model/LessonFile.h"
#include "mainwindow/AnnotationWindow.h"

#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QScreen>

#include <utility>

namespace {
QString fromLesson(const std::string& s) {
    return QString::fromStdString(svk::cp932ToUtf8(s));
}
} // namespace

QString cannotOpenLessonText() {
    return QStringLiteral(
        "インストールのトラブルと思われます。\r\n『Saruvok』を再インストールしてください。");
}

namespace {
// A sentence for the learner, a blank line, then the technical detail.
QString withDetail(const QString& sentence, const QString& detail) {
    return detail.isEmpty() ? sentence : sentence + QStringLiteral("\n\n") + detail;
}
} // namespace

QString damagedLessonText(const QString& path, const QString& detail) {
    return withDetail(QStringLiteral("レッスンファイル「%1」は壊れているか、レッスンファイルではないため、"
                                     "開けませんでした。\n前のレッスンがそのまま開いています。")
                          .arg(QFileInfo(path).fileName()),
                      detail);
}

QString unusableExplanationText(const QString& path, const QString& detail) {
    return withDetail(QStringLiteral("解説ファイル「%1」を読み込めませんでした。\n"
                                     "レッスンは解説なしで続けられます。")
                          .arg(QFileInfo(path).fileName()),
                      detail);
}

QString soundTooLongText(const QString& detail) {
    return withDetail(QStringLiteral("この音声は長すぎるため再生しませんでした。"
                                     "レッスンファイルの値が正しくない可能性があります。\n"
                                     "レッスンはそのまま続けられます。"),
                      detail);
}

std::string missingExplanationComment() {
    static const std::string text = svk::utf8ToCp932(
        "レッスンファイル(*.svk)と同じフォルダに、同名の解説ファイル(*.txt)が必要です。\r\n"
        "古いレッスンファイルには解説ファイルが付属されていません。\r\n"
        "Help→Saruvokホームページ より新しいレッスンファイルを取得してください。");
    return text;
}

QString titleWithSub(const QString& title, const QString& sub) {
    const QString t = title.trimmed(), s = sub.trimmed();
    return s.isEmpty() ? t : t + QStringLiteral(" - ") + s;
}

TPlayerCore::TPlayerCore(TWavOut& window, Tf_svk_cm& annotation, svk::RunnerPlayer& player)
    : w_(window), cm_(annotation), panel_(std::make_unique<TElementPanel>(window, model_, player)) {
    w_.onShowCommentsChanged = [this](bool) { cbSkCmClick(); };
    // The note window keeps clear of the main window when it grows (the
    // element panel unfolds) or moves.
    w_.onGeometryChanged = [this] {
        if (w_.cbSkCm->isChecked() && cm_.isVisible()) cbSkCmClick();
    };
    w_.onLoadMenu = [this] { openLessonByDialog(); };
}

void TPlayerCore::loadLessonFile(const QString& P) {
    // The file is read into a fresh model first; the current lesson stays
    // loaded and playable until the whole file has been read.
    TDorBase fresh;
    fresh.keepAcrossLoad(model_);
    fresh.wpsInit();
    try {
        if (!readLesson) throw std::runtime_error("no lesson reader");
        readLesson(P.toStdString(), fresh);
    } catch (const svk::OpenError& e) {
        const QString text = cannotOpenLessonText() + QStringLiteral("\n\n") +
                             QString::fromUtf8(e.what());
        if (w_.onReportError)
            w_.onReportError(text);
        else
            QMessageBox::information(&w_, w_.windowTitle(), text);
        return;
    } catch (const std::exception& e) {
        w_.reportError(damagedLessonText(P, QString::fromUtf8(e.what())));
        return;
    }
    model_ = std::move(fresh);
    // Nothing of the previous lesson stays on screen: its texts, its guide
    // and its face go; the drill's start state below fills in the new ones.
    w_.mmLesson1->clear();
    w_.mmLesson2->clear();
    w_.edLsnLesson->clear();
    w_.faceNone();

    LoadedFlnm = P;
    panel_->showLoadedFile(P);
    openDialogDir = QFileInfo(P).absolutePath();
    panel_->showOverlapPercent(model_.EOvlp);
    // The element sounds before the titles are fitted to the title bar (the
    // first fit loads a bold face with its Japanese glyphs); nothing is drawn
    // in between. A refusal to play waits for the titles, so its box shows
    // over the new lesson's.
    QStringList refused;
    {
        auto held = std::exchange(w_.onReportError, [&refused](const QString& m) { refused << m; });
        const auto restore = qScopeGuard([&] { w_.onReportError = std::move(held); });
        panel_->selectPlayElement(model_.crWPStp(), model_.crWPSno());
    }
    w_.setCaption(titleWithSub(fromLesson(model_.DorTitle), QString()));
    if (model_.LsnClstCt > 0 && showLsnTitle) showLsnTitle();
    for (const QString& m : refused)
        w_.reportError(m);
    const QFileInfo fi(P);
    const QString base = fi.suffix().isEmpty() ? P : P.left(P.size() - fi.suffix().size() - 1);
    readCmFile(base + QStringLiteral(".txt"));
    if (lessonLoaded) lessonLoaded(P);
    if (lsnBackToTop) lsnBackToTop();
}

void TPlayerCore::readCmFile(const QString& path) {
    if (!QFileInfo::exists(path)) {
        const svk::SharedText missing = missingExplanationComment(); // one copy for all
        for (Element& s : model_.ESn())
            s.Cmt = missing;
        cm_.hide();
        return;
    }
    for (Element& s : model_.ESn())
        s.Cmt.clear();
    std::string bytes;
    try {
        // Never waits on a FIFO; refuses anything but a regular file of a sane size.
        bytes = svk::readExplanationFile(path.toStdString());
    } catch (const std::exception& e) {
        cm_.hide();
        w_.reportError(unusableExplanationText(path, QString::fromUtf8(e.what())));
        return;
    }
    const auto comments = svk::parseCmFile(bytes, static_cast<int>(model_.ESn().size()));
    for (size_t i = 0; i < comments.size(); ++i)
        model_.ESn()[i].Cmt = comments[i];
    w_.cbSkCm->setVisible(true);
    cm_.writeSvkCm(QStringLiteral("レッスンを開始してください。"));
}

void TPlayerCore::cbSkCmClick() {
    if (w_.cbSkCm->isChecked()) {
        const QScreen* screen = w_.screen();
        const QRect r =
            Tf_svk_cm::placeFor(w_.frameGeometry(), screen ? screen->availableGeometry() : QRect());
        cm_.showTLHW(r.top(), r.left(), r.height(), r.width());
    } else {
        cm_.hide();
    }
}

void TPlayerCore::openLessonByDialog() {
    QString path;
    if (pickLessonFile) {
        path = pickLessonFile();
    } else {
        path = QFileDialog::getOpenFileName(
            &w_, QString(), openDialogDir, QStringLiteral("Saruvokレッスンデータ(*.svk);;全て(*)"));
    }
    if (!path.isEmpty()) loadLessonFile(path);
}

// The dialog that makes a lesson from a recording (see RecordingLessonDialog.h).
#include "mainwindow/RecordingLessonDialog.h"

#include "runtime/Module.h"

#include <QButtonGroup>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// The aligner module's pocketsphinx 5prealpha leaks the list behind its
// segment iterator (a few bytes per window); not ours to free. The leak
// checker reads this from the executable, not from the module.
extern "C" __attribute__((weak)) const char* __lsan_default_suppressions() {
    return "leak:libpocketsphinx.so\nleak:libsphinxbase.so\n";
}
#endif

namespace svk {

namespace {

// A build that could not be had: it fails at once with the reason.
class UnavailableBuild : public RecordingBuild {
public:
    explicit UnavailableBuild(std::string why) {
        result_.ok = false;
        result_.failure = svk::build::RecordingFailure::Other;
        result_.error = std::move(why);
    }
    void run() override { control_.finish(); }
    svk::align::JobControl& control() override { return control_; }
    const svk::build::RecordingResult& result() const override { return result_; }

private:
    svk::align::JobControl control_;
    svk::build::RecordingResult result_;
};

// The aligner module and its one worker, which runs every build.
runtime::Module& alignerModule() {
    static runtime::Module module("saruvok-align", kSvkCreateRecordingBuildSymbol);
    return module;
}

QString clockText(double t) {
    if (t < 0) t = 0;
    const int tenths = int(std::lround(t * 10));
    return QStringLiteral("%1:%2.%3")
        .arg(tenths / 600)
        .arg((tenths / 10) % 60, 2, 10, QLatin1Char('0'))
        .arg(tenths % 10);
}

// The job's stage, for the learner.
QString stageText(svk::align::JobStage stage) {
    using svk::align::JobStage;
    switch (stage) {
    case JobStage::ReadingRecording:
        return QStringLiteral("録音を読み込んでいます");
    case JobStage::LookingUpPronunciations:
        return QStringLiteral("発音を調べています");
    case JobStage::AligningWords:
        return QStringLiteral("単語の位置を合わせています");
    case JobStage::WritingLesson:
        return QStringLiteral("教材を書き出しています");
    case JobStage::Preparing:
        break;
    }
    return QStringLiteral("準備しています");
}

} // namespace

void setAlignerModuleFolders(QStringList folders) {
    std::vector<std::string> where;
    for (const QString& folder : std::as_const(folders))
        where.push_back(QFile::encodeName(folder).toStdString());
    alignerModule().setFolders(std::move(where));
}

std::unique_ptr<RecordingBuild> makeAlignerBuild(svk::build::RecordingRequest request) {
    runtime::LoadError error;
    const auto create = alignerModule().factoryAs<SvkCreateRecordingBuild>(error);
    if (!create)
        return std::make_unique<UnavailableBuild>(
            alignerModule().openFailureText("the aligner module", error));
    return std::unique_ptr<RecordingBuild>(create(&request));
}

QString lessonFileBaseFor(const QString& title) {
    QString out;
    for (const QChar c : title) {
        if (c.isSpace())
            out += QLatin1Char(' ');
        else if (c.unicode() < 0x20 || c == QChar(0x7F) ||
                 QStringLiteral("\\/:*?\"<>|").contains(c))
            out += QLatin1Char('_');
        else
            out += c;
    }
    out = out.simplified();
    if (out.size() > 60) out.truncate(60);
    // Windows drops trailing dots and blanks; a leading dot hides the file.
    while (!out.isEmpty() && (out.front() == QLatin1Char('.') || out.front() == QLatin1Char(' ')))
        out.remove(0, 1);
    while (!out.isEmpty() && (out.back() == QLatin1Char('.') || out.back() == QLatin1Char(' ')))
        out.chop(1);
    if (out.isEmpty()) return QStringLiteral("recording");
    static const QRegularExpression reserved(
        QStringLiteral("^(con|prn|aux|nul|com[0-9]|lpt[0-9])(\\..*)?$"),
        QRegularExpression::CaseInsensitiveOption);
    if (reserved.match(out).hasMatch()) out.prepend(QLatin1Char('_'));
    // The start-up copies the demo lesson over its own name in this folder.
    if (out.compare(QStringLiteral("default_lesson"), Qt::CaseInsensitive) == 0)
        out += QStringLiteral("_own");
    return out;
}

QString timeLeftText(double seconds) {
    if (seconds < 0) return QStringLiteral("残り時間を計算しています");
    const int s = int(std::ceil(seconds));
    if (s < 60) return QStringLiteral("残り約 %1秒").arg(s);
    return QStringLiteral("残り約 %1分%2秒").arg(s / 60).arg(s % 60);
}

QString recordingFailureText(const svk::build::RecordingResult& r) {
    const std::string& e = r.error;
    QString text;
    if (!r.unaligned.empty()) {
        const int total = int(r.scoreGaps.size());
        text = total > 0 ? QStringLiteral("%1文のうち%2文が、録音と原稿で合いませんでした。")
                               .arg(total)
                               .arg(r.unaligned.size())
                         : QStringLiteral("録音と原稿で合わない文がありました。");
        text += QStringLiteral("教材は作っていません。次の文の原稿と録音を確かめてください。\n");
        for (const auto& u : r.unaligned) {
            const bool missing = !u.found;
            text += QStringLiteral("\n・第%1文（%2〜%3）「%4」\n　%5")
                        .arg(u.number)
                        .arg(clockText(u.start), clockText(u.end), QString::fromStdString(u.text),
                             missing ? QStringLiteral("録音の中にこの文が見つかりません。")
                                     : QStringLiteral("録音の音声がこの文と合いません。"));
        }
    } else {
        using svk::build::RecordingFailure;
        switch (r.failure) {
        case RecordingFailure::AudioUnreadable:
            text = QStringLiteral("録音ファイルを音声として読めませんでした。"
                                  "WAV・FLAC・Ogg・Opus・MP3 の音声ファイルを選んでください。");
            break;
        case RecordingFailure::TranscriptEmpty:
            text = QStringLiteral(
                "原稿が空です。録音の英文を書いた原稿を選ぶか、貼り付けてください。");
            break;
        case RecordingFailure::NotEnglish:
            text = QStringLiteral(
                "原稿が英語ではないようです。録音で話されている英文をそのまま使ってください。");
            break;
        case RecordingFailure::RecordingTooShort:
            text = QStringLiteral(
                "録音が原稿に比べて短すぎます。録音と原稿の組み合わせが正しいか確かめてください。");
            break;
        case RecordingFailure::RecordingTooLong:
            text = QStringLiteral(
                "録音が原稿に比べて長すぎます。原稿に録音の全部が書かれているか確かめてください。");
            break;
        case RecordingFailure::TranscriptUnreadable:
            text = QStringLiteral("原稿ファイルを読めませんでした。");
            break;
        case RecordingFailure::NoPronunciation:
            text = QStringLiteral("読み方の分からない語が原稿にあります。綴りを確かめてください。");
            break;
        case RecordingFailure::CannotWrite:
            text = QStringLiteral(
                "教材ファイルを保存できませんでした。保存先に書き込めるか確かめてください。");
            break;
        case RecordingFailure::OutputIsInput:
            text = QStringLiteral(
                "教材の保存先が録音か原稿と同じです。別の題名か保存先を選んでください。");
            break;
        case RecordingFailure::Cancelled:
            text = QStringLiteral("取り消しました。教材は作っていません。");
            break;
        default:
            text = QStringLiteral("教材を作れませんでした。");
            break;
        }
    }
    if (!e.empty()) text += QStringLiteral("\n\n詳細:\n") + QString::fromStdString(e).trimmed();
    return text;
}

RecordingLessonDialog::RecordingLessonDialog(QString lessonFolder, QWidget* parent)
    : QDialog(parent), folder_(std::move(lessonFolder)) {
    setObjectName("RecordingLessonDialog");
    setWindowTitle(QStringLiteral("録音から教材を作る"));
    buildControls();
    timer_ = new QTimer(this);
    timer_->setInterval(100);
    connect(timer_, &QTimer::timeout, this, [this] { poll(); });
}

RecordingLessonDialog::~RecordingLessonDialog() {
    cancelAndWait();
}

void RecordingLessonDialog::buildControls() {
    auto* top = new QVBoxLayout(this);
    auto* intro = new QLabel(
        QStringLiteral(
            "英語の録音とその原稿（英文）から、文・節・句・単語ごとに練習できる教材を作ります。"),
        this);
    intro->setWordWrap(true);
    top->addWidget(intro);

    form_ = new QWidget(this);
    auto* grid = new QFormLayout(form_);
    grid->setContentsMargins(0, 0, 0, 0);

    auto fileRow = [this](QLineEdit*& edit, QPushButton*& button, const char* editName,
                          const char* buttonName, const QString& buttonText) {
        auto* row = new QHBoxLayout;
        edit = new QLineEdit(form_);
        edit->setObjectName(editName);
        button = new QPushButton(buttonText, form_);
        button->setObjectName(buttonName);
        row->addWidget(edit, 1);
        row->addWidget(button);
        return row;
    };

    auto* audioRow = fileRow(edAudio, btAudio, "edAudio", "btAudio", QStringLiteral("参照(&B)..."));
    edAudio->setPlaceholderText(QStringLiteral("WAV・FLAC・Ogg・Opus・MP3"));
    auto* audioLabel = new QLabel(QStringLiteral("録音ファイル(&A):"), form_);
    audioLabel->setBuddy(edAudio);
    grid->addRow(audioLabel, audioRow);

    rbTranscriptFile = new QRadioButton(QStringLiteral("原稿ファイル(&F):"), form_);
    rbTranscriptFile->setObjectName("rbTranscriptFile");
    rbTranscriptFile->setChecked(true);
    auto* transcriptRow = fileRow(edTranscript, btTranscript, "edTranscript", "btTranscript",
                                  QStringLiteral("参照(&R)..."));
    edTranscript->setPlaceholderText(QStringLiteral("英文のテキストファイル（UTF-8）"));
    grid->addRow(rbTranscriptFile, transcriptRow);

    rbTranscriptPaste = new QRadioButton(QStringLiteral("原稿を貼り付ける(&P):"), form_);
    rbTranscriptPaste->setObjectName("rbTranscriptPaste");
    mmPaste = new QPlainTextEdit(form_);
    mmPaste->setObjectName("mmPaste");
    mmPaste->setPlaceholderText(
        QStringLiteral("録音で話されている英文をここに貼り付けてください。"));
    mmPaste->setMinimumHeight(90);
    mmPaste->setTabChangesFocus(true);
    grid->addRow(rbTranscriptPaste, mmPaste);
    auto* group = new QButtonGroup(this);
    group->addButton(rbTranscriptFile);
    group->addButton(rbTranscriptPaste);

    edTitle = new QLineEdit(form_);
    edTitle->setObjectName("edTitle");
    edTitle->setPlaceholderText(QStringLiteral("空のときは録音ファイルの名前"));
    auto* titleLabel = new QLabel(QStringLiteral("題名(&T):"), form_);
    titleLabel->setBuddy(edTitle);
    grid->addRow(titleLabel, edTitle);

    lbFolder = new QLabel(QDir::toNativeSeparators(folder_), form_);
    lbFolder->setObjectName("lbFolder");
    lbFolder->setWordWrap(true);
    lbFolder->setTextInteractionFlags(Qt::TextSelectableByMouse);
    grid->addRow(new QLabel(QStringLiteral("保存先:"), form_), lbFolder);
    top->addWidget(form_);

    pbProgress = new QProgressBar(this);
    pbProgress->setObjectName("pbProgress");
    pbProgress->setRange(0, 1000);
    pbProgress->setValue(0);
    pbProgress->setTextVisible(false);
    top->addWidget(pbProgress);
    lbStatus = new QLabel(this);
    lbStatus->setObjectName("lbStatus");
    lbStatus->setWordWrap(true);
    top->addWidget(lbStatus);

    mmMessage = new QPlainTextEdit(this);
    mmMessage->setObjectName("mmMessage");
    mmMessage->setReadOnly(true);
    mmMessage->setMinimumHeight(160);
    mmMessage->hide();
    top->addWidget(mmMessage);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btStart = new QPushButton(QStringLiteral("作成(&S)"), this);
    btStart->setObjectName("btStart");
    btStart->setDefault(true);
    btCancel = new QPushButton(QStringLiteral("閉じる(&C)"), this);
    btCancel->setObjectName("btCancel");
    buttons->addWidget(btStart);
    buttons->addWidget(btCancel);
    top->addLayout(buttons);

    connect(btAudio, &QPushButton::clicked, this, [this] { browse(true); });
    connect(btTranscript, &QPushButton::clicked, this, [this] { browse(false); });
    connect(rbTranscriptFile, &QRadioButton::toggled, this, [this] { updateTranscriptMode(); });
    connect(btStart, &QPushButton::clicked, this, [this] { start(); });
    connect(btCancel, &QPushButton::clicked, this,
            [this] { running() ? cancelBuild() : reject(); });
    updateTranscriptMode();
    resize(560, sizeHint().height());
}

void RecordingLessonDialog::updateTranscriptMode() {
    const bool file = rbTranscriptFile->isChecked();
    edTranscript->setEnabled(file);
    btTranscript->setEnabled(file);
    mmPaste->setEnabled(!file);
}

void RecordingLessonDialog::browse(bool audio) {
    QString path;
    if (pickFile) {
        path = pickFile(audio);
    } else if (audio) {
        path = QFileDialog::getOpenFileName(
            this, QStringLiteral("録音ファイルを選ぶ"), QFileInfo(edAudio->text()).absolutePath(),
            QStringLiteral(
                "音声ファイル (*.wav *.flac *.ogg *.opus *.mp3 *.WAV *.FLAC *.OGG *.OPUS *.MP3);;"
                "すべてのファイル (*)"));
    } else {
        const QString start = edTranscript->text().isEmpty()
                                  ? QFileInfo(edAudio->text()).absolutePath()
                                  : QFileInfo(edTranscript->text()).absolutePath();
        path = QFileDialog::getOpenFileName(
            this, QStringLiteral("原稿ファイルを選ぶ"), start,
            QStringLiteral("テキストファイル (*.txt *.TXT);;すべてのファイル (*)"));
    }
    if (path.isEmpty()) return;
    if (audio) {
        edAudio->setText(QDir::toNativeSeparators(path));
        if (edTitle->text().trimmed().isEmpty())
            edTitle->setText(QFileInfo(path).completeBaseName());
    } else {
        edTranscript->setText(QDir::toNativeSeparators(path));
        rbTranscriptFile->setChecked(true);
    }
}

void RecordingLessonDialog::showMessage(const QString& text) {
    mmMessage->setPlainText(text);
    mmMessage->setVisible(!text.isEmpty());
    // The message gets room of its own: the dialog grows to show it.
    if (!text.isEmpty() && height() < sizeHint().height()) resize(width(), sizeHint().height());
}

void RecordingLessonDialog::setInputsEnabled(bool on) {
    form_->setEnabled(on);
    btStart->setEnabled(on);
    btCancel->setEnabled(true);
    btCancel->setText(on ? QStringLiteral("閉じる(&C)") : QStringLiteral("キャンセル(&C)"));
}

void RecordingLessonDialog::start() {
    if (running()) return;
    showMessage(QString());
    lbStatus->clear();
    pbProgress->setValue(0);

    const QString audio = QDir::fromNativeSeparators(edAudio->text().trimmed());
    if (audio.isEmpty()) return showMessage(QStringLiteral("録音ファイルを選んでください。"));
    if (!QFileInfo(audio).isFile())
        return showMessage(QStringLiteral("録音ファイルが見つかりません。\n\n詳細:\n") +
                           QDir::toNativeSeparators(audio));

    QString transcript;
    std::unique_ptr<QTemporaryDir> pasteDir;
    if (rbTranscriptFile->isChecked()) {
        transcript = QDir::fromNativeSeparators(edTranscript->text().trimmed());
        if (transcript.isEmpty())
            return showMessage(QStringLiteral("原稿ファイルを選ぶか、原稿を貼り付けてください。"));
        if (!QFileInfo(transcript).isFile())
            return showMessage(QStringLiteral("原稿ファイルが見つかりません。\n\n詳細:\n") +
                               QDir::toNativeSeparators(transcript));
    } else {
        const QString text = mmPaste->toPlainText();
        if (text.trimmed().isEmpty())
            return showMessage(QStringLiteral("原稿の英文を貼り付けてください。"));
        pasteDir = std::make_unique<QTemporaryDir>();
        QFile f(pasteDir->isValid() ? pasteDir->filePath(QStringLiteral("transcript.txt"))
                                    : QString());
        if (!pasteDir->isValid() || !f.open(QIODevice::WriteOnly) || f.write(text.toUtf8()) < 0 ||
            !f.flush())
            return showMessage(
                QStringLiteral("貼り付けた原稿を一時ファイルに書けませんでした。\n\n詳細:\n") +
                f.errorString());
        transcript = f.fileName();
    }

    QString title = edTitle->text().simplified();
    if (title.isEmpty()) title = QFileInfo(audio).completeBaseName();

    if (!QDir().mkpath(folder_))
        return showMessage(QStringLiteral("保存先のフォルダーを作れませんでした。\n\n詳細:\n") +
                           QDir::toNativeSeparators(folder_));
    const QDir dir(folder_);
    const QString base = lessonFileBaseFor(title);
    auto taken = [&dir](const QString& b) {
        return QFileInfo::exists(dir.filePath(b + QStringLiteral(".svk"))) ||
               QFileInfo::exists(dir.filePath(b + QStringLiteral(".txt")));
    };
    QString name = base;
    if (taken(base)) {
        const QString file = base + QStringLiteral(".svk");
        int choice = 2;
        if (askReplace) {
            choice = askReplace(file);
        } else {
            QMessageBox box(
                QMessageBox::Question, windowTitle(),
                QStringLiteral("「%1」という教材がすでにあります。置き換えますか？").arg(file),
                QMessageBox::NoButton, this);
            QPushButton* replace =
                box.addButton(QStringLiteral("置き換える(&O)"), QMessageBox::DestructiveRole);
            QPushButton* rename =
                box.addButton(QStringLiteral("別の名前で保存(&N)"), QMessageBox::AcceptRole);
            box.addButton(QStringLiteral("やめる(&Q)"), QMessageBox::RejectRole);
            box.setDefaultButton(rename);
            box.exec();
            choice = box.clickedButton() == replace ? 0 : box.clickedButton() == rename ? 1 : 2;
        }
        if (choice == 1) {
            for (int n = 2; taken(name); ++n)
                name = QStringLiteral("%1 (%2)").arg(base).arg(n);
        } else if (choice != 0) {
            return;
        }
    }
    outputPath_ = dir.filePath(name + QStringLiteral(".svk"));

    svk::build::RecordingRequest request;
    request.recordingPath = QFile::encodeName(audio).toStdString();
    request.transcriptPath = QFile::encodeName(transcript).toStdString();
    request.title = title.toStdString();
    request.outputPath = QFile::encodeName(outputPath_).toStdString();
    build_ = makeBuild(std::move(request));
    pasteDir_ = std::move(pasteDir);
    setInputsEnabled(false);
    lbStatus->setText(QStringLiteral("準備しています…"));
    // The dialog keeps the build until the job is ready, so the worker's
    // pointer stays good; the timer watches the job's progress and end.
    job_ = alignerModule().worker().post([build = build_.get()] { build->run(); });
    timer_->start();
}

void RecordingLessonDialog::poll() {
    if (!build_) return;
    if (job_.wait_for(std::chrono::seconds(0)) == std::future_status::ready) return finished();
    const svk::align::JobProgress p = build_->control().progress();
    pbProgress->setValue(int(std::lround(std::clamp(p.fraction, 0.0, 1.0) * 1000)));
    if (build_->control().cancelled())
        lbStatus->setText(QStringLiteral("取り消しています…"));
    else
        lbStatus->setText(stageText(p.stage) + QStringLiteral("…　") + timeLeftText(p.secondsLeft));
}

void RecordingLessonDialog::finished() {
    timer_->stop();
    job_.wait();
    job_ = {};
    const svk::build::RecordingResult result = build_->result();
    build_.reset();
    pasteDir_.reset(); // the pasted transcript goes with the build
    setInputsEnabled(true);
    if (result.ok) {
        // The dialog opens empty of this build's state next time.
        pbProgress->setValue(0);
        lbStatus->clear();
        const QString path = QFile::decodeName(QByteArray::fromStdString(result.lessonPath));
        accept();
        if (onLessonReady) onLessonReady(path);
        return;
    }
    pbProgress->setValue(0);
    if (result.cancelled) {
        lbStatus->setText(QStringLiteral("作成を取り消しました。ファイルは何も残っていません。"));
        if (closeWhenDone_) {
            closeWhenDone_ = false;
            QDialog::reject();
        }
        return;
    }
    lbStatus->setText(QStringLiteral("教材を作れませんでした。"));
    showMessage(recordingFailureText(result));
    if (closeWhenDone_) {
        closeWhenDone_ = false;
        QDialog::reject();
    }
}

void RecordingLessonDialog::cancelBuild() {
    if (!running()) return;
    build_->control().cancel();
    lbStatus->setText(QStringLiteral("取り消しています…"));
    btCancel->setEnabled(false);
}

void RecordingLessonDialog::reject() {
    if (!running()) {
        QDialog::reject();
        return;
    }
    // Closing the dialog cancels the build; it closes once the worker has cleaned up.
    closeWhenDone_ = true;
    cancelBuild();
}

void RecordingLessonDialog::cancelAndWait() {
    if (!job_.valid()) return;
    build_->control().cancel();
    job_.wait();
    job_ = {};
    timer_->stop();
    build_.reset();
    pasteDir_.reset();
}

} // namespace svk

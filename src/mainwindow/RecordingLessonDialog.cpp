// The dialog that makes a lesson from a recording (see RecordingLessonDialog.h).
#include "mainwindow/RecordingLessonDialog.h"

#include "mainwindow/ImportFiles.h"
#include "runtime/Module.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// The aligner module's pocketsphinx 5prealpha leaks the list behind its
// segment iterator (a few bytes per window), and libsrt (which FFmpeg,
// opened on the module's worker, pulls in) leaves an object of its
// loading-time initialiser unreachable once that worker has been joined;
// neither is ours to free. The leak checker reads this from the
// executable, not from the module.
extern "C" __attribute__((weak)) const char* __lsan_default_suppressions() {
    // Each line is one "leak:" pattern in the leak checker's suppression format, matched against
    // the library a leaked block came from.
    return "leak:libpocketsphinx.so\nleak:libsphinxbase.so\nleak:libsrt-gnutls.so\n";
}
#endif

namespace svk {

namespace {

// A build that could not be had: it fails at once with the reason.
class UnavailableBuild : public RecordingBuild {
public:
    // The result is set up as a failure with the reason as its English error. The dialog therefore
    // shows the generic sentence followed by the reason as 詳細.
    explicit UnavailableBuild(std::string why) {
        result_.ok = false;
        result_.failure = svk::build::RecordingFailure::Other;
        result_.error = std::move(why);
    }
    // run() only marks the control finished, so the posted job becomes ready at once and the
    // dialog's next poll reports the failure.
    void run() override { control_.finish(); }
    svk::align::JobControl& control() override { return control_; }
    const svk::build::RecordingResult& result() const override { return result_; }

private:
    svk::align::JobControl control_;
    svk::build::RecordingResult result_;
};

// The aligner module and its one worker, which runs every build and listing.
runtime::Module& alignerModule() {
    // A function-local static: one module object for the process, created on the first call and
    // shared by builds and track listings.
    static runtime::Module module("saruvok-align", kSvkAlignApiSymbol);
    return module;
}

// The module's table, or null with the reason in `why`.
const SvkAlignApi* alignerApi(std::string& why) {
    // Two ways to fail: the factory symbol cannot be found, in which case the module supplies its
    // own open-failure text, or the table it returns is null or too short.
    runtime::LoadError error;
    const auto api = alignerModule().factoryAs<SvkAlignApiFunction>(error);
    if (!api) {
        why = alignerModule().openFailureText("the aligner module", error);
        return nullptr;
    }
    const SvkAlignApi* table = api();
    // The table's reported size must reach past the end of listTracks. A module built with a
    // shorter table is refused before listTracks is called through it.
    if (!table || table->size < offsetof(SvkAlignApi, listTracks) + sizeof table->listTracks) {
        why = "the aligner module saruvok-align is of another version than the player";
        return nullptr;
    }
    return table;
}

// The job's stage, for the learner.
QString stageText(svk::align::JobStage stage) {
    using svk::align::JobStage;
    // Preparing, and any value outside the enum, fall through to the generic "preparing" text.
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

// A language tag in Japanese where it is a common one, else as tagged. (The
// aligner's own tag matching lives in the module, which the dialog does not
// link.)
QString languageText(const std::string& tag) {
    if (tag.empty()) return QStringLiteral("言語の表示なし");
    QString t = QString::fromStdString(tag).toLower();
    // Only the primary subtag is compared: "en-US" and "EN_gb" both become "en". With no
    // separator, indexOf gives -1 and left(-1) keeps the whole string.
    t = t.left(t.indexOf(QRegularExpression(QStringLiteral("[-_]"))));
    // Each row has room for four codes; rows with fewer leave the rest null, which is why the loop
    // skips null entries.
    static const struct {
        const char* codes[4];
        const char* name;
    } names[] = {
        {{"en", "eng", "english"}, "英語"},
        {{"ja", "jpn", "japanese"}, "日本語"},
        {{"zh", "chi", "zho", "chinese"}, "中国語"},
        {{"ko", "kor", "korean"}, "韓国語"},
        {{"fr", "fre", "fra", "french"}, "フランス語"},
        {{"de", "ger", "deu", "german"}, "ドイツ語"},
        {{"es", "spa", "spanish"}, "スペイン語"},
    };
    for (const auto& n : names)
        for (const char* code : n.codes)
            if (code && t == QLatin1String(code)) return QString::fromUtf8(n.name);
    // An unknown tag is shown as it came, in its original case.
    return QString::fromStdString(tag);
}

// Builds a track's label, for example "2: 英語 — Commentary (aac, 2ch, 1:02.5)"; the title part is
// left out when the track has none.
QString trackText(int index, const std::string& language, const std::string& title,
                  const QString& what) {
    QString text = QStringLiteral("%1: %2").arg(index).arg(languageText(language));
    if (!title.empty()) text += QStringLiteral(" — ") + QString::fromStdString(title);
    return text + QStringLiteral(" (") + what + QLatin1Char(')');
}

// Only text tracks are offered, because picture subtitles cannot be read as sentences, and each
// item carries the track index as its data. If the preferred index is not among them, the box
// keeps its first item.
void fillTracks(QComboBox* box, const std::vector<svk::align::SubtitleTrackInfo>& tracks,
                int preferred) {
    box->clear();
    for (const auto& t : tracks)
        if (t.text) box->addItem(subtitleTrackText(t), t.index);
    const int at = box->findData(preferred);
    if (at >= 0) box->setCurrentIndex(at);
}

// The pasted text's box: a few lines tall until the learner makes the
// dialog taller, so the dialog fits a small screen.
class PasteBox : public QPlainTextEdit {
public:
    using QPlainTextEdit::QPlainTextEdit;
    // Four text lines plus 12 pixels for the frame and margins. Only the hint is set, so the
    // layout can still give the box more room when the dialog is made taller.
    QSize sizeHint() const override {
        return {QPlainTextEdit::sizeHint().width(), fontMetrics().lineSpacing() * 4 + 12};
    }
};

} // namespace

// Folder names are converted to the platform's file-name bytes before the module, which takes
// plain strings, sees them.
void setAlignerModuleFolders(QStringList folders) {
    std::vector<std::string> where;
    for (const QString& folder : std::as_const(folders))
        where.push_back(QFile::encodeName(folder).toStdString());
    alignerModule().setFolders(std::move(where));
}

// The request is passed by pointer to createBuild while it is still alive here; the returned
// object is owned by the unique_ptr. If the module cannot be had, the build becomes an
// UnavailableBuild that fails with the reason.
std::unique_ptr<RecordingBuild> makeAlignerBuild(svk::build::RecordingRequest request) {
    std::string why;
    const SvkAlignApi* api = alignerApi(why);
    if (!api) return std::make_unique<UnavailableBuild>(why);
    return std::unique_ptr<RecordingBuild>(api->createBuild(&request));
}

MediaTracks listTracksWithAligner(const std::string& path) {
    MediaTracks out;
    // When the module cannot be had, the reason goes into out.error and the track lists stay
    // empty.
    if (const SvkAlignApi* api = alignerApi(out.error)) api->listTracks(path.c_str(), &out);
    return out;
}

QString audioTrackText(const svk::align::AudioTrackInfo& t) {
    QString what = QString::fromStdString(t.codec);
    // The channel count and length are added only when they are positive.
    if (t.channels > 0) what += QStringLiteral(", %1ch").arg(t.channels);
    if (t.seconds > 0) what += QStringLiteral(", ") + clockText(t.seconds);
    return trackText(t.index, t.language, t.title, what);
}

QString subtitleTrackText(const svk::align::SubtitleTrackInfo& t) {
    return trackText(t.index, t.language, t.title,
                     t.text ? QString::fromStdString(t.codec)
                            : QStringLiteral("画像の字幕のため読めません"));
}

// Turns a title into a file-name base, for example "  My: talk? " into "My_ talk_": whitespace
// becomes spaces, control characters and characters Windows forbids become '_', then runs of
// spaces are collapsed.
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
    // The cut to 60 characters comes before the trimming below, so a cut that ends on a space or
    // dot is trimmed as well.
    if (out.size() > 60) out.truncate(60);
    // Windows drops trailing dots and blanks; a leading dot hides the file.
    while (!out.isEmpty() && (out.front() == QLatin1Char('.') || out.front() == QLatin1Char(' ')))
        out.remove(0, 1);
    while (!out.isEmpty() && (out.back() == QLatin1Char('.') || out.back() == QLatin1Char(' ')))
        out.chop(1);
    // A title made only of dots or blanks, such as "...", is left empty and gets the fixed base
    // "recording".
    if (out.isEmpty()) return QStringLiteral("recording");
    static const QRegularExpression reserved(
        QStringLiteral("^(con|prn|aux|nul|com[0-9]|lpt[0-9])(\\..*)?$"),
        QRegularExpression::CaseInsensitiveOption);
    // Windows device names are refused with or without an extension, so "con" and "CON.txt" gain a
    // leading '_'; "console" does not match, because the name must end or continue with a dot.
    if (reserved.match(out).hasMatch()) out.prepend(QLatin1Char('_'));
    // The start-up copies the demo lesson over its own name in this folder.
    if (out.compare(QStringLiteral("default_lesson"), Qt::CaseInsensitive) == 0)
        out += QStringLiteral("_own");
    return out;
}

// Two timers are used: timer_ ticks every 100 ms and drives poll() for both the track listing and
// the build, while the single-shot listDelay_ is restarted on each edit of the recording's name.
RecordingLessonDialog::RecordingLessonDialog(QString lessonFolder, QWidget* parent)
    : QDialog(parent), folder_(std::move(lessonFolder)) {
    setObjectName("RecordingLessonDialog");
    setWindowTitle(QStringLiteral("録音から教材を作る"));
    setAcceptDrops(true);
    timer_ = new QTimer(this);
    timer_->setInterval(100);
    connect(timer_, &QTimer::timeout, this, [this] { poll(); });
    // The tracks are listed once the name has stopped changing under the keys.
    listDelay_ = new QTimer(this);
    listDelay_->setSingleShot(true);
    listDelay_->setInterval(300);
    connect(listDelay_, &QTimer::timeout, this, [this] { startListing(); });
    buildControls();
}

RecordingLessonDialog::~RecordingLessonDialog() {
    // cancelAndWait blocks until the worker has left run(), so build_ is not freed while it is
    // still in use.
    cancelAndWait();
    if (listing_.valid()) listing_.wait(); // the lister may be a caller's and go with it
}

// Builds every control once. The track rows start hidden and are shown by tracksListed only for
// the file they were listed from.
void RecordingLessonDialog::buildControls() {
    auto* top = new QVBoxLayout(this);
    auto* intro = new QLabel(
        QStringLiteral("英語の録音や動画と、その英文（字幕か原稿）から、文・節・句・単語ごとに"
                       "練習できる教材を作ります。ファイルはこの窓にドロップしても入ります。"),
        this);
    intro->setWordWrap(true);
    top->addWidget(intro);

    form_ = new QWidget(this);
    auto* formLayout = new QVBoxLayout(form_);
    formLayout->setContentsMargins(0, 0, 0, 0);

    // Builds a row with a line edit and a button; the new widgets are written back through the
    // reference parameters into the dialog's members.
    auto fileRow = [this](QWidget* parent, QLineEdit*& edit, QPushButton*& button,
                          const char* editName, const char* buttonName, const QString& buttonText) {
        auto* row = new QHBoxLayout;
        edit = new QLineEdit(parent);
        edit->setObjectName(editName);
        button = new QPushButton(buttonText, parent);
        button->setObjectName(buttonName);
        row->addWidget(edit, 1);
        row->addWidget(button);
        return row;
    };
    // AdjustToContents lets a long track label widen its combo box.
    auto trackBox = [](QWidget* parent, const char* name) {
        auto* box = new QComboBox(parent);
        box->setObjectName(name);
        box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        return box;
    };

    // The recording.
    auto* recording = new QWidget(form_);
    recordingGrid_ = new QFormLayout(recording);
    recordingGrid_->setContentsMargins(0, 0, 0, 0);
    auto* audioRow =
        fileRow(recording, edAudio, btAudio, "edAudio", "btAudio", QStringLiteral("参照(&B)..."));
    edAudio->setPlaceholderText(
        QStringLiteral("MP4・M4A・MKV・WebM・MOV・MP3・Opus・Ogg・FLAC・WAV"));
    auto* audioLabel = new QLabel(QStringLiteral("録音・動画ファイル(&A):"), recording);
    audioLabel->setBuddy(edAudio);
    recordingGrid_->addRow(audioLabel, audioRow);
    cbAudioTrack = trackBox(recording, "cbAudioTrack");
    auto* trackLabel = new QLabel(QStringLiteral("音声トラック(&U):"), recording);
    trackLabel->setBuddy(cbAudioTrack);
    recordingGrid_->addRow(trackLabel, cbAudioTrack);
    // This row is shown by tracksListed only when the file has more than one audio track.
    recordingGrid_->setRowVisible(cbAudioTrack, false);
    formLayout->addWidget(recording);

    // The English text.
    auto* english = new QGroupBox(QStringLiteral("英文"), form_);
    englishGrid_ = new QFormLayout(english);
    rbTranscriptFile = new QRadioButton(QStringLiteral("字幕・原稿ファイル(&F):"), english);
    rbTranscriptFile->setObjectName("rbTranscriptFile");
    rbTranscriptFile->setChecked(true);
    auto* transcriptRow = fileRow(english, edTranscript, btTranscript, "edTranscript",
                                  "btTranscript", QStringLiteral("参照(&R)..."));
    edTranscript->setPlaceholderText(
        QStringLiteral("字幕（SRT・WebVTT・ASS）か、英文のテキストファイル"));
    englishGrid_->addRow(rbTranscriptFile, transcriptRow);
    rbSubtitleTrack = new QRadioButton(QStringLiteral("動画の字幕(&V):"), english);
    rbSubtitleTrack->setObjectName("rbSubtitleTrack");
    cbSubtitleTrack = trackBox(english, "cbSubtitleTrack");
    englishGrid_->addRow(rbSubtitleTrack, cbSubtitleTrack);
    englishGrid_->setRowVisible(cbSubtitleTrack, false);
    rbTranscriptPaste = new QRadioButton(QStringLiteral("英文を貼り付ける(&P):"), english);
    rbTranscriptPaste->setObjectName("rbTranscriptPaste");
    mmPaste = new PasteBox(english);
    mmPaste->setObjectName("mmPaste");
    mmPaste->setPlaceholderText(
        QStringLiteral("録音で話されている英文をここに貼り付けてください。"));
    mmPaste->setTabChangesFocus(true);
    englishGrid_->addRow(rbTranscriptPaste, mmPaste);
    auto* englishGroup = new QButtonGroup(this);
    englishGroup->addButton(rbTranscriptFile);
    englishGroup->addButton(rbSubtitleTrack);
    englishGroup->addButton(rbTranscriptPaste);
    formLayout->addWidget(english, 1);

    // The Japanese meaning.
    auto* japanese = new QGroupBox(QStringLiteral("日本語訳（なくても作れます）"), form_);
    japaneseGrid_ = new QFormLayout(japanese);
    rbJapaneseNone = new QRadioButton(QStringLiteral("なし(&N)"), japanese);
    rbJapaneseNone->setObjectName("rbJapaneseNone");
    rbJapaneseNone->setChecked(true);
    japaneseGrid_->addRow(rbJapaneseNone);
    rbJapaneseFile = new QRadioButton(QStringLiteral("字幕・訳文ファイル(&J):"), japanese);
    rbJapaneseFile->setObjectName("rbJapaneseFile");
    auto* japaneseRow = fileRow(japanese, edJapanese, btJapanese, "edJapanese", "btJapanese",
                                QStringLiteral("参照(&E)..."));
    edJapanese->setPlaceholderText(
        QStringLiteral("日本語の字幕か、英文の一文に一行ずつ訳を書いたテキストファイル"));
    japaneseGrid_->addRow(rbJapaneseFile, japaneseRow);
    rbJapaneseTrack = new QRadioButton(QStringLiteral("動画の字幕(&D):"), japanese);
    rbJapaneseTrack->setObjectName("rbJapaneseTrack");
    cbJapaneseTrack = trackBox(japanese, "cbJapaneseTrack");
    japaneseGrid_->addRow(rbJapaneseTrack, cbJapaneseTrack);
    japaneseGrid_->setRowVisible(cbJapaneseTrack, false);
    auto* japaneseGroup = new QButtonGroup(this);
    japaneseGroup->addButton(rbJapaneseNone);
    japaneseGroup->addButton(rbJapaneseFile);
    japaneseGroup->addButton(rbJapaneseTrack);
    formLayout->addWidget(japanese);

    // Title, folder and how sentences that do not match are handled.
    auto* rest = new QWidget(form_);
    auto* grid = new QFormLayout(rest);
    grid->setContentsMargins(0, 0, 0, 0);
    edTitle = new QLineEdit(rest);
    edTitle->setObjectName("edTitle");
    edTitle->setPlaceholderText(QStringLiteral("空のときは録音ファイルの名前"));
    auto* titleLabel = new QLabel(QStringLiteral("題名(&T):"), rest);
    titleLabel->setBuddy(edTitle);
    grid->addRow(titleLabel, edTitle);
    lbFolder = new QLabel(QDir::toNativeSeparators(folder_), rest);
    lbFolder->setObjectName("lbFolder");
    lbFolder->setWordWrap(true);
    lbFolder->setTextFormat(Qt::PlainText);
    lbFolder->setTextInteractionFlags(Qt::TextSelectableByMouse);
    grid->addRow(new QLabel(QStringLiteral("保存先:"), rest), lbFolder);
    // Ticked by default: real subtitles nearly always hold a cue or two that
    // is not said as written (lyrics, captions on screen), and a long file
    // that stops for one of them would have to be aligned again; what is
    // left out is listed with its times once the lesson is made.
    cbSkipUnaligned = new QCheckBox(QStringLiteral("合わない文を除いて作る(&K)"), rest);
    cbSkipUnaligned->setObjectName("cbSkipUnaligned");
    cbSkipUnaligned->setChecked(true);
    auto* skipHelp = new QLabel(
        QStringLiteral("録音と合わない文（話されていない字幕や歌詞など）は除いて、残りの文で"
                       "作ります。除いた文は時刻と一緒にお知らせします。"
                       "外すと、合わない文が一つでもあれば作りません。"),
        rest);
    skipHelp->setObjectName("lbSkipHelp");
    skipHelp->setWordWrap(true);
    grid->addRow(cbSkipUnaligned);
    grid->addRow(skipHelp);
    formLayout->addWidget(rest);
    top->addWidget(form_, 1);

    pbProgress = new QProgressBar(this);
    pbProgress->setObjectName("pbProgress");
    // Progress runs from 0 to 1000, so a job fraction of 0.4567 shows as 457.
    pbProgress->setRange(0, 1000);
    pbProgress->setValue(0);
    pbProgress->setTextVisible(false);
    top->addWidget(pbProgress);
    lbStatus = new QLabel(this);
    lbStatus->setObjectName("lbStatus");
    lbStatus->setWordWrap(true);
    lbStatus->setTextFormat(Qt::PlainText);
    top->addWidget(lbStatus);

    mmMessage = new QPlainTextEdit(this);
    mmMessage->setObjectName("mmMessage");
    mmMessage->setReadOnly(true);
    mmMessage->setMinimumHeight(120);
    // The message box stays hidden until showMessage is given text, so the dialog starts at the
    // height of its form.
    mmMessage->hide();
    top->addWidget(mmMessage, 2);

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

    connect(btAudio, &QPushButton::clicked, this, [this] { browse(Pick::Recording); });
    connect(btTranscript, &QPushButton::clicked, this, [this] { browse(Pick::English); });
    connect(btJapanese, &QPushButton::clicked, this, [this] { browse(Pick::Japanese); });
    connect(edAudio, &QLineEdit::textChanged, this, [this] { recordingChanged(); });
    for (QRadioButton* rb : {rbTranscriptFile, rbSubtitleTrack, rbTranscriptPaste, rbJapaneseNone,
                             rbJapaneseFile, rbJapaneseTrack})
        connect(rb, &QRadioButton::toggled, this, [this] { updateModes(); });
    connect(btStart, &QPushButton::clicked, this, [this] { start(); });
    // While a build runs this button cancels it; otherwise it closes through the overridden
    // reject().
    connect(btCancel, &QPushButton::clicked, this,
            [this] { running() ? cancelBuild() : reject(); });
    // Run once so the enabled states match the radio buttons checked by default.
    updateModes();
    resize(600, sizeHint().height());
}

// Each input is enabled only while its own radio button is checked; the choices themselves are
// kept when they are disabled.
void RecordingLessonDialog::updateModes() {
    const bool file = rbTranscriptFile->isChecked();
    edTranscript->setEnabled(file);
    btTranscript->setEnabled(file);
    cbSubtitleTrack->setEnabled(rbSubtitleTrack->isChecked());
    mmPaste->setEnabled(rbTranscriptPaste->isChecked());
    edJapanese->setEnabled(rbJapaneseFile->isChecked());
    btJapanese->setEnabled(rbJapaneseFile->isChecked());
    cbJapaneseTrack->setEnabled(rbJapaneseTrack->isChecked());
}

void RecordingLessonDialog::browse(Pick pick) {
    QString path;
    const auto folderOf = [](const QLineEdit* e) { return QFileInfo(e->text()).absolutePath(); };
    // A pickFile hook, when set, replaces the file dialogs.
    if (pickFile) {
        path = pickFile(pick);
    } else if (pick == Pick::Recording) {
        path = QFileDialog::getOpenFileName(this, QStringLiteral("録音・動画ファイルを選ぶ"),
                                            folderOf(edAudio), recordingFileFilter());
    } else {
        QLineEdit* edit = pick == Pick::English ? edTranscript : edJapanese;
        // The English and Japanese dialogs open in the recording's folder until their own field
        // holds a path.
        const QString start = edit->text().isEmpty() ? folderOf(edAudio) : folderOf(edit);
        path = QFileDialog::getOpenFileName(this,
                                            pick == Pick::English
                                                ? QStringLiteral("英文の字幕・原稿を選ぶ")
                                                : QStringLiteral("日本語の字幕・訳文を選ぶ"),
                                            start, textFileFilter());
    }
    // A cancelled pick returns an empty path and changes nothing.
    if (path.isEmpty()) return;
    if (pick == Pick::Recording) {
        edAudio->setText(QDir::toNativeSeparators(path));
        // Browsing fills the title only when it is blank; completeBaseName drops only the last
        // suffix, so "talk.final.mp4" gives "talk.final".
        if (edTitle->text().trimmed().isEmpty())
            edTitle->setText(QFileInfo(path).completeBaseName());
    } else if (pick == Pick::English) {
        edTranscript->setText(QDir::toNativeSeparators(path));
        rbTranscriptFile->setChecked(true);
    } else {
        edJapanese->setText(QDir::toNativeSeparators(path));
        rbJapaneseFile->setChecked(true);
    }
}

bool RecordingLessonDialog::addFiles(const QStringList& paths) {
    // Files are refused during a build so the inputs do not change under it. A false return tells
    // dropEvent not to accept the drop.
    if (running()) return false;
    const ImportFiles files = sortImportFiles(paths);
    if (!files.recording.isEmpty()) {
        edAudio->setText(QDir::toNativeSeparators(files.recording));
        // Unlike browse, a dropped or added recording always overwrites the title.
        edTitle->setText(QFileInfo(files.recording).completeBaseName());
    }
    if (!files.english.isEmpty()) {
        edTranscript->setText(QDir::toNativeSeparators(files.english));
        rbTranscriptFile->setChecked(true);
    }
    if (!files.japanese.isEmpty()) {
        edJapanese->setText(QDir::toNativeSeparators(files.japanese));
        rbJapaneseFile->setChecked(true);
    }
    // Lesson files are reported together with the files that could not be used.
    QStringList unused = files.unused + files.lessons;
    if (unused.isEmpty()) {
        // An empty text hides the message box and lets the dialog give back its room.
        showMessage(QString());
    } else {
        QString text = QStringLiteral("次のファイルは使いませんでした。録音・動画、字幕、"
                                      "原稿（.txt）のどれでもないか、同じ種類のファイルが"
                                      "ほかにもあったためです:\n");
        for (const QString& u : std::as_const(unused))
            text += QStringLiteral("\n・") + QDir::toNativeSeparators(u);
        showMessage(text);
    }
    return true;
}

void RecordingLessonDialog::dragEnterEvent(QDragEnterEvent* e) {
    // Only drags that carry URLs are accepted, and none while a build runs.
    if (!running() && e->mimeData()->hasUrls()) e->acceptProposedAction();
}

void RecordingLessonDialog::dropEvent(QDropEvent* e) {
    QStringList paths;
    for (const QUrl& url : e->mimeData()->urls())
        if (url.isLocalFile()) paths << url.toLocalFile();
    // Non-local URLs are ignored; the drop is accepted only if addFiles took the paths.
    if (!paths.isEmpty() && addFiles(paths)) e->acceptProposedAction();
}

void RecordingLessonDialog::recordingChanged() {
    // The tracks shown belong to the file named; another name hides them
    // until its own are listed.
    const QString path = QDir::fromNativeSeparators(edAudio->text().trimmed());
    // When the name matches the listed path, the shown tracks are kept; any other name clears all
    // three boxes at once.
    if (path != listedPath_) {
        listedPath_.clear();
        recordingGrid_->setRowVisible(cbAudioTrack, false);
        englishGrid_->setRowVisible(cbSubtitleTrack, false);
        japaneseGrid_->setRowVisible(cbJapaneseTrack, false);
        cbAudioTrack->clear();
        cbSubtitleTrack->clear();
        cbJapaneseTrack->clear();
        // The radio buttons move off the track sources, since their boxes were just cleared.
        if (rbSubtitleTrack->isChecked()) rbTranscriptFile->setChecked(true);
        if (rbJapaneseTrack->isChecked()) rbJapaneseNone->setChecked(true);
    }
    // Restarted on every change, so listing begins 300 ms after the last keystroke.
    listDelay_->start();
}

void RecordingLessonDialog::startListing() {
    const QString path = QDir::fromNativeSeparators(edAudio->text().trimmed());
    // A listing already running is not doubled; poll() starts a new one if the name changed
    // meanwhile.
    if (listing() || path.isEmpty() || path == listedPath_) return; // poll() lists again if needed
    // Only regular files: a pipe or a device would block the worker.
    if (!inputFileProblem(path, QString()).isEmpty()) return;
    listingPath_ = path;
    // The lambda keeps its own copy of the shared pointer and of the listTracks function. The
    // worker therefore writes into an object that stays alive even if listed_ is replaced, and
    // does not use the hook through the dialog.
    listed_ = std::make_shared<MediaTracks>();
    listing_ = alignerModule().worker().post(
        [out = listed_, lister = listTracks, file = QFile::encodeName(path).toStdString()] {
            // With no lister set, the result stays an empty MediaTracks.
            if (lister) *out = lister(file);
        });
    timer_->start();
}

void RecordingLessonDialog::tracksListed(const MediaTracks& t) {
    // The combo contents now belong to this path; start() compares against it to know whether the
    // selections can be trusted.
    listedPath_ = listingPath_;
    cbAudioTrack->clear();
    for (const auto& a : t.audio)
        cbAudioTrack->addItem(audioTrackText(a), a.index);
    if (const int at = cbAudioTrack->findData(t.defaultAudio); at >= 0)
        cbAudioTrack->setCurrentIndex(at);
    recordingGrid_->setRowVisible(cbAudioTrack, t.audio.size() > 1);

    fillTracks(cbSubtitleTrack, t.subtitles, t.defaultEnglish);
    fillTracks(cbJapaneseTrack, t.subtitles, t.defaultJapanese);
    // Both subtitle boxes are filled from the same list, so one count decides whether both rows
    // are shown.
    const bool anyText = cbSubtitleTrack->count() > 0;
    englishGrid_->setRowVisible(cbSubtitleTrack, anyText);
    japaneseGrid_->setRowVisible(cbJapaneseTrack, anyText);
    // The video's own subtitles are taken where the learner gave nothing else.
    if (t.defaultEnglish >= 0 && edTranscript->text().trimmed().isEmpty() &&
        mmPaste->toPlainText().trimmed().isEmpty())
        rbSubtitleTrack->setChecked(true);
    if (t.defaultJapanese >= 0 && rbJapaneseNone->isChecked()) rbJapaneseTrack->setChecked(true);

    // A file that is no recording is said at once, not after the 作成 button.
    if (t.audioFailure >= 0 && t.audio.empty())
        lbStatus->setText(
            failureSentence(svk::build::RecordingFailure::AudioUnreadable, t.audioFailure));
    else if (!running())
        lbStatus->clear();
    fitHeight();
}

void RecordingLessonDialog::showMessage(const QString& text) {
    // was records whether the box was visible before, so clearing an already hidden message does
    // not resize the dialog.
    const bool was = mmMessage->isVisible();
    mmMessage->setPlainText(text);
    mmMessage->setVisible(!text.isEmpty());
    // The message gets room of its own: the dialog grows to show it, and
    // gives the room back when it goes.
    if (!text.isEmpty())
        fitHeight(true);
    else if (was)
        fitHeight(false);
}

void RecordingLessonDialog::fitHeight(bool growOnly) {
    // A hidden dialog has no screen geometry worth fitting; showEvent calls this again once it is
    // shown.
    if (!isVisible()) return;
    QLayout* l = layout();
    l->activate();
    // Wrapped labels need the height their text takes at this width.
    const int h = l->hasHeightForWidth() ? l->totalHeightForWidth(width()) : sizeHint().height();
    int want = std::max(h, minimumSizeHint().height());
    // Never past the screen's foot: the message box scrolls instead.
    if (const QScreen* screen = this->screen()) {
        // frame is the height of the window decoration, so the whole framed window, not just its
        // client area, fits the available screen height.
        const int frame = frameGeometry().height() - geometry().height();
        want = std::max(minimumSizeHint().height(),
                        std::min(want, screen->availableGeometry().height() - frame));
    }
    // With growOnly, a dialog that is already tall enough is never shrunk.
    if (growOnly && height() >= want) return;
    resize(width(), want);
    // Grown past the screen's foot: it moves up to show its buttons.
    if (const QScreen* screen = this->screen()) {
        const QRect avail = screen->availableGeometry();
        // The window is moved up so its frame ends at the screen's foot, but not above the top.
        // For example, with an available area of 0 to 1079 and a frame 700 high, the new y is 380.
        if (frameGeometry().bottom() > avail.bottom())
            move(x(), std::max(avail.top(), avail.bottom() - frameGeometry().height() + 1));
    }
}

void RecordingLessonDialog::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // While a build runs, its status and progress are left as they are.
    if (running()) return;
    // Reopened: nothing of the last build is left on it, and it has the
    // height its rows want.
    if (mmMessage->isVisible() || !mmMessage->toPlainText().isEmpty()) {
        mmMessage->clear();
        mmMessage->hide();
    }
    lbStatus->clear();
    pbProgress->setValue(0);
    fitHeight();
}

void RecordingLessonDialog::setInputsEnabled(bool on) {
    form_->setEnabled(on);
    btStart->setEnabled(on);
    // Cancel is re-enabled here because cancelBuild disables it until the job ends.
    btCancel->setEnabled(true);
    btCancel->setText(on ? QStringLiteral("閉じる(&C)") : QStringLiteral("キャンセル(&C)"));
}

// Checks the inputs in order and stops at the first problem with a message. Each early return
// leaves build_ null and the inputs enabled.
void RecordingLessonDialog::start() {
    if (running()) return;
    showMessage(QString());
    lbStatus->clear();
    pbProgress->setValue(0);
    svk::build::RecordingRequest request;

    const QString audio = QDir::fromNativeSeparators(edAudio->text().trimmed());
    if (audio.isEmpty()) return showMessage(QStringLiteral("録音・動画ファイルを選んでください。"));
    if (const QString why = inputFileProblem(audio, QStringLiteral("録音ファイル")); !why.isEmpty())
        return showMessage(why);
    // The combo selections count only if they were listed for this very path; the audio track is
    // sent only when there is a choice.
    const bool tracksKnown = listedPath_ == audio;
    if (tracksKnown && cbAudioTrack->count() > 1)
        request.audioTrack = cbAudioTrack->currentData().toInt();

    // The temporary folder for pasted text is local until the build starts, so any early return
    // deletes it with its file.
    std::unique_ptr<QTemporaryDir> pasteDir;
    if (rbTranscriptFile->isChecked()) {
        const QString file = QDir::fromNativeSeparators(edTranscript->text().trimmed());
        if (file.isEmpty())
            return showMessage(
                QStringLiteral("英文の字幕か原稿のファイルを選ぶか、英文を貼り付けてください。"));
        // A subtitle file name goes to subtitlePath and anything else to transcriptPath; the same
        // test picks the word used in the error.
        const QString what = isSubtitleFileName(file) ? QStringLiteral("字幕ファイル")
                                                      : QStringLiteral("原稿ファイル");
        if (const QString why = inputFileProblem(file, what); !why.isEmpty())
            return showMessage(why);
        (isSubtitleFileName(file) ? request.subtitlePath : request.transcriptPath) =
            QFile::encodeName(file).toStdString();
    } else if (rbSubtitleTrack->isChecked()) {
        if (!tracksKnown || cbSubtitleTrack->currentIndex() < 0)
            return showMessage(QStringLiteral("動画の字幕を選んでください。"));
        request.subtitleTrack = cbSubtitleTrack->currentData().toInt();
    } else {
        const QString text = mmPaste->toPlainText();
        if (text.trimmed().isEmpty())
            return showMessage(QStringLiteral("録音の英文を貼り付けてください。"));
        pasteDir = std::make_unique<QTemporaryDir>();
        // When the temporary folder is invalid, the file name is empty and the write is not tried;
        // the check below reports it.
        QFile f(pasteDir->isValid() ? pasteDir->filePath(QStringLiteral("transcript.txt"))
                                    : QString());
        if (!pasteDir->isValid() || !f.open(QIODevice::WriteOnly) || f.write(text.toUtf8()) < 0 ||
            !f.flush())
            return showMessage(
                QStringLiteral("貼り付けた英文を一時ファイルに書けませんでした。\n\n詳細:\n") +
                f.errorString());
        request.transcriptPath = QFile::encodeName(f.fileName()).toStdString();
    }

    bool japaneseFromSubtitles = false;
    if (rbJapaneseFile->isChecked()) {
        const QString file = QDir::fromNativeSeparators(edJapanese->text().trimmed());
        if (file.isEmpty())
            return showMessage(
                QStringLiteral("日本語訳のファイルを選ぶか、「なし」を選んでください。"));
        if (const QString why = inputFileProblem(file, QStringLiteral("日本語訳のファイル"));
            !why.isEmpty())
            return showMessage(why);
        request.japanesePath = QFile::encodeName(file).toStdString();
        // Remembered so that a failure code from the Japanese input is later read as a
        // SubtitleFailure.
        japaneseFromSubtitles = isSubtitleFileName(file);
    } else if (rbJapaneseTrack->isChecked()) {
        if (!tracksKnown || cbJapaneseTrack->currentIndex() < 0)
            return showMessage(QStringLiteral("日本語訳にする動画の字幕を選んでください。"));
        request.japaneseTrack = cbJapaneseTrack->currentData().toInt();
        japaneseFromSubtitles = true;
    }

    QString title = edTitle->text().simplified();
    if (title.isEmpty()) title = QFileInfo(audio).completeBaseName();

    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(folder_))
        return showMessage(QStringLiteral("保存先のフォルダーを作れませんでした。\n\n詳細:\n") +
                           QDir::toNativeSeparators(folder_));
    const QDir dir(folder_);
    const QString base = lessonFileBaseFor(title);
    // A name counts as taken if either a .svk or a .txt of that base exists in the folder.
    auto taken = [&dir](const QString& b) {
        return QFileInfo::exists(dir.filePath(b + QStringLiteral(".svk"))) ||
               QFileInfo::exists(dir.filePath(b + QStringLiteral(".txt")));
    };
    QString name = base;
    if (taken(base)) {
        const QString file = base + QStringLiteral(".svk");
        // The codes are 0 replace, 1 save under another name, 2 stop. A box closed without either
        // choice counts as stop.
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
            // Numbering starts at 2 and takes the first free name: "talk", then "talk (2)", "talk
            // (3)".
            for (int n = 2; taken(name); ++n)
                name = QStringLiteral("%1 (%2)").arg(base).arg(n);
        } else if (choice != 0) {
            return;
        }
    }
    outputPath_ = dir.filePath(name + QStringLiteral(".svk"));

    request.recordingPath = QFile::encodeName(audio).toStdString();
    request.title = title.toStdString();
    request.outputPath = QFile::encodeName(outputPath_).toStdString();
    request.skipUnaligned = cbSkipUnaligned->isChecked();
    // Posted to the worker only after every check has passed; from here until finished(),
    // running() holds.
    build_ = makeBuild(std::move(request));
    pasteDir_ = std::move(pasteDir);
    japaneseFromSubtitles_ = japaneseFromSubtitles;
    setInputsEnabled(false);
    lbStatus->setText(QStringLiteral("準備しています…"));
    // The time estimate and the clock restart before the job is posted, so the first sample is
    // measured from the start.
    timeLeft_.restart();
    clock_.start();
    // The dialog keeps the build until the job is ready, so the worker's
    // pointer stays good; the timer watches the job's progress and end.
    job_ = alignerModule().worker().post([build = build_.get()] { build->run(); });
    timer_->start();
}

// One timer serves two jobs: the finished listing is handled first, then the build's progress.
void RecordingLessonDialog::poll() {
    if (listing() && listing_.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
        // The future is emptied so that listing() turns false and startListing may begin again.
        listing_ = {};
        const QString now = QDir::fromNativeSeparators(edAudio->text().trimmed());
        if (listingPath_ == now)
            tracksListed(*listed_);
        else
            startListing(); // the name changed while the old one was listed
    }
    if (!build_) {
        // With no build, the timer stops only when no listing is still pending.
        if (!listing()) timer_->stop();
        return;
    }
    if (job_.wait_for(std::chrono::seconds(0)) == std::future_status::ready) return finished();
    const svk::align::JobProgress p = build_->control().progress();
    pbProgress->setValue(int(std::lround(std::clamp(p.fraction, 0.0, 1.0) * 1000)));
    // Each tick feeds the estimate the elapsed seconds together with the fraction done.
    timeLeft_.add(clock_.elapsed() / 1000.0, p.fraction);
    if (build_->control().cancelled()) {
        lbStatus->setText(QStringLiteral("取り消しています…"));
        return;
    }
    const QString left = timeLeftText(timeLeft_.secondsLeft());
    lbStatus->setText(stageText(p.stage) + QStringLiteral("…") +
                      (left.isEmpty() ? QString() : QStringLiteral("　") + left));
}

// The result is copied before build_ is reset, because the build owns it.
void RecordingLessonDialog::finished() {
    if (!listing()) timer_->stop();
    job_.wait();
    job_ = {};
    const svk::build::RecordingResult result = build_->result();
    build_.reset();
    // Deletes the pasted transcript's temporary folder now that the job no longer reads it.
    pasteDir_.reset(); // the pasted transcript goes with the build
    setInputsEnabled(true);
    pbProgress->setValue(0);
    if (result.ok) {
        lbStatus->clear();
        const QString path = QFile::decodeName(QByteArray::fromStdString(result.lessonPath));
        const QString report = recordingReportText(result);
        // Nothing to tell: the dialog is done. Sentences left out or speech
        // without text: the lesson opens and the dialog stays to say so.
        if (report.isEmpty() || closeWhenDone_) {
            closeWhenDone_ = false;
            accept();
        } else {
            lbStatus->setText(QStringLiteral("教材を作って開きました。"));
            showMessage(report);
        }
        // The caller is told of the lesson after the dialog has closed or shown its report.
        if (onLessonReady) onLessonReady(path);
        return;
    }
    if (result.cancelled) {
        lbStatus->setText(QStringLiteral("作成を取り消しました。ファイルは何も残っていません。"));
    } else {
        lbStatus->setText(QStringLiteral("教材を作れませんでした。"));
        showMessage(recordingFailureText(result, japaneseFromSubtitles_));
    }
    // QDialog::reject is called directly so the overridden reject does not try to cancel again.
    if (closeWhenDone_) {
        closeWhenDone_ = false;
        QDialog::reject();
    }
}

// Only asks the job to stop; poll() finds the end and finished() restores the controls. The button
// is disabled so the request is not repeated.
void RecordingLessonDialog::cancelBuild() {
    if (!running()) return;
    build_->control().cancel();
    lbStatus->setText(QStringLiteral("取り消しています…"));
    btCancel->setEnabled(false);
}

// With no build running this closes at once; otherwise it cancels and defers the close to
// finished() through closeWhenDone_.
void RecordingLessonDialog::reject() {
    if (!running()) {
        QDialog::reject();
        return;
    }
    // Closing the dialog cancels the build; it closes once the worker has cleaned up.
    closeWhenDone_ = true;
    cancelBuild();
}

// Blocks until the job returns, then frees the build and the pasted text. With no job posted it
// does nothing.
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

// The editor window: menus, keys, the texts panel, playing and saving.
#include "editorwindow/EditorWindow.h"

#include "editor/BoundarySnap.h"
#include "editor/EditSource.h"
#include "editor/HistoryCarry.h"
#include "editor/Realign.h"
#include "editorwindow/SentenceRealigner.h"
#include "editorwindow/SpectrogramView.h"
#include "editorwindow/WaveformView.h"
#include "history/ContentHash.h"
#include "model/Cp932.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QFileDialog>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QShortcut>
#include <QThread>
#include <QTimer>
#include <QUndoCommand>
#include <QUndoStack>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>

namespace svk::editor {

namespace {
// Each end of a played span fades over this long; at 44100 Hz that is int(0.005 × 44100) = 220
// frames, or half the span's frames when the span is shorter.
constexpr double kFadeSeconds = 0.005;

// Element texts are held in CP932 as they are in the file; the panel shows them after conversion
// through UTF-8.
QString fromFile(const std::string& cp932) {
    return QString::fromStdString(cp932ToUtf8(cp932));
}

// Runs `work` on a thread of its own and `done` back on the window's thread
// (not at all when the window is gone by then).
void inBackground(QObject* owner, std::function<void()> work, std::function<void()> done) {
    // The QThread runs `work` directly, with no event loop of its own, and emits finished when
    // `work` returns.
    QThread* t = QThread::create(std::move(work));
    // The guard goes null once `owner` is destroyed, so `done` is skipped for a window that has
    // gone away.
    QPointer<QObject> guard(owner);
    // With `owner` as the connection's context, the lambda is queued to the owner's thread rather
    // than run on the worker that emits finished.
    QObject::connect(t, &QThread::finished, owner, [t, guard, done = std::move(done)] {
        t->deleteLater();
        if (guard) done();
    });
    t->start();
}
} // namespace

// Turns a core refusal into the Japanese line the window shows; None gives an empty string.
QString refusalText(EditRefusal r) {
    switch (r) {
    case EditRefusal::NoSuchElement:
        return QStringLiteral("その要素はありません。");
    case EditRefusal::NoChange:
        return QStringLiteral("変わるところがありません。");
    case EditRefusal::NoRoom:
        return QStringLiteral("そこへは動かせません (となりの単語や録音の端を越えます)。");
    case EditRefusal::DifferentParent:
        return QStringLiteral(
            "上の階層の要素が違うので結合できません。先に上の階層を結合してください。");
    case EditRefusal::None:
        break;
    }
    return {};
}

// An Edit of the core on the window's QUndoStack. The edit is already done
// when it is pushed, so the stack's first redo only refreshes the window.
class EditCommandAdapter : public QUndoCommand {
public:
    // The adapter owns the Edit from here on: undo and redo hand it the window's live document.
    EditCommandAdapter(EditorWindow& w, Edit edit, const QString& caption)
        : QUndoCommand(caption), w_(w), edit_(std::move(edit)) {}
    // After the edit is reversed, refresh pulls the selection back inside the rows that remain.
    void undo() override {
        edit_.undo(w_.doc_);
        w_.refresh();
    }
    // QUndoStack::push calls redo at once; first_ makes that call a refresh only, since the core
    // applied the edit before it was pushed.
    void redo() override {
        if (!first_) edit_.redo(w_.doc_);
        first_ = false;
        w_.refresh();
    }

private:
    EditorWindow& w_;
    Edit edit_;
    bool first_ = true;
};

// The central widget stays disabled until a lesson's outline arrives; openFile's outlined handler
// enables it.
EditorWindow::EditorWindow(EditorPorts ports, QWidget* parent)
    : QMainWindow(parent), ports_(std::move(ports)) {
    setObjectName("EditorWindow");
    setWindowTitle(QStringLiteral("教材の編集[*]"));
    // A clean undo stack clears the [*] mark in the title through setWindowModified, so saving or
    // discarding removes it.
    undo_ = new QUndoStack(this);
    connect(undo_, &QUndoStack::cleanChanged, this,
            [this](bool clean) { setWindowModified(!clean); });

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    view_ = new WaveformView(central);
    view_->setObjectName("waveform");
    layout->addWidget(view_, 1);
    selection_ = new QLabel(central);
    layout->addWidget(selection_);
    auto* form = new QFormLayout();
    eng_ = new QLineEdit(central);
    eng_->setObjectName("edEnglish");
    jpn_ = new QLineEdit(central);
    jpn_->setObjectName("edJapanese");
    comment_ = new QPlainTextEdit(central);
    comment_->setObjectName("edComment");
    comment_->setMaximumHeight(70);
    form->addRow(QStringLiteral("英語"), eng_);
    form->addRow(QStringLiteral("日本語"), jpn_);
    form->addRow(QStringLiteral("解説 (文)"), comment_);
    layout->addLayout(form);
    message_ = new QLabel(central);
    message_->setWordWrap(true);
    message_->setStyleSheet("color: #a03000");
    layout->addWidget(message_);
    setCentralWidget(central);
    central->setEnabled(false);

    // Either field's editingFinished commits both; commitTexts compares each with the document, so
    // an unchanged field makes no command.
    connect(eng_, &QLineEdit::editingFinished, this, [this] { commitTexts(); });
    connect(jpn_, &QLineEdit::editingFinished, this, [this] { commitTexts(); });
    view_->onSelectionChanged = [this] { showSelection(); };
    view_->onBoundaryDropped = [this](BoundaryRef b, double seconds) {
        // The dropped boundary stays selected for the keys, and is heard at once.
        view_->select(view_->selectedLevel(), view_->selectedIndex(), b);
        // The selection above is kept even when busy_ refuses the move itself, which happens
        // before any edit is made.
        if (busy_) return;
        // Snapping reads the samples, so it is used only once the recording has loaded.
        if (snap_ && opened_ && !opened_->recording.empty()) seconds = snapped(b, seconds);
        // moveBoundary changes doc_ immediately and returns the undo record; run then either
        // pushes it or, when busy_, undoes it.
        EditOutcome moved = moveBoundary(doc_, b.word, b.end ? Edge::End : Edge::Start, seconds);
        // The sound first: the boundary has moved in the document, the undo
        // stack and the texts panel can follow after the learner hears it.
        if (moved.edit) playAroundBoundary();
        run(std::move(moved), QStringLiteral("境界の移動"));
    };

    // The play cursor follows wall-clock time since playback began, checked every 30 ms, not any
    // position reported by the port.
    cursorTimer_ = new QTimer(this);
    cursorTimer_->setInterval(30);
    connect(cursorTimer_, &QTimer::timeout, this, [this] {
        const double t = (QDateTime::currentMSecsSinceEpoch() - playStartedMs_) / 1000.0;
        // Cursor time is playFrom_ + elapsed; e.g. a span from 12.0 s, 0.4 s after it starts, puts
        // the cursor at 12.4 s.
        if (t <= playSeconds_) {
            view_->setCursor(playFrom_ + t);
        } else if (loop_) {
            playStartedMs_ = QDateTime::currentMSecsSinceEpoch();
            if (ports_.play)
                ports_.play(playSlots_[playSlot_].data(), uint32_t(playSlots_[playSlot_].size()));
        } else {
            // Playback ran its length without looping: the timer stops and -1 hides the cursor.
            cursorTimer_->stop();
            view_->setCursor(-1);
        }
    });
    buildMenus();
    resize(1000, 560);
}

// The port was given pointers into playSlots_, which belong to this window, so its sound is
// stopped before they go.
EditorWindow::~EditorWindow() {
    if (ports_.stop) ports_.stop();
}

void EditorWindow::buildMenus() {
    QMenu* file = menuBar()->addMenu(QStringLiteral("ファイル(&F)"));
    QAction* save = file->addAction(QStringLiteral("保存(&S)"));
    save->setShortcut(QKeySequence::Save);
    connect(save, &QAction::triggered, this, [this] {
        // Save writes back to the file that was opened; with nothing opened the action does
        // nothing.
        if (opened_) this->save(QString::fromStdString(opened_->path));
    });
    QAction* saveAs = file->addAction(QStringLiteral("名前を付けて保存(&A)..."));
    connect(saveAs, &QAction::triggered, this, [this] { this->saveAs(); });
    file->addAction(QStringLiteral("閉じる(&C)"), this, [this] { close(); });

    QMenu* edit = menuBar()->addMenu(QStringLiteral("編集(&E)"));
    // Undo and redo wait while a save reads the document.
    QAction* u = edit->addAction(QStringLiteral("元に戻す"), QKeySequence::Undo, this, [this] {
        if (!busy_) undo_->undo();
    });
    QAction* r = edit->addAction(QStringLiteral("やり直し"), this, [this] {
        if (!busy_) undo_->redo();
    });
    r->setShortcuts({QKeySequence::Redo, QKeySequence(Qt::CTRL | Qt::Key_Y)});
    // Both start disabled because canUndoChanged and canRedoChanged fire only when the state
    // changes.
    u->setEnabled(false);
    r->setEnabled(false);
    connect(undo_, &QUndoStack::canUndoChanged, u, &QAction::setEnabled);
    connect(undo_, &QUndoStack::canRedoChanged, r, &QAction::setEnabled);
    edit->addSeparator();
    // Off by default unless snap_ starts true; the toggle only decides whether dropped boundaries
    // pass through snapped.
    QAction* snap = edit->addAction(QStringLiteral("境界を静かな所へ吸着 (±30 ms)"));
    snap->setObjectName("snapAction");
    snap->setCheckable(true);
    snap->setChecked(snap_);
    connect(snap, &QAction::toggled, this, [this](bool on) { snap_ = on; });
    edit->addAction(QStringLiteral("境界の位置で分割(&S)"), QKeySequence(Qt::Key_S), this,
                    [this] { splitHere(); });
    edit->addAction(QStringLiteral("次の要素と結合(&M)"), QKeySequence(Qt::Key_M), this,
                    [this] { mergeNext(); });
    // The realigner asks for opened_ through a lambda each time, so it sees the lesson that
    // replaces it after a save.
    auto* realigner = new SentenceRealigner(this, [this] { return opened_; });
    // Its result goes through run, so a realignment is one undo command, or a shown refusal; the
    // bool tells whether it was pushed.
    realigner->take = [this](int32_t sentence, const std::vector<RealignWord>& words) {
        return run(applyRealign(doc_, sentence, words), QStringLiteral("文の合わせ直し"));
    };
    edit->addAction(QStringLiteral("この文を合わせ直す(&R)"), QKeySequence(Qt::Key_R), this,
                    [this, realigner] {
                        // The English as typed so far is the text aligned.
                        commitTexts();
                        realigner->start();
                    });

    // Space plays the selected element as recorded, O plays it through the model's overlapped mix.
    QMenu* play = menuBar()->addMenu(QStringLiteral("再生(&P)"));
    play->addAction(QStringLiteral("選んだ要素を再生"), QKeySequence(Qt::Key_Space), this,
                    [this] { playSelected(false); });
    play->addAction(QStringLiteral("重ねて再生"), QKeySequence(Qt::Key_O), this,
                    [this] { playSelected(true); });
    play->addAction(QStringLiteral("境界の前後 1 秒を再生"), QKeySequence(Qt::Key_B), this,
                    [this] { playAroundBoundary(); });
    QAction* loop = play->addAction(QStringLiteral("くり返し再生"));
    loop->setCheckable(true);
    loop->setShortcut(QKeySequence(Qt::Key_L));
    connect(loop, &QAction::toggled, this, [this](bool on) { loop_ = on; });
    // loop_ is cleared before the timer stops so no pending tick can restart the sound.
    play->addAction(QStringLiteral("停止"), QKeySequence(Qt::Key_Escape), this, [this] {
        loop_ = false;
        cursorTimer_->stop();
        view_->setCursor(-1);
        if (ports_.stop) ports_.stop();
    });

    // Plus and minus zoom about the middle of the visible span: start 10 s and span 4 s zoom about
    // 12 s.
    QMenu* look = menuBar()->addMenu(QStringLiteral("表示(&V)"));
    look->addAction(QStringLiteral("全体を表示"), QKeySequence(Qt::Key_0), this,
                    [this] { view_->showAll(); });
    look->addAction(QStringLiteral("拡大"), QKeySequence(Qt::Key_Plus), this, [this] {
        view_->zoomBy(0.5, view_->visibleStart() + view_->visibleSpan() / 2);
    });
    look->addAction(QStringLiteral("縮小"), QKeySequence(Qt::Key_Minus), this, [this] {
        view_->zoomBy(2.0, view_->visibleStart() + view_->visibleSpan() / 2);
    });
    look->addSeparator();
    // The spectrogram view is attached to the waveform widget and reads the lesson through the
    // same late-bound accessor as the realigner.
    SpectrogramView* spectrogram = attachSpectrogram(view_, [this] { return opened_; });
    QAction* spectrum = look->addAction(QStringLiteral("スペクトログラム / 波形"));
    spectrum->setObjectName("spectrogramAction");
    spectrum->setCheckable(true);
    spectrum->setShortcut(QKeySequence(Qt::Key_V));
    connect(spectrum, &QAction::toggled, this,
            [spectrogram](bool on) { spectrogram->setShown(on); });

    // The boundary keys: 5 ms, with Shift 50 ms.
    const struct {
        QKeySequence key;
        double step;
    } nudges[] = {{QKeySequence(Qt::Key_Left), -0.005},
                  {QKeySequence(Qt::Key_Right), 0.005},
                  {QKeySequence(Qt::SHIFT | Qt::Key_Left), -0.05},
                  {QKeySequence(Qt::SHIFT | Qt::Key_Right), 0.05}};
    for (const auto& n : nudges) {
        // WidgetShortcut makes the arrows act only while the waveform has focus, so in the text
        // fields they still move the caret.
        auto* s = new QShortcut(n.key, view_);
        s->setContext(Qt::WidgetShortcut);
        // step is copied out of the loop's entry so each connected lambda keeps its own value.
        const double step = n.step;
        connect(s, &QShortcut::activated, this, [this, step] { nudge(step); });
    }
}

// busy_ holds until the outline arrives or fails; a save waiting on the previous recording is
// dropped with afterRecording_.
void EditorWindow::openFile(const QString& path) {
    busy_ = true;
    message_->setText(QStringLiteral("読み込んでいます…"));
    afterRecording_ = {};
    LessonLoader::Handlers h;
    // The outline comes first and opens the window for editing; the recording follows in its own
    // handler.
    h.outlined = [this, path](std::shared_ptr<OpenedLesson> lesson) {
        busy_ = false;
        recordingPending_ = true;
        // The view holds pointers to doc_ and the peaks, so it is detached before either is
        // replaced.
        view_->setDocument(nullptr, nullptr, 1);
        peaks_.reset();
        opened_ = std::move(lesson);
        // An empty hash marks the history as not carried until the recording's hash arrives; save
        // checks it.
        openedHash_.clear();
        doc_ = EditDocument(opened_->model, opened_->seconds);
        // A document that breaks its invariants is still loaded and editable; the fault is only
        // reported below.
        const std::string fault = doc_.invariantFault();
        view_->setDocument(&doc_, nullptr, opened_->format.nSamplesPerSec);
        // Commands on the stack refer to the previous document, so they go with it.
        undo_->clear();
        setWindowTitle(QStringLiteral("教材の編集 - %1[*]").arg(path));
        if (!fault.empty()) {
            message_->setText(QStringLiteral("この教材の時間や構造に食い違いがあります。編集は"
                                             "できますが、先に直してください。\n") +
                              QString::fromStdString(fault));
        } else {
            message_->setText({});
        }
        centralWidget()->setEnabled(true);
        showSelection();
        view_->setFocus();
    };
    // The samples, the peak pyramid and the file's hash come together, only after the outline has
    // been handled.
    h.recorded = [this](RecordingRead r) {
        recordingPending_ = false;
        opened_->recording = std::move(r.samples);
        peaks_ = std::move(r.peaks);
        openedHash_ = std::move(r.hash);
        view_->setPeaks(peaks_.get());
        // std::exchange empties afterRecording_ before the waiting action runs, so it runs once
        // and may set a new one itself.
        if (auto then = std::exchange(afterRecording_, {})) then();
    };
    // `outline` tells a failed outline, which leaves nothing to edit, from a failed recording,
    // which leaves the edits usable.
    h.failed = [this](bool outline, const std::string& detail) {
        busy_ = false;
        recordingPending_ = false;
        message_->setText({});
        if (outline) {
            // Nothing was opened, so no waiting save may run.
            afterRecording_ = {};
            showError(QStringLiteral("教材を開けませんでした。"), QString::fromStdString(detail));
            return;
        }
        // The edits stay and can be saved; without the file's hash the
        // learner's history cannot follow them, which the learner is told.
        view_->setPeaks(nullptr);
        showError(QStringLiteral("教材の録音を読み込めませんでした。波形の表示と再生はできません。"
                                 "保存はできますが、学習の記録は引き継がれません。"),
                  QString::fromStdString(detail));
        // A save waiting for the recording still runs, with openedHash_ empty, so no history edit
        // is sent.
        if (auto then = std::exchange(afterRecording_, {})) then();
    };
    h.beforeRecording = recordingGate_;
    // The previous loader is destroyed before the next is built, so two never exist at once.
    loader_.reset();
    loader_ = std::make_unique<LessonLoader>(this, path.toStdString(), std::move(h));
}

bool EditorWindow::isModified() const {
    return !undo_->isClean();
}

// Returns true only when the edit was pushed; a refusal or a busy window returns false.
bool EditorWindow::run(EditOutcome outcome, const QString& caption) {
    if (busy_) {
        // A save is reading the document; what the command did is taken back.
        if (outcome.edit) outcome.edit->undo(doc_);
        return false;
    }
    // The refusal's text is followed by the core's detail on a second line.
    if (!outcome.edit) {
        message_->setText(refusalText(outcome.refusal) + "\n" +
                          QString::fromStdString(outcome.detail));
        return false;
    }
    message_->setText({});
    // push calls redo at once; the adapter's first_ flag turns that call into a refresh.
    undo_->push(new EditCommandAdapter(*this, std::move(*outcome.edit), caption));
    return true;
}

// Undo or merge can remove rows; an index past the end moves to the last row, e.g. index 7 with
// six rows left becomes 5, and no rows gives -1.
void EditorWindow::refresh() {
    const int32_t level = view_->selectedLevel();
    int32_t index = view_->selectedIndex();
    if (index >= doc_.count(level)) index = doc_.count(level) - 1;
    BoundaryRef b = view_->selectedBoundary();
    // A boundary on a word that no longer exists is dropped to the empty reference.
    if (b.word >= doc_.count(kTypeWord)) b = {};
    view_->select(level, index, b);
    showSelection();
}

// Fills the texts panel from the selected element, or clears and disables it when nothing valid is
// selected.
void EditorWindow::showSelection() {
    const int32_t level = view_->selectedLevel(), index = view_->selectedIndex();
    // Indexed by level; entries 0 and 1 are empty names.
    static const char* const names[] = {"", "", "単語", "連語", "句", "節", "文"};
    const bool any = index >= 0 && index < doc_.count(level);
    eng_->setEnabled(any);
    jpn_->setEnabled(any);
    // Only sentences carry a comment, so the comment box is enabled only for that level.
    comment_->setEnabled(any && level == kTypeSentence);
    if (!any) {
        selection_->setText(QStringLiteral("要素を選んでください。"));
        eng_->clear();
        jpn_->clear();
        comment_->clear();
        return;
    }
    const Element& e = doc_.rows(level)[size_t(index)];
    // Shown one-based, with start and end in seconds to three places, e.g. element 3 at 1.200 –
    // 1.800 s.
    selection_->setText(QStringLiteral("%1 %2  %3 – %4 s")
                            .arg(QString::fromUtf8(names[level]))
                            .arg(index + 1)
                            .arg(e.St, 0, 'f', 3)
                            .arg(e.Ed, 0, 'f', 3));
    eng_->setText(fromFile(e.Eng));
    jpn_->setText(fromFile(e.Jpn));
    comment_->setPlainText(level == kTypeSentence ? fromFile(e.Cmt.str()) : QString());
}

// Each changed field becomes its own undo command, so one commit can push up to three.
void EditorWindow::commitTexts() {
    const int32_t level = view_->selectedLevel(), index = view_->selectedIndex();
    if (index < 0 || index >= doc_.count(level)) return;
    const Element& e = doc_.rows(level)[size_t(index)];
    try {
        // All three conversions run before any edit, so one unencodable character in any field
        // leaves every field unchanged.
        const std::string eng = utf8ToCp932(eng_->text().toStdString());
        const std::string jpn = utf8ToCp932(jpn_->text().toStdString());
        std::string cmt = utf8ToCp932(comment_->toPlainText().toStdString());
        // The comment is stored with CRLF line ends: "a\nb" becomes "a\r\nb" before it is compared
        // with the stored comment.
        std::string crlf;
        for (char c : cmt)
            crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
        if (eng != e.Eng)
            run(setText(doc_, level, index, TextField::Eng, eng), QStringLiteral("英語の変更"));
        if (jpn != e.Jpn)
            run(setText(doc_, level, index, TextField::Jpn, jpn), QStringLiteral("日本語の変更"));
        // The row is read afresh here, after the edits above may have changed the document.
        if (level == kTypeSentence && crlf != doc_.rows(level)[size_t(index)].Cmt.str())
            run(setComment(doc_, index, crlf), QStringLiteral("解説の変更"));
    } catch (const EncodingError& err) {
        showError(QStringLiteral("教材に書けない文字があります。"), QString::fromUtf8(err.what()));
    }
}

// Bounds the snap: an end boundary of a word at 1.20–1.80 with the next word at 1.95 may land only
// within 1.20–1.95 s.
double EditorWindow::snapped(BoundaryRef b, double seconds) const {
    // The boundary may not reach the other end of its word nor the word beside it.
    const ElementRows& words = doc_.rows(kTypeWord);
    const Element& w = words[size_t(b.word)];
    double lo = 0, hi = doc_.seconds();
    if (b.end) {
        lo = w.St;
        if (b.word + 1 < doc_.count(kTypeWord)) hi = words[size_t(b.word) + 1].St;
    } else {
        hi = w.Ed;
        if (b.word > 0) lo = words[size_t(b.word) - 1].Ed;
    }
    // snapToQuiet searches the samples near `seconds`, kept within lo and hi.
    return snapToQuiet(opened_->recording.data(), opened_->recording.size(), opened_->format,
                       seconds, lo, hi);
}

// Nudging needs a clicked boundary; without one the window only prompts for it.
void EditorWindow::nudge(double seconds) {
    const BoundaryRef b = view_->selectedBoundary();
    if (!b.valid()) {
        message_->setText(QStringLiteral("動かす境界をクリックで選んでください。"));
        return;
    }
    run(nudgeBoundary(doc_, b.word, b.end ? Edge::End : Edge::Start, seconds),
        QStringLiteral("境界の移動"));
}

// Needs a selected boundary at every level; without one nothing happens.
void EditorWindow::splitHere() {
    const int32_t level = view_->selectedLevel();
    const BoundaryRef b = view_->selectedBoundary();
    if (!b.valid()) return;
    // A word is split at the boundary mark's time inside it; the levels above
    // at the word that starts after the selected boundary.
    if (level == kTypeWord) {
        const Element& w = doc_.rows(kTypeWord)[size_t(b.word)];
        // The word is split at its midpoint: a word at 1.20–1.80 s splits at 1.50 s.
        run(splitWord(doc_, b.word, (w.St + w.Ed) / 2), QStringLiteral("単語の分割"));
    } else {
        // An end boundary splits before the next word, a start boundary before the word itself, so
        // the second part begins there.
        run(splitAt(doc_, level, b.end ? b.word + 1 : b.word), QStringLiteral("分割"));
    }
}

// The core decides whether the selected element and the next one can merge; a refusal is shown by
// run.
void EditorWindow::mergeNext() {
    run(merge(doc_, view_->selectedLevel(), view_->selectedIndex()), QStringLiteral("結合"));
}

// Stops the port first, then fills the other of the two slots, so the buffer last handed to the
// port is not the one overwritten.
void EditorWindow::playBytes(std::vector<char> bytes, double from, double seconds) {
    if (!ports_.play || bytes.empty()) return;
    if (ports_.stop) ports_.stop();
    playSlot_ ^= 1;
    playSlots_[playSlot_] = std::move(bytes);
    playFrom_ = from;
    playSeconds_ = seconds;
    playStartedMs_ = QDateTime::currentMSecsSinceEpoch();
    ports_.play(playSlots_[playSlot_].data(), uint32_t(playSlots_[playSlot_].size()));
    cursorTimer_->start();
}

// Copies the bytes between two times, fades their ends and plays them; times outside the recording
// are clamped.
void EditorWindow::playSpan(double from, double to) {
    if (!opened_) return;
    const tWAVEFORMATEX& f = opened_->format;
    const size_t align = std::max<size_t>(f.nBlockAlign, 1);
    // Seconds become a byte offset rounded down to whole frames: 44100 Hz stereo 16-bit at 1.2345
    // s gives 217765.8 bytes, then 217764.
    auto offset = [&](double s) {
        const double bytes = std::clamp(s, 0.0, opened_->seconds) * f.nAvgBytesPerSec;
        return std::min(size_t(bytes) / align * align, opened_->recording.size());
    };
    const size_t a = offset(from), b = offset(to);
    // An empty or reversed span plays nothing.
    if (b <= a) return;
    std::vector<char> out(opened_->recording.data() + a, opened_->recording.data() + b);
    // Short ramps at both ends, so a cut inside a word does not click.
    if (f.wFormatTag == 1 && f.wBitsPerSample == 16) {
        auto* s = reinterpret_cast<int16_t*>(out.data());
        const size_t frames = out.size() / align, ch = f.nChannels;
        // At most half the frames per ramp, so the two ramps never overlap.
        const size_t ramp = std::min(frames / 2, size_t(kFadeSeconds * f.nSamplesPerSec));
        for (size_t i = 0; i < ramp; ++i) {
            // Gain rises linearly from 0 at the outermost frame, mirrored at both ends over every
            // channel.
            const double g = double(i) / ramp;
            for (size_t c = 0; c < ch; ++c) {
                s[i * ch + c] = int16_t(s[i * ch + c] * g);
                s[(frames - 1 - i) * ch + c] = int16_t(s[(frames - 1 - i) * ch + c] * g);
            }
        }
    }
    playBytes(std::move(out), from, to - from);
}

// Plays the selected element, either its span of the recording or, when overlapped, the model's
// mix of it.
void EditorWindow::playSelected(bool overlapped) {
    const int32_t level = view_->selectedLevel(), index = view_->selectedIndex();
    if (!opened_ || opened_->recording.empty() || index < 0 || index >= doc_.count(level)) return;
    const Element& e = doc_.rows(level)[size_t(index)];
    if (!overlapped) return playSpan(e.St, e.Ed);
    // The mixer works on a model that points at the recording.
    TDorBase mix = doc_.model();
    mix.setSource(opened_->format, opened_->recording.data(), opened_->recording.size());
    // The mixer first reports the size it needs; a refusal text or a size of zero means the
    // element cannot be mixed.
    const uint32_t size = mix.MixCount(level, index, true, mix.EOvlp, 0, false);
    if (!mix.MixRefusal.empty() || size == 0) {
        showError(QStringLiteral("この要素は重ねて再生できません。"),
                  QString::fromStdString(mix.MixRefusal));
        return;
    }
    std::vector<char> out(size, 0);
    mix.MixSet(level, index, true, mix.EOvlp, out.data(), 0, false);
    // Duration is bytes over bytes per second, with the rate held at least 1 to avoid dividing by
    // zero.
    playBytes(std::move(out), e.St,
              double(size) / std::max<uint32_t>(opened_->format.nAvgBytesPerSec, 1));
}

// Plays a second centred on the selected boundary's time; near the start playSpan clamps it, so a
// boundary at 0.2 s plays from 0.
void EditorWindow::playAroundBoundary() {
    const BoundaryRef b = view_->selectedBoundary();
    if (!b.valid() || b.word >= doc_.count(kTypeWord)) return;
    const Element& w = doc_.rows(kTypeWord)[size_t(b.word)];
    const double t = b.end ? w.Ed : w.St;
    playSpan(t - 0.5, t + 0.5);
}

// Returns false with nothing opened or while busy; true when the save has started or is waiting
// for the recording.
bool EditorWindow::save(const QString& path, std::function<void()> then) {
    if (!opened_ || busy_) return false;
    // Until the recording arrives the hash is unknown; the save is parked in afterRecording_ and
    // replayed by the recorded or failed handler.
    if (recordingPending_) {
        // The history's edit needs the opened file's hash, which comes with
        // the recording: the save waits for it, the edits stay meanwhile.
        commitTexts();
        message_->setText(QStringLiteral("録音の読み込みが終わりしだい保存します…"));
        afterRecording_ = [this, path, then = std::move(then)] { save(path, then); };
        return true;
    }
    // Pending typing becomes edits first, so the saved copy includes it.
    commitTexts();
    busy_ = true;
    centralWidget()->setEnabled(false);
    message_->setText(QStringLiteral("保存しています…"));
    // The worker reads only this copy and the shared lesson, while the disabled window keeps doc_
    // unchanged.
    auto copy = std::make_shared<EditDocument>(doc_);
    struct Reopened {
        std::shared_ptr<OpenedLesson> lesson;
        std::string hash;
    };
    auto reopened = std::make_shared<Reopened>();
    auto error = std::make_shared<std::string>();
    const std::string target = path.toStdString();
    // Holding the lesson here keeps it alive for the worker even after opened_ is replaced.
    const std::shared_ptr<const OpenedLesson> from = opened_;
    inBackground(
        this,
        [=] {
            try {
                // Any exception, from writing, reopening or hashing, leaves reopened->lesson null,
                // and the done step reports the failure.
                saveLesson(*from, *copy, target);
                // The recording was copied byte for byte: the saved file's
                // outline and hash are all that is new.
                auto lesson = std::make_shared<OpenedLesson>(openLessonOutline(target));
                const history::ContentHashResult h = history::contentHashOfFile(target);
                if (!h.ok()) throw std::runtime_error(h.error.detail);
                reopened->hash = h.hash;
                reopened->lesson = std::move(lesson);
            } catch (const std::exception& e) {
                *error = e.what();
            }
        },
        [=, this] {
            // Runs on the window's thread after the worker has finished, and only if the window
            // still exists.
            busy_ = false;
            centralWidget()->setEnabled(true);
            if (!reopened->lesson) {
                message_->setText({});
                showError(QStringLiteral("保存できませんでした。元のファイルはそのままです。"),
                          QString::fromStdString(*error));
                return;
            }
            // The history edit is built and sent only when the opened file's hash was known.
            const bool carried = !openedHash_.empty();
            const history::LessonEdit edit =
                lessonEditOf(elementMapOf(*copy), openedHash_, reopened->hash,
                             QDateTime::currentMSecsSinceEpoch());
            // The edits made during the save are lost with the reopened file:
            // none can be, the window was disabled.
            if (ports_.stop) ports_.stop();
            playSlots_[0].clear();
            playSlots_[1].clear();
            // The view is detached before doc_ is rebuilt from the saved file.
            view_->setDocument(nullptr, nullptr, 1);
            // The samples keep their place, so the pyramid over them stays good.
            reopened->lesson->recording = std::move(opened_->recording);
            opened_ = std::move(reopened->lesson);
            openedHash_ = reopened->hash;
            doc_ = EditDocument(opened_->model, opened_->seconds);
            view_->setDocument(&doc_, peaks_.get(), opened_->format.nSamplesPerSec);
            // The element numbers of the saved file are the new origin: the
            // undo history of the old numbering ends here.
            undo_->clear();
            // After clear, setClean marks the saved state, which clears the title's [*].
            undo_->setClean();
            setWindowTitle(QStringLiteral("教材の編集 - %1[*]").arg(path));
            message_->setText(QStringLiteral("保存しました。"));
            showSelection();
            if (ports_.saved && carried) ports_.saved(path, edit);
            // `then` runs only after a save that succeeded, e.g. closing the window after the
            // close prompt's Save.
            if (then) then();
        });
    return true;
}

// The dialog starts at the opened path; a cancelled dialog returns an empty path and nothing is
// saved.
void EditorWindow::saveAs() {
    if (!opened_) return;
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("名前を付けて保存"),
                                                      QString::fromStdString(opened_->path),
                                                      QStringLiteral("Saruvok 教材 (*.svk)"));
    if (!path.isEmpty()) save(path);
}

// A modal warning: the Japanese line as the main text, the detail beneath it.
void EditorWindow::showError(const QString& japanese, const QString& detail) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("教材の編集"), japanese, QMessageBox::Ok,
                    this);
    box.setInformativeText(detail);
    box.exec();
}

// Refuses to close while loading or saving; with unsaved edits the user chooses save, discard or
// cancel.
void EditorWindow::closeEvent(QCloseEvent* ev) {
    if (busy_) {
        ev->ignore();
        message_->setText(QStringLiteral("読み込みか保存の途中です。終わってから閉じてください。"));
        return;
    }
    if (isModified()) {
        const auto answer = QMessageBox::question(
            this, QStringLiteral("教材の編集"),
            QStringLiteral("変更が保存されていません。保存しますか?"),
            QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save);
        if (answer == QMessageBox::Cancel) {
            ev->ignore();
            return;
        }
        // The close is ignored here and retried after the save succeeds; a failed save never calls
        // it, so the window stays open.
        if (answer == QMessageBox::Save) {
            ev->ignore();
            save(QString::fromStdString(opened_->path), [this] { close(); });
            return;
        }
        // Discarding marks the stack clean, so isModified reports false from here on.
        undo_->setClean();
    }
    if (ports_.stop) ports_.stop();
    ev->accept();
}

} // namespace svk::editor

// Running a re-align on the aligner module's worker and showing its proposal.
#include "editorwindow/SentenceRealigner.h"

#include "align/RecordingModule.h"
#include "editorwindow/EditorWindow.h"
#include "editorwindow/WaveformView.h"
#include "model/Cp932.h"
#include "runtime/Module.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QUndoStack>

#include <cstddef>

namespace svk::editor {

namespace {
// Magenta: apart from the waveform's blue, the cursor's green and the
// selection's yellow; light enough to show on the spectrogram's dark ground.
const QColor kProposalColour(190, 0, 170);
// Brighter tone for the dashed cuts drawn across the picture; kProposalColour marks the element
// rows.
const QColor kProposalOnPicture(255, 90, 235);

runtime::Module& alignerModule() {
    // A function-local static: one module object for the whole process, made at the first call,
    // which start makes on the worker.
    static runtime::Module module("saruvok-align", kSvkAlignApiSymbol);
    return module;
}

// The module's function, opened on the worker (the first opening maps the
// recogniser's libraries), or an empty one with the reason in `why`.
SentenceRealigner::AlignFunction moduleAligner(std::string& why) {
    runtime::LoadError error;
    const auto api = alignerModule().factoryAs<SvkAlignApiFunction>(error);
    if (!api) {
        why = alignerModule().openFailureText("the aligner module", error);
        return {};
    }
    const SvkAlignApi* table = api();
    // The table's own size must reach past alignSentence, so a table that ends before that member,
    // or holds a null one, is reported as a version mismatch instead of being called.
    if (!table ||
        table->size < offsetof(SvkAlignApi, alignSentence) + sizeof table->alignSentence ||
        !table->alignSentence) {
        why = "the aligner module saruvok-align is of another version than the editor";
        return {};
    }
    return [table](const align::SentenceSpanRequest& r, align::JobControl& c,
                   align::SentenceSpanResult& out) { table->alignSentence(&r, &c, &out); };
}
} // namespace

// Shared by the window and the worker task: the worker fills result, while the window reads
// control's progress. The lesson pointer keeps alive the recording that request.samples points
// into.
struct SentenceRealigner::Job {
    std::shared_ptr<const OpenedLesson> lesson; // keeps the samples alive
    align::SentenceSpanRequest request;
    align::JobControl control;
    align::SentenceSpanResult result;
};

QString realignFailureText(const align::SentenceSpanResult& r) {
    using F = align::SentenceSpanFailure;
    // Wrong words are quoted and joined; for example, {"cat", "dog"} becomes 「cat」、「dog」.
    QString words;
    for (const std::string& w : r.wrongWords)
        words += (words.isEmpty() ? QString() : QStringLiteral("、")) + QStringLiteral("「") +
                 QString::fromStdString(w) + QStringLiteral("」");
    switch (r.failure) {
    case F::DoesNotMatch:
        return words.isEmpty()
                   ? QStringLiteral("録音がこの文の英語と合いません。英語を確かめてください。")
                   : QStringLiteral("録音が次の語と合いません: %1。英語を確かめてください。")
                         .arg(words);
    case F::NotFound:
        return QStringLiteral("この文の語が録音のこの部分に見つかりません。");
    case F::NoWords:
        return QStringLiteral("この文の英語に語がありません。");
    case F::NoPronunciation:
        return QStringLiteral("発音の分からない語があります。");
    case F::BadAudio:
        return QStringLiteral("この文の録音の部分が短すぎるか、ありません。");
    case F::Cancelled:
        return QStringLiteral("合わせ直しを取り消しました。");
    case F::Internal:
    // Internal and None leave the switch and take the general message after it.
    case F::None:
        break;
    }
    return QStringLiteral("合わせ直しができませんでした。");
}

SentenceRealigner::SentenceRealigner(EditorWindow* window,
                                     std::function<std::shared_ptr<const OpenedLesson>()> lesson)
    : QObject(window), window_(window), lesson_(std::move(lesson)) {
    setObjectName("realigner");
    timer_ = new QTimer(this);
    // Every 50 ms poll checks the job's future without blocking the window.
    timer_->setInterval(50);
    connect(timer_, &QTimer::timeout, this, [this] { poll(); });
    // The view calls this on each repaint, so the proposal is drawn over the current marks.
    window_->view()->paintOver = [this](QPainter& p) { drawProposal(p); };
    // Any other edit, undo or redo makes the proposal stale.
    connect(window_->undoStack(), &QUndoStack::indexChanged, this, [this] { dismiss(); });
}

SentenceRealigner::~SentenceRealigner() {
    // Cancelling first asks the running alignment to end, and the wait keeps this object alive
    // until the worker task has returned.
    if (job_) {
        job_->control.cancel();
        if (done_.valid()) done_.wait();
    }
}

void SentenceRealigner::tell(const QString& japanese, const QString& detail) {
    // Not modal: the window stays usable, and nothing waits on the box.
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("この文を合わせ直す"),
                                japanese, QMessageBox::Ok, window_);
    box->setObjectName("realignMessage");
    box->setInformativeText(detail);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void SentenceRealigner::start() {
    // Only one job runs at a time; a start while one runs does nothing.
    if (job_) return;
    dismiss();
    std::shared_ptr<const OpenedLesson> lesson = lesson_();
    const EditDocument& doc = window_->document();
    const WaveformView* view = window_->view();
    const int32_t level = view->selectedLevel(), index = view->selectedIndex();
    // The lesson is null while nothing is open or the recording is not in yet; the index must fall
    // inside the selected row.
    if (!lesson || index < 0 || index >= doc.count(level)) {
        tell(QStringLiteral("合わせ直す文を選んでください。"),
             QStringLiteral("No sentence is selected."));
        return;
    }
    const tWAVEFORMATEX& f = lesson->format;
    // Only 16-bit PCM (format tag 1) can be read as int16 samples, and a zero channel count would
    // divide by zero in the frame count below.
    if (f.wFormatTag != 1 || f.wBitsPerSample != 16 || f.nChannels == 0) {
        tell(QStringLiteral("この教材の録音の形式では合わせ直せません。"),
             QStringLiteral("The recording is not 16-bit PCM."));
        return;
    }
    // A selection on another level maps to the sentence that holds its first word.
    sentence_ =
        level == kTypeSentence ? index : doc.enclosing(kTypeSentence, doc.firstWord(level, index));
    const Element& s = doc.rows(kTypeSentence)[size_t(sentence_)];
    auto job = std::make_shared<Job>();
    job->lesson = lesson;
    job->request.samples = reinterpret_cast<const int16_t*>(lesson->recording.data());
    job->request.channels = f.nChannels;
    // Frames are bytes over two bytes per sample times the channels: 96000 bytes in stereo give
    // 24000 frames.
    job->request.frames = int64_t(lesson->recording.size() / (2u * f.nChannels));
    job->request.rate = f.nSamplesPerSec;
    job->request.start = s.St;
    job->request.end = s.Ed;
    job->request.text = cp932ToUtf8(s.Eng);
    job_ = job;
    // align_ is copied into the task, so a later setAligner leaves a running job alone. With no
    // aligner set, the module is opened on the worker, and a failure to open it comes back as an
    // Internal failure with its reason.
    done_ = alignerModule().worker().post([job, align = align_] {
        if (align) return align(job->request, job->control, job->result);
        std::string why;
        const AlignFunction fromModule = moduleAligner(why);
        if (fromModule) return fromModule(job->request, job->control, job->result);
        job->result.failure = align::SentenceSpanFailure::Internal;
        job->result.error = why;
    });
    progress_ =
        new QProgressDialog(QStringLiteral("文 %1 を録音に合わせ直しています…").arg(sentence_ + 1),
                            QStringLiteral("キャンセル"), 0, 100, window_);
    progress_->setWindowTitle(QStringLiteral("この文を合わせ直す"));
    progress_->setWindowModality(Qt::WindowModal);
    // The dialog shows only if the job lasts past 300 ms. With auto close and reset off, reaching
    // 100 neither hides nor resets it; finished deletes it.
    progress_->setMinimumDuration(300);
    progress_->setAutoClose(false);
    progress_->setAutoReset(false);
    // Cancel only flags the control; the worker's result then comes back as Cancelled.
    connect(progress_, &QProgressDialog::canceled, this, [job] { job->control.cancel(); });
    timer_->start();
}

void SentenceRealigner::poll() {
    if (!job_) return;
    // A zero-second wait tests readiness without blocking; a progress fraction of 0.37 shows as
    // 37.
    if (done_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        progress_->setValue(int(job_->control.progress().fraction * 100));
        return;
    }
    finished();
}

void SentenceRealigner::finished() {
    timer_->stop();
    // deleteLater leaves the dialog's disposal to the event loop once control returns there.
    progress_->deleteLater();
    progress_ = nullptr;
    // job_ is empty from here on, so running() is false and a new start is allowed.
    const std::shared_ptr<Job> job = std::move(job_);
    job_.reset();
    const align::SentenceSpanResult& r = job->result;
    // A cancel the user asked for ends quietly, with no message.
    if (r.failure == align::SentenceSpanFailure::Cancelled) return;
    // A result with no failure but no words is refused as well, and it takes the general message.
    if (r.failure != align::SentenceSpanFailure::None || r.words.empty()) {
        tell(realignFailureText(r) + QStringLiteral("\n教材は変えていません。"),
             QString::fromStdString(r.error));
        return;
    }
    std::vector<RealignWord> words;
    try {
        // The words go back to CP932 for the document; a word that cannot be written ends the
        // re-align with a message, and the document stays unchanged.
        for (const align::ProposedWord& w : r.words)
            words.push_back({utf8ToCp932(w.text), w.start, w.end, w.clauseStart, w.phraseStart});
    } catch (const EncodingError& e) {
        tell(QStringLiteral("教材に書けない文字があります。"), QString::fromUtf8(e.what()));
        return;
    }
    // With as many words as the sentence has, taking it keeps the
    // sentence's groupings: those are what is shown.
    const EditDocument& doc = window_->document();
    const int32_t w0 = doc.firstWord(kTypeSentence, sentence_);
    // For example, a sentence with words 5 to 8 and a proposal of 4 words copies the document's
    // clause and phrase starts; when the counts differ, the aligner's own starts are kept.
    if (doc.lastWord(kTypeSentence, sentence_) - w0 + 1 == int32_t(words.size()))
        for (size_t i = 0; i < words.size(); ++i) {
            const int32_t w = w0 + int32_t(i);
            // A word starts a clause when it is the first word of the clause that encloses it.
            words[i].clauseStart = doc.firstWord(kTypeClause, doc.enclosing(kTypeClause, w)) == w;
            words[i].phraseStart = doc.firstWord(kTypePhrase, doc.enclosing(kTypePhrase, w)) == w;
        }
    proposal_ = std::move(words);
    showProposalBar();
    window_->view()->update();
}

void SentenceRealigner::showProposalBar() {
    WaveformView* view = window_->view();
    if (!bar_) {
        bar_ = new QFrame(view);
        bar_->setObjectName("realignBar");
        bar_->setFrameShape(QFrame::StyledPanel);
        bar_->setAutoFillBackground(true);
        auto* row = new QHBoxLayout(bar_);
        row->setContentsMargins(8, 4, 8, 4);
        auto* label = new QLabel(QStringLiteral("合わせ直しの案 (紫の線)"), bar_);
        label->setStyleSheet("color: #a000a0");
        row->addWidget(label);
        auto* yes = new QPushButton(QStringLiteral("採用"), bar_);
        yes->setObjectName("realignAccept");
        auto* no = new QPushButton(QStringLiteral("取消"), bar_);
        no->setObjectName("realignDismiss");
        row->addWidget(yes);
        row->addWidget(no);
        connect(yes, &QPushButton::clicked, this, [this] { accept(); });
        connect(no, &QPushButton::clicked, this, [this] { dismiss(); });
    }
    bar_->adjustSize();
    // The bar is centred, 20 px below the top, and placed again on each showing, so it follows a
    // resized view.
    bar_->move((view->width() - bar_->width()) / 2, 20);
    bar_->show();
    bar_->raise();
}

void SentenceRealigner::accept() {
    if (proposal_.empty()) return;
    // The proposal is emptied before take, so the indexChanged from the pushed edit finds nothing
    // to dismiss.
    const std::vector<RealignWord> words = std::move(proposal_);
    proposal_.clear();
    if (bar_) bar_->hide();
    // Without a take handler the proposal is dropped with no edit; take's result is not checked
    // here.
    if (take) take(sentence_, words);
    window_->view()->update();
}

void SentenceRealigner::dismiss() {
    if (proposal_.empty()) return;
    proposal_.clear();
    if (bar_) bar_->hide();
    window_->view()->update();
}

void SentenceRealigner::drawProposal(QPainter& p) const {
    if (proposal_.empty()) return;
    const WaveformView* view = window_->view();
    // The sentence row's top is the bottom of the recording's picture.
    const int waveBottom = view->rowRect(kTypeSentence).top();
    p.save();
    // Every proposed cut across the recording's picture, dashed...
    p.setPen(QPen(kProposalOnPicture, 1, Qt::DashLine));
    for (const RealignWord& w : proposal_)
        for (double t : {w.start, w.end})
            p.drawLine(QPointF(view->xOf(t), 0), QPointF(view->xOf(t), waveBottom));
    // ...and solid on the rows where the proposal puts a boundary.
    p.setPen(QPen(kProposalColour, 2));
    auto mark = [&](int32_t level, double t) {
        const QRect r = view->rowRect(level);
        p.drawLine(QPointF(view->xOf(t), r.top() + 1), QPointF(view->xOf(t), r.bottom()));
    };
    for (size_t i = 0; i < proposal_.size(); ++i) {
        const RealignWord& w = proposal_[i];
        const bool last = i + 1 == proposal_.size();
        // A word ends a clause when it is the last one or the next starts a clause; each clause
        // end is also a phrase end. With words A, B, C where C starts a clause, B ends both.
        const bool clauseEnds = last || proposal_[i + 1].clauseStart;
        const bool phraseEnds = clauseEnds || proposal_[i + 1].phraseStart;
        // Every word boundary is marked on the word and collocation rows.
        for (int32_t level : {kTypeWord, kTypeCollocation}) {
            mark(level, w.start);
            mark(level, w.end);
        }
        if (i == 0 || w.phraseStart) mark(kTypePhrase, w.start);
        if (phraseEnds) mark(kTypePhrase, w.end);
        if (i == 0 || w.clauseStart) mark(kTypeClause, w.start);
        if (clauseEnds) mark(kTypeClause, w.end);
        // The proposed words, written along the bottom of the picture.
        const double x0 = view->xOf(w.start), x1 = view->xOf(w.end);
        // Words narrower than 16 px get no label; the 17 px box sits just above the picture's
        // bottom.
        if (x1 - x0 > 16) {
            const QRectF box(x0 + 1, waveBottom - 19, x1 - x0 - 2, 17);
            p.fillRect(box, QColor(255, 255, 255, 210));
            p.drawText(box.adjusted(2, 0, -2, 0), Qt::AlignLeft | Qt::AlignVCenter,
                       p.fontMetrics().elidedText(QString::fromStdString(cp932ToUtf8(w.eng)),
                                                  Qt::ElideRight, int(box.width()) - 4));
        }
    }
    // The sentence row is marked only at the proposal's two outer ends.
    mark(kTypeSentence, proposal_.front().start);
    mark(kTypeSentence, proposal_.back().end);
    p.restore();
}

} // namespace svk::editor

// Aligning the selected sentence again: its English (as edited) against its
// stretch of the recording, on the aligner module's worker with a progress
// window and Cancel; the proposal is drawn over the current marks in another
// colour with 「採用」 and 「取消」, and taken as one undoable edit. A text
// the sound does not match is said so, naming its words, and changes
// nothing. The module is opened at the first re-align.
#pragma once
#include "align/SentenceAlign.h"
#include "editor/LessonFiles.h"
#include "editor/Realign.h"

#include <QObject>

#include <functional>
#include <future>
#include <memory>

class QFrame;
class QPainter;
class QProgressDialog;
class QTimer;

namespace svk::editor {

class EditorWindow;

class SentenceRealigner : public QObject {
public:
    // What carries out the alignment: the module's function, or a test's stand-in.
    using AlignFunction = std::function<void(const align::SentenceSpanRequest&, align::JobControl&,
                                             align::SentenceSpanResult&)>;

    // `lesson` gives the recording being edited.
    SentenceRealigner(EditorWindow* window,
                      std::function<std::shared_ptr<const OpenedLesson>()> lesson);
    ~SentenceRealigner() override;

    void setAligner(AlignFunction align) { align_ = std::move(align); }
    // Takes a proposal into the document as one undoable edit; false when refused.
    std::function<bool(int32_t sentence, const std::vector<RealignWord>& words)> take;

    // Starts on the sentence holding the selected element.
    void start();
    bool running() const { return job_ != nullptr; }
    bool proposing() const { return !proposal_.empty(); }
    int32_t sentence() const { return sentence_; }
    const std::vector<RealignWord>& proposal() const { return proposal_; }
    void accept();
    void dismiss();

private:
    struct Job;
    void poll();
    void finished();
    void showProposalBar();
    void drawProposal(QPainter& p) const;
    void tell(const QString& japanese, const QString& detail);

    EditorWindow* window_;
    std::function<std::shared_ptr<const OpenedLesson>()> lesson_;
    AlignFunction align_;
    std::shared_ptr<Job> job_;
    std::future<void> done_;
    QProgressDialog* progress_ = nullptr;
    QTimer* timer_ = nullptr;
    QFrame* bar_ = nullptr;
    int32_t sentence_ = -1;
    std::vector<RealignWord> proposal_;
};

// The Japanese for a re-align that was refused, with the English detail below.
QString realignFailureText(const align::SentenceSpanResult& result);

} // namespace svk::editor

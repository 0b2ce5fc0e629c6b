/*
 * Turns a queue of review items into lessons the drill can ask, swaps that list into the model in
 * place of the loaded lessons and back, and passes each judgement on to the history store.
 * buildReviewLessons copies the lesson an element was last asked in when the file still has it at
 * that position, else builds one from the item, and sets the question form it was last judged in.
 * ReviewDrill::enter saves the model's lesson state and the runner's step only on the first entry,
 * and leave restores them only while the model still holds the review lessons. DrillHistory queues
 * each judgement under the load generation it belongs to and stores it once that generation's
 * lesson id is known and a store is set.
 */
#include "runner/ReviewDrill.h"

#include <algorithm>

namespace svk {

namespace {

// "復習" in the lessons' code page.
const char* const kReviewJpn = "\x95\x9c\x8f\x4b";

// The count is the smaller of the model's count and the table's size, so an index below it is
// inside both; an unknown kind gives 0, which makes the caller skip the item.
int64_t tableCount(const TDorBase& m, int32_t tp) {
    switch (tp) {
    case kTypeWord:
        return std::min<int64_t>(m.EWdCt(), m.EWd().size());
    case kTypeCollocation:
        return std::min<int64_t>(m.ECoCt(), m.ECo().size());
    case kTypePhrase:
        return std::min<int64_t>(m.EPhCt(), m.EPh().size());
    case kTypeClause:
        return std::min<int64_t>(m.EClCt(), m.ECl().size());
    case kTypeSentence:
        return std::min<int64_t>(m.ESnCt(), m.ESn().size());
    }
    return 0;
}

// The two enums map one to one; the return after the switch answers a value outside the
// enumerators.
DrillForm drillForm(history::QuestionForm f) {
    switch (f) {
    case history::QuestionForm::Overlapped:
        return DrillForm::Overlapped;
    case history::QuestionForm::Normal:
        return DrillForm::Normal;
    case history::QuestionForm::Silent:
        return DrillForm::Silent;
    case history::QuestionForm::Text:
        return DrillForm::Text;
    case history::QuestionForm::Dictation:
        return DrillForm::Dictation;
    }
    return DrillForm::Normal;
}

history::QuestionForm historyForm(DrillForm f) {
    switch (f) {
    case DrillForm::Overlapped:
        return history::QuestionForm::Overlapped;
    case DrillForm::Normal:
        return history::QuestionForm::Normal;
    case DrillForm::Silent:
        return history::QuestionForm::Silent;
    case DrillForm::Text:
        return history::QuestionForm::Text;
    case DrillForm::Dictation:
        return history::QuestionForm::Dictation;
    }
    return history::QuestionForm::Normal;
}

history::Verdict historyVerdict(DrillVerdict v) {
    switch (v) {
    case DrillVerdict::Ok:
        return history::Verdict::Ok;
    case DrillVerdict::Not:
        return history::Verdict::Not;
    case DrillVerdict::AgainLow:
        return history::Verdict::AgainLow;
    case DrillVerdict::AgainHigh:
        return history::Verdict::AgainHigh;
    }
    return history::Verdict::Not;
}

// The lesson the element was last asked in, when the file still has it there
// (a quiz drawn at random was not asked by the lesson at its position).
const TLesson* askedIn(const TDorBase& m, const history::ReviewItem& it, int32_t* head) {
    // The cluster number must index LsnClstInfoX; its st and ed1 are clamped into LsnClst so that
    // a bad range cannot reach outside it.
    if (it.clusterNo < 0 || size_t(it.clusterNo) >= m.LsnClstInfoX.size()) return nullptr;
    const TLessonClstInfo& c = m.LsnClstInfoX[size_t(it.clusterNo)];
    const int64_t st = std::clamp<int64_t>(c.st, 0, int64_t(m.LsnClst.size()));
    const int64_t ed1 = std::clamp<int64_t>(c.ed1, st, int64_t(m.LsnClst.size()));
    // lessonNo counts from the cluster's start: with st 10 and lessonNo 3, the lesson at 13 is
    // checked, and it must lie before ed1.
    const int64_t at = st + it.lessonNo;
    if (it.lessonNo < 0 || at >= ed1) return nullptr;
    const TLesson& l = m.LsnClst[size_t(at)];
    // A lesson there with another kind or element number means the file no longer has the element
    // at that place, so it is treated as not found.
    if (l.tp != int32_t(it.kind) || l.no != it.elementNo) return nullptr;
    *head = -1;
    // Walks back to the nearest lesson with lsEx set within the cluster, whose section fields the
    // review lesson copies; head stays -1 when there is none.
    for (int64_t i = at; i >= st; --i)
        if (m.LsnClst[size_t(i)].lsEx) {
            *head = int32_t(i);
            break;
        }
    return &l;
}

} // namespace

std::vector<TLesson> buildReviewLessons(const TDorBase& m,
                                        const std::vector<history::ReviewItem>& queue,
                                        const history::HistoryStore& store,
                                        const std::string& lessonId, OverlapLimits limits,
                                        std::vector<history::ReviewItem>* origins) {
    std::vector<TLesson> out;
    // origins is rebuilt in step with out, so origins[i] is the item lesson i came from; a skipped
    // item adds to neither.
    if (origins) origins->clear();
    for (const history::ReviewItem& it : queue) {
        const int32_t tp = int32_t(it.kind);
        if (it.elementNo < 0 || it.elementNo >= tableCount(m, tp)) continue;
        int32_t head = -1;
        const TLesson* original = askedIn(m, it, &head);
        TLesson l;
        if (original) {
            l = *original;
        } else {
            l.tp = tp;
            l.no = it.elementNo;
            l.tm = 1;
            l.fg = true;
            l.ov = it.lastOverlapPercent;
        }
        // Asked as an ordinary lesson in the form it was last judged in.
        l.Qyn = false;
        l.YnYgo = l.YnNbk = 0;
        l.YnYstr.clear();
        l.YnNstr.clear();
        // The question flags are rewritten only when there is no original or its form differs, so
        // an original asked in the same form keeps its own flags; Dictation sets Qdc and Qnm
        // together.
        if (!original || questionFormOf(l) != drillForm(it.lastForm)) {
            l.Qov = l.Qnm = l.Qrp = l.Qen = l.Qjp = l.Qcl = l.Qdc = false;
            switch (it.lastForm) {
            case history::QuestionForm::Overlapped:
                l.Qov = true;
                break;
            case history::QuestionForm::Normal:
                l.Qnm = true;
                break;
            case history::QuestionForm::Silent:
                l.Qrp = true;
                break;
            case history::QuestionForm::Text:
                l.Qen = true;
                break;
            case history::QuestionForm::Dictation:
                l.Qdc = l.Qnm = true;
                break;
            }
        }
        // A lesson with no answer flag on gets Anm, Aen and Ajp, so at least one is always set.
        if (!(l.Aov || l.Anm || l.Arp || l.Aen || l.Ajp)) l.Anm = l.Aen = l.Ajp = true;
        if (l.tm < 1) l.tm = 1;
        // An overlapped question takes the store's proposed overlap, starting from the original's
        // value or the item's last percent, within limits.min to limits.max.
        if (l.Qov) {
            l.fg = true;
            l.ov = store.proposeOverlap({lessonId, it.kind, it.elementNo},
                                        original ? original->ov : it.lastOverlapPercent, limits.min,
                                        limits.max);
        }
        // Its own section and block, with the guide of the element's section.
        l.lsEx = l.elEx = true;
        // Without a head lesson the section number is -1 and the guide is the fixed review text.
        if (head >= 0) {
            const TLesson& h = m.LsnClst[size_t(head)];
            l.lsNo = h.lsNo;
            l.lsPs = h.lsPs;
            l.lsCmE = h.lsCmE;
            l.lsCmJ = h.lsCmJ;
        } else {
            l.lsNo = -1;
            l.lsPs = 0;
            l.lsCmE = "Review";
            l.lsCmJ = kReviewJpn;
        }
        l.ps = 0;
        out.push_back(std::move(l));
        if (origins) origins->push_back(it);
    }
    return out;
}

// ------------------------------------------------------------- ReviewDrill

void ReviewDrill::enter(std::vector<TLesson> lessons, std::vector<history::ReviewItem> origins) {
    // An empty list changes nothing, and any review already active stays as it was.
    if (lessons.empty()) return;
    // The place is saved only when no review is active, so a second enter replaces the lessons but
    // still returns to the place from before the first.
    if (!active_) {
        saved_.Lsn = m_.Lsn;
        saved_.LsnGrp = m_.LsnGrp;
        saved_.LsnElm = m_.LsnElm;
        saved_.LsnCur = m_.LsnCur;
        saved_.LsnCt = m_.LsnCt;
        saved_.LsnNw = m_.LsnNw;
        saved_.LsnElmCt = m_.LsnElmCt;
        saved_.LsnGrpCt = m_.LsnGrpCt;
        saved_.LsnGrpNw = m_.LsnGrpNw;
        saved_.step = runner_.step();
    }
    m_.Lsn = std::move(lessons);
    m_.LsnCt = int32_t(m_.Lsn.size());
    m_.LsnExtraInfo();
    m_.LsnNw = 0;
    runner_.setStep(kStepAtStart);
    m_.LsnCur = m_.Lsn[0];
    lessons_ = m_.Lsn; // as derived, to recognise them later
    origins_ = std::move(origins);
    judged_.clear();
    active_ = true;
}

// False once something else has put other lessons into the model, so that leave does not restore
// over them.
bool ReviewDrill::inPlace() const {
    return active_ && m_.Lsn == lessons_;
}

// True whenever a review was active, even when nothing was restored because the model no longer
// held its lessons.
bool ReviewDrill::leave() {
    if (!active_) return false;
    if (inPlace()) {
        m_.Lsn = std::move(saved_.Lsn);
        m_.LsnGrp = std::move(saved_.LsnGrp);
        m_.LsnElm = std::move(saved_.LsnElm);
        m_.LsnCur = saved_.LsnCur;
        m_.LsnCt = saved_.LsnCt;
        m_.LsnNw = saved_.LsnNw;
        m_.LsnElmCt = saved_.LsnElmCt;
        m_.LsnGrpCt = saved_.LsnGrpCt;
        m_.LsnGrpNw = saved_.LsnGrpNw;
        runner_.setStep(saved_.step);
    }
    drop();
    return true;
}

void ReviewDrill::drop() {
    active_ = false;
    saved_ = Place{};
    lessons_.clear();
    origins_.clear();
    judged_.clear();
}

void ReviewDrill::judgedAt(int32_t index) {
    // Indices outside the review's lessons are ignored.
    if (active_ && index >= 0 && index < total()) judged_.insert(index);
}

const history::ReviewItem* ReviewDrill::origin(int32_t index) const {
    if (!active_ || index < 0 || size_t(index) >= origins_.size()) return nullptr;
    return &origins_[size_t(index)];
}

// ------------------------------------------------------------ DrillHistory

history::Judgement DrillHistory::toHistory(const DrillJudgement& j, const std::string& lessonId,
                                           std::int64_t atMs) const {
    history::Judgement h;
    h.lessonId = lessonId;
    h.elementKind = history::ElementKind(j.tp);
    h.elementNo = j.no;
    h.lessonNo = j.lessonNo;
    h.clusterNo = j.clusterNo;
    h.form = historyForm(j.form);
    h.overlapPercent = j.overlapPercent;
    h.level = j.level;
    h.verdict = historyVerdict(j.verdict);
    if (j.form == DrillForm::Dictation)
        h.dictation = history::DictationCounts{j.missedWords, j.extraWords, j.replays};
    h.judgedAtMs = atMs;
    // Without an offsetAt callback the offset is recorded as 0.
    h.utcOffsetMinutes = offsetAt ? offsetAt(atMs) : 0;
    return h;
}

void DrillHistory::judged(const DrillJudgement& j) {
    // An invalid kind is dropped here, before toHistory casts it to ElementKind.
    if (!history::isValidElementKind(j.tp)) return;
    DrillJudgement own = j;
    // During a review the lesson number is a position in the review list, so it is marked as
    // judged and replaced by the origin's lesson and cluster numbers, pointing the history at the
    // original lesson.
    if (review_.inPlace()) {
        review_.judgedAt(j.lessonNo);
        if (const history::ReviewItem* o = review_.origin(j.lessonNo)) {
            own.lessonNo = o->lessonNo;
            own.clusterNo = o->clusterNo;
        }
    }
    // Stamped with the current generation and the clock's time and queued; release stores it at
    // once if that generation's id is already known.
    waiting_.push_back({generation_, toHistory(own, lessonId_, clock_())});
    release();
    if (onJudged) onJudged();
}

void DrillHistory::setStore(history::HistoryStore* store) {
    store_ = store;
    release();
}

void DrillHistory::lessonLoaded(int generation) {
    generation_ = generation;
    // A new load clears the id until lessonHashed reports one for this generation.
    lessonId_.clear();
}

void DrillHistory::lessonHashed(int generation, const std::string& lessonId) {
    hashes_.emplace_back(generation, lessonId);
    // Only the last 8 generations' ids are kept; a judgement from an older one finds no id and
    // stays waiting.
    if (hashes_.size() > 8) hashes_.erase(hashes_.begin());
    // An id for an older load serves its waiting judgements but leaves the current id alone.
    if (generation == generation_) lessonId_ = lessonId;
    release();
}

void DrillHistory::store(const history::Judgement& j) {
    // The store reports back through the callback; success and failure go to separate hooks,
    // either of which may be unset.
    store_->record(j, [this](const history::StoredReport& r) {
        if (r.stored && onStored) onStored();
        if (!r.stored && onStoreFailed) onStoreFailed(r);
    });
}

void DrillHistory::release() {
    std::vector<Waiting> still;
    for (Waiting& w : waiting_) {
        const std::string* id = nullptr;
        bool known = false;
        // If a generation was hashed twice, the later pair wins.
        for (const auto& [g, h] : hashes_)
            if (g == w.generation) {
                known = true;
                id = &h;
            }
        // Such a judgement is dropped from the queue rather than kept.
        if (known && id->empty()) continue; // the file could not be hashed
        // With no store or no id yet the judgement stays queued, in order, for a later release.
        if (!known || !store_) {
            still.push_back(std::move(w));
            continue;
        }
        w.judgement.lessonId = *id;
        store(w.judgement);
    }
    waiting_ = std::move(still);
}

} // namespace svk

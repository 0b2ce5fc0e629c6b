// The main window's controls, menu, display routines and layout.
#include "mainwindow/MainWindow.h"

#include "mainwindow/DictationBox.h"
#include "mainwindow/FaceImage.h"
#include "mainwindow/FocusRing.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDropEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QUrl>
#include <QTextDocument>

#include <algorithm>
#include <cmath>
#include <exception>

static void initSvkResources() {
    Q_INIT_RESOURCE(mainwindow);
}

namespace {

const QColor kGreen(136, 255, 68);
const QColor kGrey(221, 221, 221);
const QColor kGuideGrey(238, 238, 238);
// The fold bar says what it opens, with its key; the arrows show which way.
const QString kFoldedCaption =
    QStringLiteral("v          v          要素パネルを開く (F4)          v          v");
const QString kUnfoldedCaption =
    QStringLiteral("^          ^          要素パネルを閉じる (F4)          ^          ^");
const QString kFoldedTip =
    QStringLiteral("要素パネルを開きます。文・節・句・連語・語を番号で選んで再生できます。(F4)");
const QString kUnfoldedTip = QStringLiteral("要素パネルを閉じます。(F4)");
// The fold button lies under the navigation row (which ends at 255); the
// panel, when unfolded, takes its place and pushes it down.
constexpr int kFoldTop = 259;
constexpr int kFoldGap = 4;
constexpr int kFoldedClientHeight = kFoldTop + 17 + kFoldGap;
// The file name box of the panel as designed; a wider window widens it.
constexpr int kLoadedWidth = 316;

// Tahoma where installed, else a sans-serif face; Japanese glyphs come from
// the CJK face through the family list.
QFont designFont(int points) {
    QFont f;
    f.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans"),
                   QStringLiteral("Noto Sans CJK JP")});
    f.setStyleHint(QFont::SansSerif);
    f.setPointSize(points);
    return f;
}

void setBackground(QWidget* w, const QColor& c, QPalette::ColorRole role = QPalette::Window) {
    QPalette p = w->palette();
    p.setColor(role, c);
    w->setPalette(p);
    w->setAutoFillBackground(true);
}

template <class W> W* make(QWidget* parent, const char* name, int l, int t, int w, int h) {
    auto* x = new W(parent);
    x->setObjectName(QString::fromLatin1(name));
    x->setGeometry(l, t, w, h);
    return x;
}

// A button takes the focus from Tab only, not from a mouse click: Enter is
// the OK button's wherever the learner last clicked, and the focused button's
// once the learner tabbed to it (see eventFilter).
QPushButton* button(QWidget* parent, const char* name, const QString& caption, int l, int t, int w,
                    int h) {
    auto* b = make<QPushButton>(parent, name, l, t, w, h);
    b->setText(caption);
    b->setAutoDefault(false);
    b->setFocusPolicy(Qt::TabFocus);
    return b;
}

QPlainTextEdit* memo(QWidget* parent, const char* name, int l, int t, int w, int h,
                     const QColor& bg) {
    auto* m = make<QPlainTextEdit>(parent, name, l, t, w, h);
    m->setReadOnly(true);
    m->setFont(designFont(8));
    // Japanese has no blanks to break at: a line breaks anywhere rather than
    // running out of sight.
    m->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setBackground(m, bg, QPalette::Base);
    return m;
}

} // namespace

int roundHalfEven(double v) {
    return static_cast<int>(std::nearbyint(v));
}

QString elideAtWord(const QString& text, const QFontMetrics& fm, int width) {
    if (fm.horizontalAdvance(text) <= width) return text;
    const QString dots = QStringLiteral("…");
    // Drop words from the end until the rest and the dots fit.
    QString kept = text;
    for (;;) {
        const qsizetype blank = kept.lastIndexOf(QLatin1Char(' '));
        if (blank <= 0) break;
        kept = kept.left(blank);
        while (kept.endsWith(QLatin1Char(' ')) || kept.endsWith(QLatin1Char('-')))
            kept.chop(1);
        if (!kept.isEmpty() && fm.horizontalAdvance(kept + dots) <= width) return kept + dots;
    }
    return fm.elidedText(text, Qt::ElideRight, width);
}

void TWavOut::setGuideText(const QString& text) {
    edLsnLesson->setPlainText(text);
    fitGuideBox();
}

void TWavOut::fitGuideBox() {
    const QString text = edLsnLesson->toPlainText();
    const int margin = int(std::ceil(edLsnLesson->document()->documentMargin()));
    const QRect room(0, 0, edLsnLesson->width() - 2 * margin, edLsnLesson->height() - 2 * margin);
    QFont f = edLsnLesson->font();
    for (int points = 8; points >= 6; --points) {
        f.setPointSize(points);
        const QRect needed = QFontMetrics(f).boundingRect(
            room, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text);
        if (needed.height() <= room.height() || points == 6) break;
    }
    if (f != edLsnLesson->font()) edLsnLesson->setFont(f);
}

void TWavOut::setCaption(const QString& caption) {
    caption_ = caption;
    showCaption();
}

// The title bar's room: the window less its buttons and icon, measured in a
// title font a little larger and bolder than the window's own, so that the
// desktop finds nothing left to cut.
void TWavOut::showCaption() {
    QFont f = QApplication::font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.15);
    const int room = std::max(80, width() - 170);
    QString shown = elideAtWord(caption_, QFontMetrics(f), room);
    // The lesson's own title (before " - ") always stays whole: it names the
    // window in the task bar and to tools that look for it.
    const qsizetype dash = caption_.indexOf(QStringLiteral(" - "));
    const QString title = dash > 0 ? caption_.left(dash) : caption_;
    if (!shown.startsWith(title)) shown = dash > 0 ? title + QStringLiteral("…") : title;
    setWindowTitle(shown);
}

TWavOut::TWavOut(QWidget* parent) : QMainWindow(parent) {
    initSvkResources();
    setObjectName("WavOut");
    setFont(designFont(8));
    buildControls();
    buildMenu();
    // Files dropped anywhere on the window reach onFilesDropped, not the
    // text boxes, which would take a dropped file's name as text.
    for (QWidget* w : findChildren<QWidget*>())
        w->setAcceptDrops(false);
    setAcceptDrops(true);
    // Client area 506 x 280 below the menu (the fold button at its foot),
    // centred on the screen; never smaller than that.
    resize(506, kFoldedClientHeight + menuBar()->sizeHint().height());
    if (QScreen* s = QGuiApplication::primaryScreen()) {
        const QRect avail = s->availableGeometry();
        move(avail.center() - QPoint(width() / 2, height() / 2));
    }
    takeMeasures();
    setMinimumSize(size());
    notPanelOff();
}

TWavOut::~TWavOut() = default;

void TWavOut::buildControls() {
    auto* c = new QWidget(this);
    c->setObjectName("client");
    setCentralWidget(c);

    mmLesson1 = memo(c, "mmLesson1", 3, 5, 398, 45, kGrey);
    mmLesson2 = memo(c, "mmLesson2", 3, 52, 398, 45, kGrey);
    dictationBox = new DictationBox(mmLesson1);
    // Enter there checks, as OK does.
    dictationBox->onCheck = [this] { drillPress(onOk); };
    dictationBox->onReplay = [this] { call(onDictationReplay); };

    gbFace = make<QGroupBox>(c, "gbFace", 407, 5, 92, 92);
    imgEar = new svk::FaceImage(QStringLiteral(":/svk/ear.svg"), gbFace);
    imgEar->setObjectName("imgEar");
    imgEar->setGeometry(0, 0, 92, 92);
    imgEar->hide();
    imgMouth = new svk::FaceImage(QStringLiteral(":/svk/mouth.svg"), gbFace);
    imgMouth->setObjectName("imgMouth");
    imgMouth->setGeometry(0, 0, 92, 92);
    imgMouth->hide();

    btVPnotBk1 = make<QWidget>(c, "btVPnotBk1", 3, 103, 244, 86);
    btSkL = button(btVPnotBk1, "btSkL", QString(), 8, 8, 58, 70);
    btVPnot = button(btVPnotBk1, "btVPnot", QString(), 68, 8, 108, 70);
    btVPnot->setFont(designFont(16));
    btSkH = button(btVPnotBk1, "btSkH", QString(), 178, 8, 58, 70);

    btVPokBk1 = make<QWidget>(c, "btVPokBk1", 253, 103, 245, 86);
    btVPok = button(btVPokBk1, "btVPok", QStringLiteral("Load"), 8, 8, 229, 70);
    btVPok->setFont(designFont(16));
    setBackground(btVPokBk1, kGrey);

    pnSkLv = make<QWidget>(c, "pnSkLv", 253, 189, 245, 26);
    lbSkLv = make<QLabel>(pnSkLv, "lbSkLv", 8, 5, 60, 16);
    lbSkLv->setText(QStringLiteral("Level : "));
    rbSkL = make<QRadioButton>(pnSkLv, "rbSkL", 80, 4, 45, 18);
    rbSkL->setText(QStringLiteral("L"));
    rbSkM = make<QRadioButton>(pnSkLv, "rbSkM", 130, 4, 45, 18);
    rbSkM->setText(QStringLiteral("M"));
    rbSkM->setChecked(true);
    rbSkH = make<QRadioButton>(pnSkLv, "rbSkH", 180, 4, 45, 18);
    rbSkH->setText(QStringLiteral("H"));
    pnSkLv->hide();

    cbSkCm = make<QCheckBox>(c, "cbSkCm", 3, 195, 176, 25);
    cbSkCm->setText(QStringLiteral("注釈を表示する"));

    edLsnLesson = memo(c, "edLsnLesson", 3, 222, 244, 33, kGuideGrey);
    // Two lines (the English guide and the Japanese one) in a row as high as
    // the buttons beside it: no frame, a thin margin, no scroll bar.
    edLsnLesson->setFrameShape(QFrame::NoFrame);
    edLsnLesson->document()->setDocumentMargin(2);
    edLsnLesson->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    btVPprevSection = button(c, "btVPprevSection", QStringLiteral("< <"), 253, 222, 28, 33);
    btElmPrev = button(c, "btElmPrev", QStringLiteral("＜"), 287, 222, 40, 33);
    lbLessonNo = make<QLabel>(c, "lbLessonNo", 333, 231, 33, 16);
    lbLessonNo->setTextFormat(Qt::PlainText);
    lbLessonNo->setText(QStringLiteral("00/00"));
    btElmNext = button(c, "btElmNext", QStringLiteral("＞"), 372, 222, 40, 33);
    btVPnextSection = button(c, "btVPnextSection", QStringLiteral("> >"), 418, 222, 28, 33);
    btAllBack = button(c, "btAllBack", QStringLiteral("←"), 463, 222, 35, 33);

    // The element panel unfolds between the navigation row and the fold
    // button, which stays at the foot of the window.
    PanelOption = make<QWidget>(c, "PanelOption", 3, kFoldTop, 496, 145);
    PanelOption->setFont(designFont(8));
    PanelOption->hide();
    btOptWin = button(c, "btOptWin", kFoldedCaption, 3, kFoldTop, 496, 17);
    btOptWin->setToolTip(kFoldedTip);
    btOptWin->setAccessibleName(QStringLiteral("要素パネル"));

    // Blank at the start: no Tab stop until they have a caption.
    for (QPushButton* b : {btSkL, btVPnot, btSkH})
        setButtonCaption(b, QString());
    focusRing = new FocusRing(c);

    // Presses go to the drill through the hooks; each press is guarded.
    connect(btVPok, &QPushButton::clicked, this, [this] { drillPress(onOk); });
    connect(btVPnot, &QPushButton::clicked, this, [this] { drillPress(onNot); });
    connect(btSkL, &QPushButton::clicked, this, [this] { drillPress(onAgainL); });
    connect(btSkH, &QPushButton::clicked, this, [this] { drillPress(onAgainH); });
    connect(btAllBack, &QPushButton::clicked, this, [this] { drillPress(onAllBack); });
    connect(btElmPrev, &QPushButton::clicked, this, [this] { drillPress(onElmPrev); });
    connect(btElmNext, &QPushButton::clicked, this, [this] { drillPress(onElmNext); });
    connect(btVPprevSection, &QPushButton::clicked, this, [this] { drillPress(onPrevSection); });
    connect(btVPnextSection, &QPushButton::clicked, this, [this] { drillPress(onNextSection); });
    connect(btOptWin, &QPushButton::clicked, this,
            [this] { runGuarded([this] { btOptWinClick(); }); });
    connect(cbSkCm, &QCheckBox::clicked, this, [this](bool on) {
        if (onShowCommentsChanged) runGuarded([&] { onShowCommentsChanged(on); });
    });

    // Enter presses OK (the default button), Escape presses Not (the cancel
    // button), whichever control of the window has the focus; see eventFilter.
    qApp->installEventFilter(this);
}

void TWavOut::ensureElementPanel() {
    if (hasElementPanel()) return;
    buildElementPanel();
    if (onElementPanelBuilt) onElementPanelBuilt();
    // Made last, the panel's controls still come between the navigation row
    // and the fold button when the learner tabs through the window.
    QWidget* before = btAllBack;
    for (QWidget* x : PanelOption->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (x->focusPolicy() == Qt::NoFocus) continue;
        QWidget::setTabOrder(before, x);
        before = x;
    }
    QWidget::setTabOrder(before, btOptWin);
    edLoadedFlnm->resize(m_.rszLoadedWidth + panelStretch_, edLoadedFlnm->height());
    placeSpeedRow();
}

void TWavOut::buildElementPanel() {
    QWidget* p = PanelOption;
    struct Kind {
        const char *rb, *ed, *dec, *play, *inc;
        QString caption;
        QRadioButton** rbp;
        QLineEdit** edp;
        QPushButton **decp, **playp, **incp;
    };
    Kind kinds[] = {
        {"rbSentence", "edSnNo", "btSnNoDec", "btSnNoPlay", "btSnNoInc", QStringLiteral("文"),
         &rbSentence, &edSnNo, &btSnNoDec, &btSnNoPlay, &btSnNoInc},
        {"rbClause", "edClNo", "btClNoDec", "btClNoPlay", "btClNoInc", QStringLiteral("節"),
         &rbClause, &edClNo, &btClNoDec, &btClNoPlay, &btClNoInc},
        {"rbPhrase", "edPhNo", "btPhNoDec", "btPhNoPlay", "btPhNoInc", QStringLiteral("句"),
         &rbPhrase, &edPhNo, &btPhNoDec, &btPhNoPlay, &btPhNoInc},
        {"rbCollocation", "edCoNo", "btCoNoDec", "btCoNoPlay", "btCoNoInc", QStringLiteral("連語"),
         &rbCollocation, &edCoNo, &btCoNoDec, &btCoNoPlay, &btCoNoInc},
        {"rbWord", "edWdNo", "btWdNoDec", "btWdNoPlay", "btWdNoInc", QStringLiteral("語"), &rbWord,
         &edWdNo, &btWdNoDec, &btWdNoPlay, &btWdNoInc},
    };
    auto* group = new QButtonGroup(p);
    for (int i = 0; i < 5; ++i) {
        const Kind& k = kinds[i];
        const int l = 6 + (i % 3) * 162, t = 6 + (i / 3) * 28;
        *k.rbp = make<QRadioButton>(p, k.rb, l, t, 48, 22);
        (*k.rbp)->setText(k.caption);
        group->addButton(*k.rbp);
        *k.edp = make<QLineEdit>(p, k.ed, l + 48, t, 40, 22);
        // Empty until an element of the kind is chosen: no element is number 0.
        (*k.edp)->setPlaceholderText(QStringLiteral("―"));
        (*k.edp)->setToolTip(QStringLiteral("%1の番号（1から）").arg(k.caption));
        *k.decp = button(p, k.dec, QStringLiteral("－"), l + 90, t, 22, 22);
        *k.playp = button(p, k.play, QStringLiteral("＝"), l + 113, t, 22, 22);
        *k.incp = button(p, k.inc, QStringLiteral("＋"), l + 136, t, 22, 22);
        (*k.decp)->setToolTip(QStringLiteral("前の%1を再生").arg(k.caption));
        (*k.playp)->setToolTip(QStringLiteral("この番号の%1を再生 (Enter)").arg(k.caption));
        (*k.incp)->setToolTip(QStringLiteral("次の%1を再生").arg(k.caption));
        (*k.decp)->setAccessibleName(QStringLiteral("前の%1").arg(k.caption));
        (*k.playp)->setAccessibleName(QStringLiteral("%1を再生").arg(k.caption));
        (*k.incp)->setAccessibleName(QStringLiteral("次の%1").arg(k.caption));
        // Enter in a number box plays the number typed, as "＝" does.
        connect(*k.edp, &QLineEdit::returnPressed, *k.playp, &QPushButton::click);
    }
    rbWord->setChecked(true);

    cbPlayOverlap = make<QCheckBox>(p, "cbPlayOverlap", 330, 34, 110, 22);
    cbPlayOverlap->setText(QStringLiteral("Overlapping                %"));
    cbPlayOverlap->setChecked(true);
    cbPlayOverlap->resize(cbPlayOverlap->sizeHint().width(), 22);
    // The percentage box lies over the blank run of the caption.
    const QFontMetrics fm(cbPlayOverlap->font());
    const int boxLeft = 330 + 22 + fm.horizontalAdvance(QStringLiteral("Overlapping ")) + 2;
    edEOvlp = make<QLineEdit>(p, "edEOvlp", boxLeft, 34, 40, 22);
    edEOvlp->setText(QStringLiteral("75.0"));
    const int bl = 6;
    btEOverDw = button(p, "btEOverDw", QStringLiteral("－"), bl, 62, 30, 22);
    btEOverPlay = button(p, "btEOverPlay", QStringLiteral("＝"), bl + 32, 62, 30, 22);
    btEOverUp = button(p, "btEOverUp", QStringLiteral("＋"), bl + 64, 62, 30, 22);
    btEOverDw->setToolTip(QStringLiteral("重なりを 20% 減らして再生"));
    btEOverPlay->setToolTip(QStringLiteral("この重なりで再生 (Enter)"));
    btEOverUp->setToolTip(QStringLiteral("重なりを 20% 増やして再生"));
    btEOverDw->setAccessibleName(QStringLiteral("重なりを減らす"));
    btEOverPlay->setAccessibleName(QStringLiteral("重なりを再生"));
    btEOverUp->setAccessibleName(QStringLiteral("重なりを増やす"));
    connect(edEOvlp, &QLineEdit::returnPressed, btEOverPlay, &QPushButton::click);
    btRecordElement =
        button(p, "btRecordElement", QStringLiteral("● 録音しながら再生"), bl + 100, 62, 130, 22);
    btRecordElement->resize(std::max(130, btRecordElement->sizeHint().width()), 22);
    btRecordElement->setToolTip(
        QStringLiteral("選んだ要素を再生し、重ねて話す自分の声を録音します (シャドーイング)"));
    connect(btRecordElement, &QPushButton::clicked, this, [this] { call(onRecordElement); });
    edLoadedFlnm = make<QLineEdit>(p, "edLoadedFlnm", 8, 90, kLoadedWidth, 22);
    edLoadedFlnm->setReadOnly(true);
    buildSpeedRow(p);
    // The panel's element shows its texts here, never in the drill's memos.
    const int textLeft = btRecordElement->geometry().right() + 6;
    edElmText = make<QLineEdit>(p, "edElmText", textLeft, 62, 488 - textLeft, 22);
    edElmText->setReadOnly(true);
    edElmText->setFocusPolicy(Qt::NoFocus);
}

void TWavOut::buildSpeedRow(QWidget* p) {
    // The keys stand on the buttons: a learner finds them without a tooltip.
    btSpeedDown = button(p, "btSpeedDown", QStringLiteral("[ －"), 0, 0, 34, 22);
    lbSpeed = make<QLabel>(p, "lbSpeed", 0, 0, 86, 22);
    lbSpeed->setAlignment(Qt::AlignCenter);
    btSpeedUp = button(p, "btSpeedUp", QStringLiteral("＋ ]"), 0, 0, 34, 22);
    placeSpeedRow();
    btSpeedDown->setToolTip(QStringLiteral("遅くする（声の高さは変わりません） ["));
    btSpeedUp->setToolTip(QStringLiteral("速くする ]"));
    lbSpeed->setToolTip(QStringLiteral("要素の再生の速さ：[ で遅く、] で速く (0.50×–1.50×)"));
    btSpeedDown->setAccessibleName(QStringLiteral("遅くする"));
    btSpeedUp->setAccessibleName(QStringLiteral("速くする"));
}

void TWavOut::placeSpeedRow() {
    // Right of the file name box, which takes what a wider window adds.
    const QRect box = edLoadedFlnm->geometry();
    btSpeedDown->move(box.right() + 7, box.top());
    lbSpeed->move(box.right() + 43, box.top());
    btSpeedUp->move(box.right() + 131, box.top());
}

void TWavOut::buildMenu() {
    QMenu* file = menuBar()->addMenu(QStringLiteral("File(&F)"));
    file->setObjectName("mnFile");
    mnLoad = file->addAction(QStringLiteral("Load(&L)"));
    mnLoad->setObjectName("mnLoad");
    mnRecordingLesson = file->addAction(QStringLiteral("録音から教材を作る(&R)..."));
    mnRecordingLesson->setObjectName("mnRecordingLesson");
    mnReconnectSound = file->addAction(QStringLiteral("音声を再接続(&S)"));
    mnReconnectSound->setObjectName("mnReconnectSound");
    mnExit = file->addAction(QStringLiteral("Exit(&E)"));
    mnExit->setObjectName("mnExit");
    QMenu* edit = menuBar()->addMenu(QStringLiteral("編集(&E)"));
    edit->setObjectName("mnEdit");
    mnEditLesson = edit->addAction(QStringLiteral("教材を編集(&E)..."));
    mnEditLesson->setObjectName("mnEditLesson");
    QMenu* view = menuBar()->addMenu(QStringLiteral("表示(&V)"));
    view->setObjectName("mnView");
    mnElementPanel = view->addAction(QStringLiteral("要素パネル(&P)"));
    mnElementPanel->setObjectName("mnElementPanel");
    mnElementPanel->setCheckable(true);
    mnElementPanel->setShortcut(QKeySequence(Qt::Key_F4));
    mnDrillNotes = view->addAction(QStringLiteral("通常のドリルでも答えの後に注釈を表示する(&N)"));
    mnDrillNotes->setObjectName("mnDrillNotes");
    mnDrillNotes->setCheckable(true);
    mnDrillNotes->setChecked(true);
    connect(mnDrillNotes, &QAction::toggled, this, [this](bool on) {
        if (onDrillNotesChanged) runGuarded([&] { onDrillNotesChanged(on); });
    });
    mnConfiguration = menuBar()->addAction(QStringLiteral("Configuration(&C)"));
    mnConfiguration->setObjectName("ConfigurationC1");
    QMenu* help = menuBar()->addMenu(QStringLiteral("Help(&H)"));
    help->setObjectName("mnHelpMenu");
    mnHelp = help->addAction(QStringLiteral("Help(&H)"));
    mnHelp->setObjectName("mnHelp");
    mnHomePage = help->addAction(QStringLiteral("Saruvokホームページ(&W)"));
    mnHomePage->setObjectName("mnHomePage");
    mnNotices = help->addAction(QStringLiteral("Zentorvikからのお知らせ(&I)"));
    mnNotices->setObjectName("mnNotices");
    mnVersion = help->addAction(QStringLiteral("Version(&V)"));
    mnVersion->setObjectName("mnVersion");

    connect(mnLoad, &QAction::triggered, this, [this] { call(onLoadMenu); });
    connect(mnRecordingLesson, &QAction::triggered, this, [this] { call(onRecordingLesson); });
    connect(mnEditLesson, &QAction::triggered, this, [this] { call(onEditLesson); });
    connect(mnReconnectSound, &QAction::triggered, this, [this] { call(onReconnectSound); });
    connect(mnExit, &QAction::triggered, this, [this] { close(); });
    // The menu bar's right end holds the marks that must stay in sight (the
    // history adds its own beside this one). White on red, so it is seen at a
    // glance while the drill goes on silently.
    auto* corner = new QWidget(menuBar());
    corner->setObjectName("menuCorner");
    auto* cornerRow = new QHBoxLayout(corner);
    cornerRow->setContentsMargins(0, 0, 4, 0);
    cornerRow->setSpacing(6);
    lbNoSound = new QLabel(QStringLiteral("音声なし"), corner);
    lbNoSound->setObjectName("lbNoSound");
    lbNoSound->setStyleSheet(QStringLiteral(
        "QLabel { color: white; background: #c62828; font-weight: bold; padding: 1px 8px; }"));
    cornerRow->addWidget(lbNoSound);
    menuBar()->setCornerWidget(corner, Qt::TopRightCorner);
    lbNoSound->hide();
    connect(mnElementPanel, &QAction::triggered, this,
            [this] { runGuarded([this] { btOptWinClick(); }); });
    connect(mnConfiguration, &QAction::triggered, this, [this] { call(onConfiguration); });
    connect(mnHelp, &QAction::triggered, this, [this] { call(onHelp); });
    connect(mnHomePage, &QAction::triggered, this, [this] { call(onHomePage); });
    connect(mnNotices, &QAction::triggered, this, [this] { call(onNotices); });
    connect(mnVersion, &QAction::triggered, this, [this] { call(onVersion); });
}

void TWavOut::takeMeasures() {
    TWavOutMeasures& m = m_;
    m.rszFormHeight = height();
    m.rszFormWidth = width();
    m.rszAllLeft = mmLesson1->x();
    m.rszAllTop = mmLesson1->y();
    m.rszLesson1Height = mmLesson1->height();
    m.rszLesson1Width = mmLesson1->width();
    m.rszLesson2Top = mmLesson2->y();
    m.rszLesson2Height = mmLesson2->height();
    m.rszLsnLessonTop = edLsnLesson->y();
    m.rszLsnLessonHeight = edLsnLesson->height();
    m.rszLsnLessonWidth = edLsnLesson->width();
    m.rszPrevLeft = btVPprevSection->x();
    m.rszNextLeft = btVPnextSection->x();
    m.rszElmPrevLeft = btElmPrev->x();
    m.rszElmNextLeft = btElmNext->x();
    m.rszAllBackLeft = btAllBack->x();
    m.rszPnSkLvTop = pnSkLv->y();
    m.rszPnSkLvLeft = pnSkLv->x();
    m.rszNotBkTop = btVPnotBk1->y();
    m.rszNotBkHeight = btVPnotBk1->height();
    m.rszNotBkWidth = btVPnotBk1->width();
    m.rszOkBkLeft = btVPokBk1->x();
    m.rszOkBkWidth = btVPokBk1->width();
    m.rszBtNotTop = btVPnot->y();
    m.rszBtNotLeft = btVPnot->x();
    m.rszBtNotHeight = btVPnot->height();
    m.rszBtNotWidth = btVPnot->width();
    m.rszBtOkLeft = btVPok->x();
    m.rszBtOkWidth = btVPok->width();
    m.rszBtSkLLeft = btSkL->x();
    m.rszBtSkLWidth = btSkL->width();
    m.rszBtSkHLeft = btSkH->x();
    m.rszBtSkHWidth = btSkH->width();
    m.rszFaceSize = gbFace->width();
    m.rszLessonNoTop = lbLessonNo->y();
    m.rszLessonNoLeft = lbLessonNo->x();
    m.rszOptBtTop = btOptWin->y();
    m.rszOptBtHeight = btOptWin->height();
    m.rszOptionTop = PanelOption->y();
    m.rszOptionHeight = PanelOption->height();
    m.rszAllWidth = PanelOption->width() - m.rszAllLeft;
    m.rszMoveHeight = btVPnotBk1->y() + btVPnotBk1->height() - m.rszAllTop;
    m.rszOptionAdd = PanelOption->height() + kFoldGap;
    m.rszLoadedWidth = kLoadedWidth;
    m.rszFontSz1 = mmLesson1->font().pointSize();
    m.rszFontSz2 = mmLesson2->font().pointSize();
    m.rszFontNot = btVPnot->font().pointSize();
    m.rszFontOk = btVPok->font().pointSize();
    measured_ = true;
}

void TWavOut::rescaleControls() {
    if (!measured_) return;
    const TWavOutMeasures& m = m_;
    int dh = height() - m.rszFormHeight;
    if (OptWinOpen) dh -= m.rszOptionAdd;
    const double cv = double(dh + m.rszMoveHeight) / m.rszMoveHeight;
    const double cw = double(width() - m.rszFormWidth + m.rszAllWidth) / m.rszAllWidth;
    const double fv = std::max(cv, 1.0);
    const double fw = std::max(cw, 1.0);
    const double ff = std::max(std::min(cv, cw), 1.0);

    // The face grows with the height, but never so far that the text boxes
    // to its left get narrower than a readable line: 40 characters of their
    // font, and a few pixels of frame.
    const int memoPoints = std::max(1, int(std::floor(m.rszFontSz1 * ff)));
    const int readable = 40 * QFontMetrics(designFont(memoPoints)).averageCharWidth() + 12;
    const int roomForFace = roundHalfEven(m.rszAllWidth * fw) + m.rszLesson1Width +
                            m.rszFaceSize - m.rszAllWidth - readable;
    const int grown = roundHalfEven(m.rszFaceSize * fv);
    const int face = std::max(std::min(grown, roomForFace), m.rszFaceSize);
    gbFace->resize(face, face);
    imgEar->setGeometry(0, 0, face, face);
    imgMouth->setGeometry(0, 0, face, face);

    auto setPoints = [](QWidget* w, int pts) {
        QFont f = w->font();
        f.setPointSize(std::max(1, pts));
        w->setFont(f);
    };
    setPoints(mmLesson1, int(std::floor(m.rszFontSz1 * ff)));
    setPoints(mmLesson2, int(std::floor(m.rszFontSz2 * ff)));
    setPoints(btVPnot, int(std::floor(m.rszFontNot * ff)));
    setPoints(btVPok, int(std::floor(m.rszFontOk * ff)));

    auto scaleTop = [&](int top) { return roundHalfEven(fv * (top - m.rszAllTop) + m.rszAllTop); };
    mmLesson1->setGeometry(mmLesson1->x(), mmLesson1->y(), mmLesson1->width(),
                           roundHalfEven(fv * m.rszLesson1Height));
    mmLesson2->setGeometry(mmLesson2->x(), scaleTop(m.rszLesson2Top), mmLesson2->width(),
                           roundHalfEven(fv * m.rszLesson2Height));
    const int bkTop = scaleTop(m.rszNotBkTop), bkH = roundHalfEven(fv * m.rszNotBkHeight);
    const int btTop = roundHalfEven(fv * m.rszBtNotTop), btH = roundHalfEven(fv * m.rszBtNotHeight);

    const int sv = roundHalfEven(fv * m.rszMoveHeight - m.rszMoveHeight);
    const int lowTop = m.rszLsnLessonTop + sv;

    const int tw = roundHalfEven(m.rszAllWidth * fw);
    gbFace->move(tw + m.rszAllLeft - gbFace->width(), gbFace->y());
    const int memoW = tw + m.rszLesson1Width + m.rszFaceSize - gbFace->width() - m.rszAllWidth;
    mmLesson1->resize(memoW, mmLesson1->height());
    mmLesson2->resize(memoW, mmLesson2->height());
    btVPnotBk1->setGeometry(btVPnotBk1->x(), bkTop, roundHalfEven(fw * m.rszNotBkWidth), bkH);
    btVPokBk1->setGeometry(roundHalfEven(fw * (m.rszOkBkLeft - m.rszAllLeft) + m.rszAllLeft), bkTop,
                           roundHalfEven(fw * m.rszOkBkWidth), bkH);
    btVPnot->setGeometry(roundHalfEven(fw * m.rszBtNotLeft), btTop,
                         roundHalfEven(fw * m.rszBtNotWidth), btH);
    btSkL->setGeometry(roundHalfEven(fw * m.rszBtSkLLeft), btTop,
                       roundHalfEven(fw * m.rszBtSkLWidth), btH);
    btSkH->setGeometry(roundHalfEven(fw * m.rszBtSkHLeft), btTop,
                       roundHalfEven(fw * m.rszBtSkHWidth), btH);
    btVPok->setGeometry(roundHalfEven(fw * m.rszBtOkLeft), btTop,
                        roundHalfEven(fw * m.rszBtOkWidth), btH);

    const int sw = roundHalfEven(fw * m.rszAllWidth - m.rszAllWidth);
    edLsnLesson->setGeometry(edLsnLesson->x(), lowTop, m.rszLsnLessonWidth + sw,
                             edLsnLesson->height());
    btVPprevSection->move(m.rszPrevLeft + sw, lowTop);
    btVPnextSection->move(m.rszNextLeft + sw, lowTop);
    btElmPrev->move(m.rszElmPrevLeft + sw, lowTop);
    btElmNext->move(m.rszElmNextLeft + sw, lowTop);
    btAllBack->move(m.rszAllBackLeft + sw, lowTop);
    pnSkLv->move(m.rszPnSkLvLeft + sw, m.rszPnSkLvTop + sv);
    cbSkCm->move(cbSkCm->x(), m.rszPnSkLvTop + sv);
    lbLessonNo->move(m.rszLessonNoLeft + sw, m.rszLessonNoTop + sv);
    btOptWin->setGeometry(btOptWin->x(), m.rszOptBtTop + sv + (OptWinOpen ? m.rszOptionAdd : 0),
                          m.rszAllWidth + sw, btOptWin->height());
    PanelOption->setGeometry(PanelOption->x(), m.rszOptionTop + sv, m.rszAllWidth + sw,
                             PanelOption->height());
    panelStretch_ = sw;
    if (!hasElementPanel()) return;
    edLoadedFlnm->resize(m.rszLoadedWidth + sw, edLoadedFlnm->height());
    placeSpeedRow();
}

void TWavOut::btOptWinClick() {
    ensureElementPanel();
    OptWinOpen = !OptWinOpen;
    btOptWin->setText(OptWinOpen ? kUnfoldedCaption : kFoldedCaption);
    btOptWin->setToolTip(OptWinOpen ? kUnfoldedTip : kFoldedTip);
    mnElementPanel->setChecked(OptWinOpen);
    PanelOption->setVisible(OptWinOpen);
    // The window grows by the panel and shrinks back by as much; the least
    // size follows, so the panel is never cut off.
    const int h = height(), add = OptWinOpen ? m_.rszOptionAdd : -m_.rszOptionAdd;
    setMinimumSize(m_.rszFormWidth, m_.rszFormHeight + (OptWinOpen ? m_.rszOptionAdd : 0));
    resize(width(), h + add);
    rescaleControls();
}

void TWavOut::notPanelOn() {
    setBackground(btVPnotBk1, kGreen);
    btVPnotBk1->update();
}
void TWavOut::notPanelOff() {
    setBackground(btVPnotBk1, kGrey);
    btVPnotBk1->update();
}
void TWavOut::faceEar() {
    imgMouth->hide();
    imgEar->show();
}
void TWavOut::faceMouth() {
    imgEar->hide();
    imgMouth->show();
}
void TWavOut::faceNone() {
    imgEar->hide();
    imgMouth->hide();
}

void TWavOut::setButtonCaption(QPushButton* button, const QString& caption) {
    button->setText(caption);
    const bool blank = caption.trimmed().isEmpty();
    button->setFocusPolicy(blank ? Qt::NoFocus : Qt::TabFocus);
    if (blank && button->hasFocus()) button->clearFocus();
}

void TWavOut::drillPress(const std::function<void()>& f) {
    // A number box of the panel keeps Enter for itself (it plays the number
    // typed); a press on the drill takes Enter and Escape back.
    if (auto* box = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        box && box->window() == this && !box->isReadOnly())
        box->clearFocus();
    call(f);
}

void TWavOut::setPanelColor(QWidget* panel, const QColor& c) {
    setBackground(panel, c);
    panel->update();
}
void TWavOut::setMemoColor(QPlainTextEdit* memo, const QColor& c) {
    setBackground(memo, c, QPalette::Base);
}
QColor TWavOut::panelColor(const QWidget* panel) {
    return panel->palette().color(QPalette::Window);
}

void TWavOut::reportError(const QString& message) {
    if (onReportError) {
        onReportError(message);
        return;
    }
    QMessageBox::critical(this, QApplication::applicationName(), message);
}

void TWavOut::runGuarded(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        reportError(QString::fromUtf8(e.what()));
    } catch (...) {
        reportError(QStringLiteral("予期しないエラーが起きました。操作を続けられます。\nUnknown error"));
    }
}

bool TWavOut::eventFilter(QObject* watched, QEvent* e) {
    const bool press = e->type() == QEvent::KeyPress;
    if ((!press && e->type() != QEvent::KeyRelease) || !watched->isWidgetType()) return false;
    auto* target = static_cast<QWidget*>(watched);
    if (target->window() != this) return false;
    auto* keyEvent = static_cast<QKeyEvent*>(e);
    const int key = keyEvent->key();
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    const bool space = key == Qt::Key_Space;
    if (!enter && !space && key != Qt::Key_Escape) return false;
    const bool repeat = repeatedPress(*keyEvent);
    // A loop of the panel takes Escape wherever the focus is, and only while
    // it runs; its release then has nothing left to do.
    if (press && key == Qt::Key_Escape && !repeat && onEscapeFirst && onEscapeFirst()) return true;
    // A box the learner types into keeps its keys (Enter there plays the
    // number typed). The box ignores the keys it does not use, which then
    // travel up to its parents: those stay the box's too.
    auto typing = [](QWidget* x) {
        auto* box = qobject_cast<QLineEdit*>(x);
        return box && !box->isReadOnly();
    };
    QWidget* focus = QApplication::focusWidget();
    if (typing(target) || (focus && typing(focus) && target->isAncestorOf(focus))) return false;
    // A key held down judges once: its repeats would judge elements never heard.
    if (repeat) return true;
    // The desktop's rule: Enter and Space press the button that has the
    // keyboard focus; with none, Enter and Space are OK and Escape is Not.
    // A focused check box or radio button takes Space for itself.
    auto* focused = qobject_cast<QAbstractButton*>(focus);
    const bool ours = focused && focused->window() == this;
    if (ours && space) return false; // the button presses itself on the release
    if (ours && enter && qobject_cast<QPushButton*>(focused)) {
        if (press && focused->isEnabled()) focused->click();
        return true;
    }
    if (!press) return true;
    QPushButton* button = key == Qt::Key_Escape ? btVPnot : btVPok;
    if (button->isEnabled() && button->isVisible()) button->click();
    return true;
}

bool TWavOut::repeatedPress(const QKeyEvent& e) {
    // A learner lets go and presses again in tens of milliseconds at the
    // least; events the program makes itself carry no time at all.
    constexpr quint64 kPairMs = 5;
    if (e.type() == QEvent::KeyRelease) {
        releasedKey_ = e.key();
        releasedAtMs_ = e.timestamp();
        return e.isAutoRepeat();
    }
    return e.isAutoRepeat() || (e.timestamp() != 0 && e.key() == releasedKey_ &&
                                e.timestamp() - releasedAtMs_ <= kPairMs);
}

void TWavOut::dragEnterEvent(QDragEnterEvent* e) {
    if (onFilesDropped && e->mimeData()->hasUrls()) e->acceptProposedAction();
}

void TWavOut::dropEvent(QDropEvent* e) {
    QStringList paths;
    for (const QUrl& url : e->mimeData()->urls())
        if (url.isLocalFile()) paths << url.toLocalFile();
    if (paths.isEmpty() || !onFilesDropped) return;
    e->acceptProposedAction();
    runGuarded([&] { onFilesDropped(paths); });
}

void TWavOut::resizeEvent(QResizeEvent* e) {
    QMainWindow::resizeEvent(e);
    if (!caption_.isEmpty()) showCaption();
    fitGuideBox();
    rescaleControls();
    if (onGeometryChanged) onGeometryChanged();
}

void TWavOut::moveEvent(QMoveEvent* e) {
    QMainWindow::moveEvent(e);
    if (onGeometryChanged) onGeometryChanged();
}

void TWavOut::paintEvent(QPaintEvent* e) {
    QMainWindow::paintEvent(e);
    if (firstPaint_) {
        firstPaint_ = false;
        // Start-up runs after this paint has finished, on the event loop.
        QMetaObject::invokeMethod(
            this, [this] { call(onFirstPaint); }, Qt::QueuedConnection);
    }
}

bool TWavOut::event(QEvent* e) {
    // The central widget covers the window, so the window's own paint event
    // may never come: take the first expose as the first paint too.
    if (firstPaint_ && e->type() == QEvent::UpdateRequest) {
        firstPaint_ = false;
        QMetaObject::invokeMethod(
            this, [this] { call(onFirstPaint); }, Qt::QueuedConnection);
    }
    return QMainWindow::event(e);
}

void TWavOut::closeEvent(QCloseEvent* e) {
    if (abortClose) {
        e->accept();
        return;
    }
    bool canClose = true;
    if (onCloseQuery) {
        try {
            canClose = onCloseQuery();
        } catch (const std::exception& ex) {
            reportError(QString::fromUtf8(ex.what()));
            canClose = true;
        }
    } else {
        canClose = QMessageBox::question(this, windowTitle(), QStringLiteral("終了しますか？"),
                                         QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
    }
    if (canClose)
        e->accept();
    else
        e->ignore();
}

void TWavOut::showSoundMissing(bool missing, const QString& tip) {
    lbNoSound->setToolTip(tip);
    lbNoSound->setVisible(missing);
    refreshMenuCorner(menuBar());
}

void refreshMenuCorner(QMenuBar* bar) {
    QWidget* corner = bar->cornerWidget(Qt::TopRightCorner);
    if (!corner) return;
    corner->adjustSize();
    // Hidden and shown again, the bar places it anew at its new width.
    if (corner->isVisible()) {
        corner->hide();
        corner->show();
    }
}

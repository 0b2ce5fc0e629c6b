// The main window TWavOut: the drill's two big buttons and
// memos, the navigation row, the face picture, the folded element panel, the
// main menu, and the layout that rescales all of it with the window.
#pragma once
#include <QMainWindow>
#include <QString>
#include <QStringList>

#include <functional>

class QAction;
class QFontMetrics;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenuBar;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QWidget;

namespace svk {
class FaceImage;
}
class DictationBox;
class FocusRing;

// Reference measures taken from the designed layout when the window is made.
struct TWavOutMeasures {
    int rszFormHeight = 0, rszFormWidth = 0;
    int rszAllLeft = 0, rszAllTop = 0;
    int rszLesson1Height = 0, rszLesson1Width = 0;
    int rszLesson2Top = 0, rszLesson2Height = 0;
    int rszLsnLessonTop = 0, rszLsnLessonHeight = 0, rszLsnLessonWidth = 0;
    int rszPrevLeft = 0, rszNextLeft = 0;
    int rszElmPrevLeft = 0, rszElmNextLeft = 0, rszAllBackLeft = 0;
    int rszPnSkLvTop = 0, rszPnSkLvLeft = 0;
    int rszNotBkTop = 0, rszNotBkHeight = 0, rszNotBkWidth = 0;
    int rszOkBkLeft = 0, rszOkBkWidth = 0;
    int rszBtNotTop = 0, rszBtNotLeft = 0, rszBtNotHeight = 0, rszBtNotWidth = 0;
    int rszBtOkLeft = 0, rszBtOkWidth = 0;
    int rszBtSkLLeft = 0, rszBtSkLWidth = 0, rszBtSkHLeft = 0, rszBtSkHWidth = 0;
    int rszFaceSize = 0;
    int rszLessonNoTop = 0, rszLessonNoLeft = 0;
    int rszOptBtTop = 0, rszOptBtHeight = 0;
    int rszOptionTop = 0, rszOptionHeight = 0;
    int rszAllWidth = 0;
    int rszMoveHeight = 0;
    int rszOptionAdd = 0;
    int rszLoadedWidth = 0;
    int rszFontSz1 = 0, rszFontSz2 = 0, rszFontNot = 0, rszFontOk = 0;
};

class TWavOut : public QMainWindow {
public:
    explicit TWavOut(QWidget* parent = nullptr);
    ~TWavOut() override;

    // ---- layout ----
    void rescaleControls();
    void btOptWinClick();
    // The element panel's controls are made at the first unfolding (or when
    // asked for here), not while the window is first drawn; until then its
    // members below are null and the panel's logic keeps what they would show.
    void ensureElementPanel();
    bool hasElementPanel() const { return rbWord != nullptr; }
    // Called once the panel's controls exist, to wire them and show its state.
    std::function<void()> onElementPanelBuilt;
    const TWavOutMeasures& measures() const { return m_; }
    bool OptWinOpen = false; // the option panel is unfolded

    // ---- display routines the drill uses ----
    void notPanelOn();
    void notPanelOff();
    void faceEar();
    void faceMouth();
    void faceNone();
    // Background of a panel (btVPokBk1, btVPnotBk1) and of a memo.
    void setPanelColor(QWidget* panel, const QColor& c);
    void setMemoColor(QPlainTextEdit* memo, const QColor& c);
    static QColor panelColor(const QWidget* panel);

    // A caption on one of the drill's buttons; a blank button takes no Tab
    // stop while it is blank (and gives the focus up).
    void setButtonCaption(QPushButton* button, const QString& caption);
    // The guide box's text, in the largest font up to the designed one that
    // shows every line of it in the box.
    void setGuideText(const QString& text);
    void fitGuideBox();

    // The 「音声なし」 mark at the menu bar's right end, with what to check as
    // its tooltip; hidden while the lesson has sound.
    void showSoundMissing(bool missing, const QString& tip);

    // The window's caption, e.g. titleWithSub(lesson title, cluster title).
    // Where the title bar is too narrow for it, it is cut after a whole word
    // (with "…"), never inside one, and never inside the lesson's own title.
    void setCaption(const QString& caption);
    const QString& fullCaption() const { return caption_; }

    // ---- hooks the program wires to the other modules ----
    std::function<void()> onFirstPaint; // start-up work, run once at the first paint
    std::function<bool()> onCloseQuery; // true lets the window close
    std::function<void()> onLoadMenu;   // "Load(&L)"
    std::function<void()> onRecordingLesson; // "録音から教材を作る(&R)..."
    // Local files dropped on the window (lessons, recordings, subtitles).
    std::function<void(const QStringList& paths)> onFilesDropped;
    std::function<void()> onEditLesson;      // "編集" -> "教材を編集(&E)..."
    std::function<void()> onReconnectSound;  // "音声を再接続(&S)"
    std::function<void()> onConfiguration;
    // The element panel's record button: play the element and record the
    // learner speaking over it.
    std::function<void()> onRecordElement;
    std::function<void()> onHelp, onHomePage, onNotices, onVersion;
    std::function<void()> onOk, onNot, onAgainL, onAgainH;
    // The dictation box's replay (its button or Ctrl+R).
    std::function<void()> onDictationReplay;
    std::function<void()> onAllBack, onElmPrev, onElmNext, onPrevSection, onNextSection;
    // The annotation check box changed (the program places or hides Tf_svk_cm).
    std::function<void(bool)> onShowCommentsChanged;
    // The window moved or changed its size (the annotation window follows).
    std::function<void()> onGeometryChanged;
    // 表示 → notes in ordinary drills switched on or off.
    std::function<void(bool)> onDrillNotesChanged;
    // Escape is offered here before the drill sees it; true: it was taken
    // (a loop of the element panel ran and stopped), so it is not Not.
    std::function<bool()> onEscapeFirst;
    // Reports an error from a handler the event loop called: a modal box,
    // and the program goes on.
    void reportError(const QString& message);
    // Runs a handler, showing any exception through reportError.
    void runGuarded(const std::function<void()>& f);
    // Replaces the error box (tests record the messages instead).
    std::function<void(const QString&)> onReportError;

    // ---- designed controls (objectName = member name) ----
    QPlainTextEdit *mmLesson1 = nullptr, *mmLesson2 = nullptr, *edLsnLesson = nullptr;
    DictationBox* dictationBox = nullptr; // over mmLesson1 while a dictation is asked
    QGroupBox* gbFace = nullptr;
    svk::FaceImage *imgEar = nullptr, *imgMouth = nullptr;
    QWidget *btVPnotBk1 = nullptr, *btVPokBk1 = nullptr, *pnSkLv = nullptr;
    QPushButton *btSkL = nullptr, *btVPnot = nullptr, *btSkH = nullptr, *btVPok = nullptr;
    QLabel* lbSkLv = nullptr;
    QRadioButton *rbSkL = nullptr, *rbSkM = nullptr, *rbSkH = nullptr;
    QCheckBox* cbSkCm = nullptr;
    QPushButton *btVPprevSection = nullptr, *btElmPrev = nullptr, *btElmNext = nullptr,
                *btVPnextSection = nullptr, *btAllBack = nullptr;
    QLabel* lbLessonNo = nullptr;
    QWidget* PanelOption = nullptr;
    QPushButton* btOptWin = nullptr;

    // element play panel
    QRadioButton *rbSentence = nullptr, *rbClause = nullptr, *rbPhrase = nullptr,
                 *rbCollocation = nullptr, *rbWord = nullptr;
    QLineEdit *edSnNo = nullptr, *edClNo = nullptr, *edPhNo = nullptr, *edCoNo = nullptr,
              *edWdNo = nullptr;
    QPushButton *btSnNoDec = nullptr, *btSnNoPlay = nullptr, *btSnNoInc = nullptr;
    QPushButton *btClNoDec = nullptr, *btClNoPlay = nullptr, *btClNoInc = nullptr;
    QPushButton *btPhNoDec = nullptr, *btPhNoPlay = nullptr, *btPhNoInc = nullptr;
    QPushButton *btCoNoDec = nullptr, *btCoNoPlay = nullptr, *btCoNoInc = nullptr;
    QPushButton *btWdNoDec = nullptr, *btWdNoPlay = nullptr, *btWdNoInc = nullptr;
    QCheckBox* cbPlayOverlap = nullptr;
    QLineEdit* edEOvlp = nullptr;
    QPushButton *btEOverDw = nullptr, *btEOverPlay = nullptr, *btEOverUp = nullptr;
    QPushButton* btRecordElement = nullptr; // plays the element and records over it
    QLineEdit* edLoadedFlnm = nullptr;
    QLineEdit* edElmText = nullptr; // the panel's element: its English and Japanese
    QLabel* lbSpeed = nullptr;      // the panel's speed, "速さ 1.00×"
    QPushButton *btSpeedDown = nullptr, *btSpeedUp = nullptr; // `[` and `]`
    FocusRing* focusRing = nullptr;

    // main menu
    QAction *mnLoad = nullptr, *mnExit = nullptr, *mnConfiguration = nullptr;
    QAction* mnRecordingLesson = nullptr; // hidden where the player is built without the aligner
    QAction* mnEditLesson = nullptr;
    QAction* mnReconnectSound = nullptr;
    QLabel* lbNoSound = nullptr;       // the 「音声なし」 mark
    QAction* mnElementPanel = nullptr; // unfolds and folds the element panel (F4)
    QAction* mnDrillNotes = nullptr;   // notes at the answer of ordinary drills
    QAction *mnHelp = nullptr, *mnHomePage = nullptr, *mnNotices = nullptr, *mnVersion = nullptr;

    // When set, the close skips the question and the saving (a load that
    // has to end the program; see loadLessonFile).
    bool abortClose = false;

protected:
    void resizeEvent(QResizeEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void buildControls();
    void buildElementPanel();
    void buildSpeedRow(QWidget* panel); // the speed caption and its buttons
    void placeSpeedRow();
    void buildMenu();
    void takeMeasures();
    void call(const std::function<void()>& f) {
        if (f) runGuarded(f);
    }
    // A press that moves the drill: Enter and Escape are the drill's again,
    // even when a number box of the panel had the focus.
    void drillPress(const std::function<void()>& f);

    void showCaption();

    // True for a press that only repeats a held key. X11 sends a held key as
    // release and press pairs of one time stamp, and Qt marks a pair as a
    // repeat only when both were read from the server together, so a press
    // right after its own key's release is taken for the repeat it is.
    bool repeatedPress(const QKeyEvent& e);

    TWavOutMeasures m_;
    QString caption_;
    bool firstPaint_ = true;
    bool measured_ = false;
    int panelStretch_ = 0; // what a wider window adds to the panel's file name box
    int releasedKey_ = 0; // the last drill key let go, and when
    quint64 releasedAtMs_ = 0;
};

// Lays the menu bar's corner row out again after a mark in it was shown or
// hidden (the bar only follows its corner widget itself).
void refreshMenuCorner(QMenuBar* bar);

// Round to the nearest integer, halves to even.
int roundHalfEven(double v);

// `text` as it fits in `width` pixels of `fm`: whole, or cut after its last
// whole word that fits with "…" (a text without blanks, e.g. Japanese, is cut
// at a character, as it has no words to keep).
QString elideAtWord(const QString& text, const QFontMetrics& fm, int width);

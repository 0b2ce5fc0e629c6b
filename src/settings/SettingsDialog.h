// The lesson settings dialog TvovPlConfig_f. It edits a copy of the drill's lesson settings
// (svk::LessonSettings) in its controls and hands it back when it closes; it loads and saves
// them through the settings store and holds the cluster box of ordered mode.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include "runner/LessonSettings.h"
#include "runner/LoopSettings.h"
#include "takes/RecordingSettings.h"

#include <functional>
#include <vector>

class DrillSpeedGroup;
class LoopSettingsGroup;
class QAbstractButton;
class QCheckBox;
class QComboBox;
class QSpinBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace svk {
class SettingsStore;
}

// Wiring, done by the main window before the first paint's getLastConf (none of it needs
// the controls, which the player makes only when the dialog is first shown):
//   dlg.setStore(&store);
//   dlg.setSettings(&lessonSettings); // the one value the runner reads
//   dlg.setClusterSource([&] { return model.LsnClstCt; }, [&] { return model.LsnClstNw; });
//   dlg.setProc([&](int index) { runner.lsnClstChanged(index); });
//   dlg.getLastConf();                // values that cannot be read keep their defaults
// The runner's "showLsnTitle" writes the cluster box through showCluster(current, count).
class TvovPlConfig_f : public QDialog {
    Q_OBJECT
public:
    // When the controls are made: at once, or when the dialog is first shown (the
    // player's start does not wait for them). What was set or loaded before is shown then.
    enum class Controls { Now, WhenShown };
    explicit TvovPlConfig_f(QWidget* parent = nullptr, Controls controls = Controls::Now);
    ~TvovPlConfig_f() override;
    // Makes the controls now, if they are not made yet.
    void ensureControls();
    bool hasControls() const { return built_; }

    void setStore(svk::SettingsStore* store) { store_ = store; }
    // The lesson settings the drill reads: the dialog shows them, and writes its edited copy
    // back into them when it closes. Until set, the dialog keeps a value of its own.
    void setSettings(svk::LessonSettings* settings);
    const svk::LessonSettings& settings() const { return *settings_; }
    // The controls <-> a settings value.
    void showSettings(const svk::LessonSettings& settings);
    svk::LessonSettings editedSettings() const;
    // The cluster change notification (pProc): lsnClstChanged of the runner.
    void setProc(std::function<void(int)> pProcedure) { pProc = std::move(pProcedure); }
    // Where the cluster buttons read the number of clusters (LsnClstCt) and the current
    // cluster index (LsnClstNw) at the moment they are pressed.
    void setClusterSource(std::function<int()> clusterCount, std::function<int()> currentCluster);
    // The title of cluster i (from 0), shown beside the cluster box.
    void setClusterTitleSource(std::function<QString(int)> title);
    // How an error while saving on close reaches the learner (default: a message box).
    void setErrorHandler(std::function<void(const QString&)> handler);

    // Enables the controls of the selected mode (random quiz or ordered lessons).
    void setEnabled();
    using QDialog::setEnabled;

    // Loads the settings from the store into the settings value and the controls. A missing
    // key leaves the defaults; a value missing or of another kind keeps its default alone and
    // is named in the store's report; a missing string gives an empty box.
    void getLastConf();
    // Writes the 27 settings in their order; throws svk::StoreError when the write fails.
    // When the key can neither be opened nor created nothing is written.
    void saveLastConf();

    // The recording settings (a group of their own): shown and edited like the lesson
    // settings, loaded by getLastConf and saved on close under their own keys. Until set,
    // the dialog keeps a value of its own.
    void setRecordingSettings(svk::takes::RecordingSettings* settings);
    const svk::takes::RecordingSettings& recordingSettings() const { return *recording_; }
    void showRecordingSettings(const svk::takes::RecordingSettings& settings);
    svk::takes::RecordingSettings editedRecordingSettings() const;
    // Writes the recording settings; throws svk::StoreError when the write fails.
    void saveRecordingConf();
    // The inputs the learner can choose, asked each time the dialog is shown.
    struct InputChoice {
        QString name;        // kept in the settings
        QString description; // shown
    };
    void setInputLister(std::function<std::vector<InputChoice>()> lister) {
        inputLister_ = std::move(lister);
    }
    // Fills the input list (the desktop's default first); a chosen input that is not
    // there now stays listed under its name.
    void showInputs(const std::vector<InputChoice>& inputs);
    // The element panel's loop (a group of its own), like the recording settings.
    void setLoopSettings(svk::LoopSettings* settings);
    const svk::LoopSettings& loopSettings() const { return *loop_; }
    // Writes the loop settings; throws svk::StoreError when the write fails.
    void saveLoopConf();
    // Called after the dialog closed and the settings were taken over.
    std::function<void()> onClosed;

    // Writes the current cluster (zero-based) into the box and "/count" into its label.
    void showCluster(int currentIndex, int clusterCount);
    // The same with the texts the runner's view composes ("3", "/5").
    void setClusterBox(const std::string& number, const std::string& countLabel);

    // Event handlers, callable directly.
    void rbOrdQClick();
    void rbRndQClick();
    void btLsnClstDwClick();
    void btLsnClstUpClick();
    void edLsnClstNwChange();
    void btCloseClick();

    std::function<void(int)> pProc;

    // Controls, named as designed.
    QGroupBox* GroupBox1;
    QRadioButton* rbOrdQ;
    QLabel* lbClst;
    QLineEdit* edLsnClstNw;
    QLabel* lbLsnClstCt;
    QLabel* lbClstTitle; // the title of the cluster in the box
    QPushButton* btLsnClstDw;
    QPushButton* btLsnClstUp;
    QRadioButton* rbRndQ;
    QGroupBox* gbGuideLang;
    QRadioButton* rbGuideEng;
    QRadioButton* rbGuideJpn;
    QGroupBox* gbAction;
    QCheckBox* cbNextAndGuide;
    QCheckBox* cbGuideAndQ;
    QCheckBox* cbNextAndQ;
    QCheckBox* cbQandA;
    QCheckBox* cbDummy;
    QLabel* lbDummy;
    QCheckBox* cbNotAndAgain;
    QCheckBox* cbOkAndNext;
    QGroupBox* GroupBox3;
    QLabel* lbQrow;
    QCheckBox* cbQovlp;
    QCheckBox* cbQstd;
    QCheckBox* cbQrpt;
    QCheckBox* cbQeng;
    QCheckBox* cbQjpn;
    QCheckBox* cbQdict; // the question as a dictation (the question row only)
    QLabel* lbArow;
    QCheckBox* cbA1ovlp;
    QCheckBox* cbA1std;
    QCheckBox* cbA1rpt;
    QCheckBox* cbA1eng;
    QCheckBox* cbA1jpn;
    QGroupBox* gbRnd;
    QCheckBox* cbQSnR;
    QCheckBox* cbQclR;
    QCheckBox* cbQphR;
    QCheckBox* cbQcoR;
    QCheckBox* cbQwdR;
    QGroupBox* GroupBox2;
    QRadioButton* rbRndInAll;
    QRadioButton* rbRndInSn;
    QGroupBox* gbRndOvlp;
    QLineEdit* edOvlpStR;
    QLabel* lbOvlpTo;
    QLineEdit* edOvlpEdR;
    QPushButton* btClose;
    QGroupBox* gbRecording;
    QCheckBox* cbRecordTakes;
    QLabel* lbRecordInput;
    QComboBox* cbxRecordInput;
    QLabel* lbRecordKeep;
    QSpinBox* spRecordKeep;
    QLabel* lbRecordCap;
    QSpinBox* spRecordCap;
    LoopSettingsGroup* gbLoop;
    DrillSpeedGroup* gbDrillSpeed; // the question's and the answer's speed
    QLabel* lbRecordTail;
    QDoubleSpinBox* spRecordTail;
    QLabel* lbRecordTailNote;

public slots:
    // Every way the dialog closes (close box, Esc, btClose) saves the settings (FormClose).
    void done(int result) override;

protected:
    // The rows that are measured from the font are placed just before the
    // dialog is first shown, not while the program starts: the dialog stays
    // hidden until asked for. (A polish would not do: the main window's
    // polish reaches every hidden child dialog.)
    void setVisible(bool visible) override;

private:
    void buildControls();
    // The cluster box's text, also while there is no box yet: a change of it
    // selects that cluster, as typing into the box does.
    QString clusterBoxText() const;
    void setClusterBoxText(const QString& text);
    void reportError(const QString& message);
    void arrangeClusterRow();
    void arrangeLeftColumn();
    void arrangeKindRows();
    void arrangeRightColumn();
    void arrangeRecordingGroup();
    void arrangeDrillSpeedGroup();
    void arrangeOnce();

    bool arranged_ = false;
    bool built_ = false;
    QString clusterNo_;                                // the cluster box before it is made
    QString clusterCountLabel_ = QStringLiteral("/0"); // and its count

    svk::SettingsStore* store_ = nullptr;
    svk::LessonSettings ownSettings_;
    svk::LessonSettings* settings_ = &ownSettings_;
    svk::takes::RecordingSettings ownRecording_;
    svk::takes::RecordingSettings* recording_ = &ownRecording_;
    svk::LoopSettings ownLoop_;
    svk::LoopSettings* loop_ = &ownLoop_;
    std::function<std::vector<InputChoice>()> inputLister_;
    std::function<int()> clusterCount_;
    std::function<int()> currentCluster_;
    std::function<QString(int)> clusterTitle_;
    void showClusterTitle();
    std::function<void(const QString&)> errorHandler_;
};

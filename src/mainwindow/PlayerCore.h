// The main window's own logic around the lesson: loading a lesson file
// (loadLessonFile), the explanation file (readCmFile) and the annotation
// check box (cbSkCmClick), and the open dialog. It owns the model and the
// element panel for the whole run; the program hands in the reader that
// fills a fresh model from a file and the drill's reset.
#pragma once
#include "model/LessonModel.h"
#include "mainwindow/ElementPanel.h"

#include <QString>

#include <functional>
#include <memory>
#include <string>

class TWavOut;
class Tf_svk_cm;

class TPlayerCore {
public:
    TPlayerCore(TWavOut& window, Tf_svk_cm& annotation, svk::RunnerPlayer& player);

    TDorBase& model() { return model_; }
    TElementPanel& panel() { return *panel_; }

    // Reads the whole lesson file at `path` into `fresh` (a model reset for
    // this load) and hands its recording and announcement audio over; throws
    // svk::OpenError when the file cannot be opened and any other exception
    // for a damaged file. Nothing of the current lesson may change before it
    // returns: the load swaps `fresh` in only afterwards.
    std::function<void(const std::string& path, TDorBase& fresh)> readLesson;
    // The drill's start state and the caption with the cluster title.
    std::function<void()> lsnBackToTop;
    std::function<void()> showLsnTitle;
    // A lesson file was loaded and the model now holds it.
    std::function<void(const QString& path)> lessonLoaded;

    // Loads the lesson file P. A file that cannot be opened or read leaves
    // the lesson loaded before (or none) in place and says why.
    void loadLessonFile(const QString& P);
    // Fills every sentence's comment from the explanation file at `path`.
    void readCmFile(const QString& path);
    // The annotation check box was clicked.
    void cbSkCmClick();
    // The open dialog; loads the picked file.
    void openLessonByDialog();

    QString LoadedFlnm;    // full path of the loaded lesson file
    QString openDialogDir; // start folder of the open dialog
    // Overrides the open dialog (tests return a path or an empty string).
    std::function<QString()> pickLessonFile;

private:
    TWavOut& w_;
    Tf_svk_cm& cm_;
    TDorBase model_;
    std::unique_ptr<TElementPanel> panel_;
};

// Text of the box shown when a lesson file cannot be opened.
QString cannotOpenLessonText();
// Texts of the boxes for a lesson file that is damaged or not a lesson file,
// for an explanation file that cannot be used, and for a sound too long to
// play: a Japanese sentence, then the technical line as the detail.
QString damagedLessonText(const QString& path, const QString& detail);
QString unusableExplanationText(const QString& path, const QString& detail);
QString soundTooLongText(const QString& detail);
// The comment every sentence gets when the explanation file is missing.
std::string missingExplanationComment();
// "title" or "title - sub", both trimmed of surrounding blanks.
QString titleWithSub(const QString& title, const QString& sub);

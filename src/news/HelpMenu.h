// The Help menu of the main window and the program's own help viewer.
//
//   Help(&H)                    the help pages in an in-app viewer
//   Saruvokホームページ(&W)       the home page in the default browser
//   Zentorvikからのお知らせ(&I)   the news window; the download notice when
//                               no news was fetched
//   Version(&V)                 the version dialog
#pragma once

#include "news/WebAddress.h"

#include <QDialog>
#include <QObject>
#include <QString>
#include <QUrl>

class QMenu;
class QTextBrowser;
class Tf_cm;
class Tf_wait;
class TVersionDialog_f;

namespace svk {

// The folder of the Japanese help pages for a program in `programDir`: its
// "help/ja" (a build tree or a Windows install), else
// "../share/saruvok/help/ja" (an installed program). Empty when neither holds
// an index.html.
QString findHelpFolder(const QString& programDir);

// A window showing the help pages. Links between the pages open in the
// viewer; http and https links open in the default browser; other links are
// ignored.
class HelpViewer : public QDialog {
    Q_OBJECT
public:
    explicit HelpViewer(QWidget* parent = nullptr);

    // Shows `folder`/index.html; returns false when it does not exist.
    bool openFolder(const QString& folder);
    void setUrlOpener(UrlOpener opener) { m_opener = std::move(opener); }
    QTextBrowser* browser() const { return m_browser; }
    // Follows a link as a click would.
    void followLink(const QUrl& link);

private:
    QTextBrowser* m_browser;
    QString m_folder;
    UrlOpener m_opener;
};

// What to show at close: `newsDue` tells whether the news page is due (the
// session decides). When it is due and news was fetched, the news window is
// shown; otherwise the close notice for `count` (none when no notice matches).
enum class CloseShown { Nothing, News, Notice };
CloseShown showCloseNewsOrNotice(Tf_cm& news, Tf_wait& notice, bool newsDue, int count);

// The actions of the Help menu, owned by the main window.
class HelpMenu : public QObject {
    Q_OBJECT
public:
    // None of the windows is owned. `owner` parents the help viewer and the
    // messages. The home page host is taken from `notice` (its homeHost()).
    HelpMenu(Tf_cm* news, Tf_wait* notice, TVersionDialog_f* version, QWidget* owner);

    // A new "Help(&H)" menu with the four items, parented to `parent`.
    QMenu* createMenu(QWidget* parent);

    void showHelp();     // "Help(&H)"
    void openHomePage(); // "Saruvokホームページ(&W)"
    void showNews();     // "Zentorvikからのお知らせ(&I)"
    void showVersion();  // "Version(&V)"

    // Help folder (default: findHelpFolder of the program's folder).
    void setHelpFolder(const QString& folder) { m_helpFolder = folder; }
    QString helpFolder() const { return m_helpFolder; }
    void setUrlOpener(UrlOpener opener) { m_opener = std::move(opener); }
    HelpViewer* helpViewer() const { return m_viewer; }

private:
    Tf_cm* m_news;
    Tf_wait* m_notice;
    TVersionDialog_f* m_version;
    QWidget* m_owner;
    HelpViewer* m_viewer = nullptr;
    QString m_helpFolder;
    UrlOpener m_opener;
};

} // namespace svk

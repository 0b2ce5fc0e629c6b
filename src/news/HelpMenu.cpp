// The Help menu's actions and the help viewer.
#include "news/HelpMenu.h"

#include "news/VersionDialog.h"
#include "news/NewsWindow.h"
#include "news/NoticeDialog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace svk {

// Builds the Help menu's four actions and the in-app help viewer. HelpMenu finds the help folder
// once when it is constructed and creates the viewer lazily on the first Help request, handing it
// the same URL opener it uses for the home page. The viewer resolves each clicked link itself: web
// links go to the opener, and only local pages whose canonical path lies inside the help folder
// are shown. The news action falls back to the notice when no news window is shown.
QString findHelpFolder(const QString& programDir) {
    const QDir dir(programDir);
    for (const QString& relative :
         {QStringLiteral("help/ja"), QStringLiteral("../share/saruvok/help/ja")}) {
        const QString folder = QDir::cleanPath(dir.absoluteFilePath(relative));
        // The first candidate that holds an index.html wins, so the program's own help/ja is
        // preferred over the installed share folder.
        if (QFileInfo::exists(folder + QStringLiteral("/index.html"))) return folder;
    }
    return {};
}

HelpViewer::HelpViewer(QWidget* parent)
    : QDialog(parent), m_browser(new QTextBrowser(this)), m_opener(desktopUrlOpener()) {
    setObjectName(QStringLiteral("HelpViewer"));
    setWindowTitle(QStringLiteral("Saruvok ヘルプ"));
    resize(720, 640);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_browser);
    // The browser follows no link on its own; followLink decides each one, so a web page is never
    // loaded inside the viewer.
    m_browser->setOpenLinks(false);
    m_browser->setOpenExternalLinks(false);
    connect(m_browser, &QTextBrowser::anchorClicked, this, &HelpViewer::followLink);
}

bool HelpViewer::openFolder(const QString& folder) {
    const QString index = folder + QStringLiteral("/index.html");
    if (folder.isEmpty() || !QFileInfo::exists(index)) return false;
    // The canonical path resolves symlinks and "..", so the prefix test in followLink compares
    // canonical paths with canonical paths.
    m_folder = QFileInfo(folder).canonicalFilePath();
    m_browser->setSearchPaths({m_folder});
    // The viewer does not follow <link rel="stylesheet">; the pages' style
    // sheet becomes the document's default one instead.
    QFile css(m_folder + QStringLiteral("/style.css"));
    if (css.open(QIODevice::ReadOnly))
        m_browser->document()->setDefaultStyleSheet(QString::fromUtf8(css.readAll()));
    m_browser->setSource(QUrl::fromLocalFile(m_folder + QStringLiteral("/index.html")));
    return true;
}

void HelpViewer::followLink(const QUrl& link) {
    if (isWebLink(link)) {
        if (m_opener) m_opener(link);
        return;
    }
    // A relative link is resolved against the page now shown: "intro.html" clicked on
    // .../help/ja/index.html gives .../help/ja/intro.html.
    const QUrl target = m_browser->source().resolved(link);
    if (!target.isLocalFile() || m_folder.isEmpty()) return;
    // Only pages of the help folder itself are shown.
    const QString path = QFileInfo(target.toLocalFile()).canonicalFilePath();
    // The trailing slash keeps a sibling folder such as help/ja2 from matching help/ja;
    // canonicalFilePath is empty for a missing file, which is refused as well.
    if (path.isEmpty() || !path.startsWith(m_folder + u'/')) return;
    m_browser->setSource(target);
}

CloseShown showCloseNewsOrNotice(Tf_cm& news, Tf_wait& notice, bool newsDue, int count) {
    // A false result from ShowHttpCM falls through to the notice.
    if (newsDue && news.ShowHttpCM(30)) return CloseShown::News;
    return notice.showCount(count, false) ? CloseShown::Notice : CloseShown::Nothing;
}

HelpMenu::HelpMenu(Tf_cm* news, Tf_wait* notice, TVersionDialog_f* version, QWidget* owner)
    : QObject(owner), m_news(news), m_notice(notice), m_version(version), m_owner(owner),
      m_helpFolder(findHelpFolder(QCoreApplication::applicationDirPath())),
      m_opener(desktopUrlOpener()) {}

QMenu* HelpMenu::createMenu(QWidget* parent) {
    auto* menu = new QMenu(QStringLiteral("Help(&H)"), parent);
    menu->setObjectName(QStringLiteral("menuHelp"));
    connect(menu->addAction(QStringLiteral("Help(&H)")), &QAction::triggered, this,
            &HelpMenu::showHelp);
    connect(menu->addAction(QStringLiteral("Saruvokホームページ(&W)")), &QAction::triggered, this,
            &HelpMenu::openHomePage);
    connect(menu->addAction(QStringLiteral("Zentorvikからのお知らせ(&I)")), &QAction::triggered,
            this, &HelpMenu::showNews);
    connect(menu->addAction(QStringLiteral("Version(&V)")), &QAction::triggered, this,
            &HelpMenu::showVersion);
    return menu;
}

void HelpMenu::showHelp() {
    if (!m_viewer) {
        // Created on first use and parented to m_owner, so later requests reuse this one window.
        m_viewer = new HelpViewer(m_owner);
        m_viewer->setUrlOpener(m_opener);
    }
    // The folder is reopened on every request, so the viewer starts again at index.html each time.
    if (!m_viewer->openFolder(m_helpFolder)) {
        QMessageBox::warning(m_owner, QStringLiteral("Saruvok"),
                             QStringLiteral("ヘルプが見つかりません。"));
        return;
    }
    m_viewer->show();
    m_viewer->raise();
    m_viewer->activateWindow();
}

void HelpMenu::openHomePage() {
    // Without a notice, the built-in default host is used; an address that is not valid is
    // reported instead of opened.
    const QString host = m_notice ? m_notice->homeHost() : QString::fromLatin1(kDefaultHomeHost);
    const QUrl address = homePageAddress(host);
    if (!address.isValid()) {
        QMessageBox::warning(m_owner, QStringLiteral("Saruvok"),
                             QStringLiteral("ホームページのホスト名が正しくありません: ") + host);
        return;
    }
    if (m_opener) m_opener(address);
}

void HelpMenu::showNews() {
    if (m_news && m_news->ShowHttpCM(30)) return;
    // Falls back to the notice for count 4 when no news window was shown.
    if (m_notice) m_notice->showCount(4, false);
}

void HelpMenu::showVersion() {
    if (m_version) m_version->exec();
}

} // namespace svk

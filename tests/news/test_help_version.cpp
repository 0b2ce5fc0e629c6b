// The version strings and dialog, finding the help folder, the help viewer's
// link handling, and the shipped help pages themselves.
#include "news/HelpMenu.h"
#include "news/VersionDialog.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <gtest/gtest.h>

TEST(Version, StringsComeFromTheBuild) {
    EXPECT_EQ(getVersionString(vkProductName), QStringLiteral("Saruvok"));
    EXPECT_EQ(getVersionString(vkCompanyName), QStringLiteral("Zentorvik Soft"));
    // "<major>.<minor>.<patch> (rev <short commit or unknown>)"
    const QRegularExpression version(
        QStringLiteral(R"(^\d+\.\d+\.\d+ \(rev ([0-9a-f]{4,}|unknown)\)$)"));
    // The product version must read major.minor.patch followed by "(rev …)" with either at least
    // four hex digits or "unknown".
    EXPECT_TRUE(version.match(getVersionString(vkProductVersion)).hasMatch())
        << getVersionString(vkProductVersion).toStdString();
    EXPECT_EQ(getVersionString(vkFileVersion), getVersionString(vkProductVersion));
    EXPECT_TRUE(getVersionString(vkLegalCopyright).contains(QStringLiteral("Zentorvik Soft")));
    EXPECT_FALSE(getVersionString(vkFileDescription).isEmpty());
    // Negative, past-the-end and vkSpecialBuild indices all give an empty string, so a caller
    // needs no range check.
    for (int index : {-1, int(vkSpecialBuild), int(vkCount), 1000})
        EXPECT_TRUE(getVersionString(index).isEmpty());
    // versionKeyName gives the resource key name for an index and an empty string for vkCount.
    EXPECT_EQ(versionKeyName(vkProductName), QStringLiteral("ProductName"));
    EXPECT_TRUE(versionKeyName(vkCount).isEmpty());
}

// Each row gives a caption label number, its expected text, the number of the value label and the
// version key it shows. Every caption is ten full-width characters (製品名： plus six full-width
// spaces, for example), so the values line up.
TEST(Version, DialogListsTheStringsBesideTheirCaptions) {
    TVersionDialog_f dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Version Information"));
    const struct {
        int caption;
        const char* text;
        int value;
        int key;
    } rows[] = {
        {12, "製品名：　　　　　　", 1, vkProductName},
        {13, "製品バージョン：　　", 2, vkProductVersion},
        {15, "著作権：　　　　　　", 4, vkLegalCopyright},
        {16, "会社名：　　　　　　", 5, vkCompanyName},
        {20, "ファイルバージョン：", 9, vkFileVersion},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(dialog.label(row.caption)->text(), QString::fromUtf8(row.text));
        EXPECT_EQ(dialog.label(row.value)->text(), getVersionString(row.key));
        // A caption and its value share a row, with the caption to the left.
        EXPECT_EQ(dialog.label(row.caption)->y(), dialog.label(row.value)->y());
        EXPECT_LT(dialog.label(row.caption)->x(), dialog.label(row.value)->x());
    }
    // These label slots have no row and must stay blank.
    for (int n : {14, 17, 18, 19, 21, 22})
        EXPECT_TRUE(dialog.label(n)->text().isEmpty()) << n;
    EXPECT_EQ(dialog.label(7)->text(), getVersionString(vkInternalName));
    EXPECT_EQ(dialog.btClose->text(), QStringLiteral("Close"));
}

// findHelpFolder takes the program folder and looks for help/ja/index.html beside it, then under
// share/saruvok/help/ja one level up. It returns the folder, or an empty string when neither
// exists.
TEST(Help, FolderIsFoundBesideTheProgramOrInItsDataFolder) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QDir dir(root.path());
    auto makeIndex = [&](const QString& folder) {
        ASSERT_TRUE(dir.mkpath(folder));
        QFile file(dir.filePath(folder + QStringLiteral("/index.html")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<html><body>x</body></html>");
    };
    ASSERT_TRUE(dir.mkpath(QStringLiteral("bin")));
    // A program folder with no help anywhere gives an empty result.
    EXPECT_TRUE(svk::findHelpFolder(dir.filePath(QStringLiteral("bin"))).isEmpty());

    makeIndex(QStringLiteral("share/saruvok/help/ja"));
    // The expected path is passed through QDir::cleanPath, so the result must not carry "..", even
    // though it lies above the program folder.
    EXPECT_EQ(svk::findHelpFolder(dir.filePath(QStringLiteral("bin"))),
              QDir::cleanPath(dir.filePath(QStringLiteral("share/saruvok/help/ja"))));

    // With both folders present, the one beside the program wins.
    makeIndex(QStringLiteral("bin/help/ja")); // beside the program comes first
    EXPECT_EQ(svk::findHelpFolder(dir.filePath(QStringLiteral("bin"))),
              QDir::cleanPath(dir.filePath(QStringLiteral("bin/help/ja"))));
}

TEST(Help, ViewerKeepsToItsPagesAndSendsWebLinksToTheBrowser) {
    svk::HelpViewer viewer;
    QList<QUrl> opened;
    // The opener records URLs instead of starting a browser, which lets the test see which links
    // leave the viewer.
    viewer.setUrlOpener([&](const QUrl& url) { opened.append(url); });
    ASSERT_TRUE(viewer.openFolder(QStringLiteral(SVK_HELP_BUILD_DIR)));
    const QUrl index = viewer.browser()->source();
    EXPECT_TRUE(index.toLocalFile().endsWith(QStringLiteral("/index.html")));

    // Of these three, only the https link reaches the opener. The ftp and javascript links are
    // dropped.
    viewer.followLink(QUrl(QStringLiteral("https://www.saruvok.example/")));
    viewer.followLink(QUrl(QStringLiteral("ftp://files.saruvok.example/")));
    viewer.followLink(QUrl(QStringLiteral("javascript:alert(1)")));
    EXPECT_EQ(opened, QList<QUrl>{QUrl(QStringLiteral("https://www.saruvok.example/"))});

    // A page outside the help folder is not shown.
    viewer.followLink(QUrl(QStringLiteral("../../CMakeCache.txt")));
    viewer.followLink(QUrl::fromLocalFile(QStringLiteral("/etc/passwd")));
    EXPECT_EQ(viewer.browser()->source(), index);

    // A folder that does not exist makes openFolder return false.
    EXPECT_FALSE(viewer.openFolder(QStringLiteral("/nonexistent/help")));
}

TEST(Help, ShippedPagesAreCopiedAndTheirLinksResolve) {
    const QDir source(QStringLiteral(SVK_HELP_SOURCE_DIR));
    const QDir built(QStringLiteral(SVK_HELP_BUILD_DIR));
    // Only the top-level .html files of the source folder are checked, because entryList does not
    // descend into subfolders.
    const QStringList pages = source.entryList({QStringLiteral("*.html")}, QDir::Files);
    ASSERT_TRUE(pages.contains(QStringLiteral("index.html")));

    // Capture 1 is the target before any '#', so a link that is only a fragment gives an empty
    // capture and is skipped below.
    const QRegularExpression href(QStringLiteral(R"(href="([^"#]*)(#[^"]*)?")"));
    for (const QString& page : pages) {
        SCOPED_TRACE(page.toStdString());
        EXPECT_TRUE(built.exists(page)) << "not copied to the build";
        QFile file(source.filePath(page));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString html = QString::fromUtf8(file.readAll());
        EXPECT_TRUE(html.contains(QStringLiteral("<meta charset=\"utf-8\">")));
        for (auto it = href.globalMatch(html); it.hasNext();) {
            const QString target = it.next().captured(1);
            // Web links are not checked, and every other target must name an existing file
            // relative to the source folder.
            if (target.isEmpty() || target.startsWith(QStringLiteral("http://")) ||
                target.startsWith(QStringLiteral("https://")))
                continue;
            EXPECT_TRUE(source.exists(target)) << "broken link " << target.toStdString();
        }
    }
}

// The learner finds the study features in the help: the review, the
// progress window and its CSV, lessons from recordings and recording oneself,
// each with the menu it is under and its keys.
TEST(Help, DescribesTheStudyMenusWithTheirKeys) {
    // The text of all pages is joined, so each needed phrase may appear on any page.
    const QDir source(QStringLiteral(SVK_HELP_SOURCE_DIR));
    QString all;
    for (const QString& page : source.entryList({QStringLiteral("*.html")}, QDir::Files)) {
        QFile file(source.filePath(page));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        all += QString::fromUtf8(file.readAll());
    }
    // The phrases are menu captions with their accelerator letters, as the menus show them, and
    // keys written in kbd markup.
    const char* const needed[] = {
        "学習(S)</b> → <b>復習(R)",
        "復習をやめる(Q)",
        "学習の記録(P)",
        "CSV に書き出す(E)",
        "録音から教材を作る(R)",
        "原稿ファイル",
        "無音部で録音する(T)",
        "<kbd>Ctrl</kbd>+<kbd>R</kbd>",
        "<kbd>F6</kbd>",
        "<kbd>F7</kbd>",
        "<kbd>F8</kbd>",
        "<kbd>Enter</kbd>",
        "<kbd>Esc</kbd>",
    };
    for (const char* text : needed)
        EXPECT_TRUE(all.contains(QString::fromUtf8(text))) << text;
}

TEST(Help, MenuItemShowsTheIndexPage) {
    QWidget owner;
    // The HelpMenu is built with three null arguments and only an owner widget, so showing help
    // must not depend on them.
    svk::HelpMenu help(nullptr, nullptr, nullptr, &owner);
    help.setHelpFolder(QStringLiteral(SVK_HELP_BUILD_DIR));
    help.showHelp();
    ASSERT_NE(help.helpViewer(), nullptr);
    // After showHelp the viewer must exist, be visible and show the index page from the folder
    // that was set.
    EXPECT_TRUE(help.helpViewer()->isVisible());
    EXPECT_TRUE(help.helpViewer()->browser()->toPlainText().contains(QStringLiteral("Saruvok")));
}

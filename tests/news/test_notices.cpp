// Notices by usage count, their countdown and headline link, the close rule
// (news instead of the notice when fetched) and the Help menu's news item.
#include "news/ClickLabel.h"
#include "news/HelpMenu.h"
#include "LocalHttpServer.h"
#include "news/VersionDialog.h"
#include "news/NewsWindow.h"
#include "news/NoticeDialog.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest/QTest>
#include <gtest/gtest.h>

using svk::Notice;

namespace {

// While the next modal dialog runs: records its caption, then presses OK.
template <typename Dialog> void closeWhenShown(Dialog& dialog, QString* caption = nullptr) {
    // The zero-delay shot runs on the next event-loop turn, which comes inside the modal loop the
    // code under test starts, so it acts on the dialog while that dialog is up.
    QTimer::singleShot(0, &dialog, [&dialog, caption] {
        // A hidden dialog leaves the caption empty, which is how the tests tell a dialog that was
        // not shown from one that was.
        if (caption) *caption = dialog.isVisible() ? dialog.windowTitle() : QString();
        QTest::mouseClick(dialog.btWtClose, Qt::LeftButton);
    });
}

} // namespace

// Each row pairs a usage count and whether it is the start with the expected notice, or none: at
// the start 10 and 25 give RegularUser but 15 gives nothing, and elsewhere 4 and 19 give Download
// while 4 at the start gives nothing.
TEST(Notices, NoticeByCountAtStartAndClose) {
    const struct {
        int count;
        bool atStart;
        std::optional<Notice> notice;
    } cases[] = {
        {0, true, Notice::Welcome},      {10, true, Notice::RegularUser},
        {25, true, Notice::RegularUser}, {15, true, std::nullopt},
        {1, true, std::nullopt},         {-5, true, std::nullopt},
        {4, false, Notice::Download},    {19, false, Notice::Download},
        {0, false, std::nullopt},        {10, false, std::nullopt},
        {-11, false, std::nullopt}, // -11 mod 15 is -11, never 4
        {4, true, std::nullopt},
    };
    // Streaming the count and flag into the message names the failing row, since this loop has no
    // trace.
    for (const auto& c : cases)
        EXPECT_EQ(svk::noticeFor(c.count, c.atStart), c.notice) << c.count << " " << c.atStart;
}

TEST(Notices, EachNoticeHasItsTextsAndHeadlineStyle) {
    Tf_wait dialog;
    // The system palette is read before any notice is prepared, so later notices can be checked
    // for using its colours again.
    const QPalette system = QApplication::palette();

    dialog.prepareNotice(Notice::Welcome, 0);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("※　ご利用ありがとうございます ※"));
    EXPECT_EQ(dialog.Label3->text(), QStringLiteral("まずは、一日一回・一週間お試しください"));
    EXPECT_EQ(dialog.Label2->text(),
              QStringLiteral("\n　『Saruvok』は　ステレオ音声　を用いたレッスンです。\n"
                             "　 ヘッドフォン　を使うとさらに効果的です。"));
    EXPECT_TRUE(dialog.Label3->font().bold());
    EXPECT_EQ(dialog.Label3->palette().color(QPalette::WindowText), QColor(255, 68, 0));
    // The long headline is not cut off by the dialog's edge.
    EXPECT_LE(dialog.Label3->geometry().right(), dialog.width());
    EXPECT_LE(dialog.btWtClose->geometry().right(), dialog.width());

    // Preparing RegularUser on the same dialog right after Welcome checks that the bold, orange
    // headline is reset and not carried over.
    dialog.prepareNotice(Notice::RegularUser, 10);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("※　いつも、ご利用ありがとうございます ※"));
    EXPECT_EQ(dialog.Label3->text(), QStringLiteral("試験前・海外旅行前にもご利用ください"));
    EXPECT_FALSE(dialog.Label3->font().bold());
    EXPECT_FALSE(dialog.Label3->font().underline());
    EXPECT_EQ(dialog.Label3->palette().color(QPalette::WindowText),
              system.color(QPalette::WindowText));

    // The Download headline is styled as a link, underlined and in the palette's highlight colour,
    // and the count passed in is kept in waitCt.
    dialog.prepareNotice(Notice::Download, 19);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("※　お知らせ ※"));
    EXPECT_EQ(dialog.Label3->text(), QStringLiteral("Saruvokホームページ"));
    EXPECT_TRUE(
        dialog.Label2->text().startsWith(QStringLiteral("(ここ↑をクリックしてください)\n\n")));
    EXPECT_TRUE(dialog.Label3->font().underline());
    EXPECT_FALSE(dialog.Label3->font().bold());
    EXPECT_EQ(dialog.Label3->palette().color(QPalette::WindowText),
              system.color(QPalette::Highlight));
    EXPECT_EQ(dialog.waitCt, 19);
    dialog.Timer1->stop();
}

TEST(Notices, ShowCountShowsTheMatchingNoticeOrNothing) {
    Tf_wait dialog;
    QString caption;
    closeWhenShown(dialog, &caption);
    // showCount returns after the queued click has closed the modal notice, with waitCt set to the
    // count and Timer1 no longer running.
    EXPECT_TRUE(dialog.showCount(25, true));
    EXPECT_EQ(caption, QStringLiteral("※　いつも、ご利用ありがとうございます ※"));
    EXPECT_EQ(dialog.waitCt, 25);
    EXPECT_FALSE(dialog.Timer1->isActive());

    // Count 3 selects no notice at the start or elsewhere, so showCount returns false without
    // showing a dialog.
    EXPECT_FALSE(dialog.showCount(3, true));
    EXPECT_FALSE(dialog.showCount(3, false));
    EXPECT_EQ(dialog.waitCt, 25); // unchanged when nothing was shown
}

TEST(Notices, CountdownRestartsAtThirtyAndClosesTheDialog) {
    Tf_wait dialog;
    // Ticks of 10 ms let the countdown from 30 reach zero in a fraction of a second.
    dialog.setTickInterval(10);
    QStringList firstCaptions;
    // First showing: let it run out by itself.
    QTimer::singleShot(0, &dialog, [&] { firstCaptions.append(dialog.Label1->text()); });
    EXPECT_TRUE(dialog.showCount(0, true));
    EXPECT_EQ(dialog.waitTm, 0);
    EXPECT_EQ(dialog.Label1->text(), QStringLiteral("(あと0秒で自動的に閉じます)"));

    // Second showing in the same run reads 30 at once.
    QString atOpen;
    // Reading 30 as soon as the second notice opens shows the countdown is reset for each showing
    // instead of resuming from 0.
    QTimer::singleShot(0, &dialog, [&] {
        atOpen = dialog.Label1->text();
        dialog.btWtCloseClick();
    });
    EXPECT_TRUE(dialog.showCount(19, false));
    // Exactly one entry proves the first shot ran once, at the moment the first notice opened.
    EXPECT_EQ(firstCaptions, QStringList{QStringLiteral("(あと30秒で自動的に閉じます)")});
    EXPECT_EQ(atOpen, QStringLiteral("(あと30秒で自動的に閉じます)"));
}

TEST(Notices, CloseBoxClosesAndStopsTheCountdown) {
    Tf_wait dialog;
    // close() acts as the window's close box rather than the OK button; the countdown timer must
    // stop either way.
    QTimer::singleShot(0, &dialog, [&] { dialog.close(); });
    EXPECT_TRUE(dialog.showCount(0, true));
    EXPECT_FALSE(dialog.Timer1->isActive());
}

TEST(Notices, OnlyTheDownloadHeadlineOpensTheHomePage) {
    Tf_wait dialog(QStringLiteral("127.0.0.1:8080"));
    QList<QUrl> opened;
    // The opener is replaced so each address the dialog would open is only appended to opened.
    dialog.setUrlOpener([&](const QUrl& url) { opened.append(url); });
    dialog.show();

    dialog.prepareNotice(Notice::Welcome, 0);
    QTest::mouseClick(dialog.Label3, Qt::LeftButton);
    EXPECT_TRUE(opened.isEmpty());

    dialog.prepareNotice(Notice::Download, 4);
    QTest::mouseClick(dialog.Label3, Qt::LeftButton);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first(), QUrl(QStringLiteral("http://127.0.0.1:8080/home/products/saruvok")));

    // A home host that is not a plain host never builds an address.
    dialog.setHomeHost(QStringLiteral("evil.example/x?y="));
    // The Download notice is still prepared, so only the changed host keeps this click from adding
    // an address.
    QTest::mouseClick(dialog.Label3, Qt::LeftButton);
    EXPECT_EQ(opened.size(), 1);
    dialog.Timer1->stop();
}

// Each row fixes whether news was fetched, whether it is due and the usage count; without news,
// count 19 falls back to a notice while count 7, which selects none, shows nothing.
TEST(CloseRule, NewsReplacesTheNoticeOnlyWhenFetchedAndDue) {
    const struct {
        const char* name;
        bool fetched;
        bool due;
        int count;
        svk::CloseShown shown;
    } cases[] = {
        {"news due and fetched", true, true, 19, svk::CloseShown::News},
        {"news due, none fetched", false, true, 19, svk::CloseShown::Notice},
        {"news fetched, not due", true, false, 19, svk::CloseShown::Notice},
        {"count 7 with news", true, true, 7, svk::CloseShown::News},
        {"count 7 without news", false, true, 7, svk::CloseShown::Nothing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Tf_cm news;
        Tf_wait notice;
        // Fetched news is given as page text holding one complete snippet between the markers.
        if (c.fetched) news.newsText()->text = QStringLiteral("ZENTORVIKCM/LB,1/x/CMZENTORVIK\r\n");
        QString newsCaption, noticeCaption;
        closeWhenShown(news, &newsCaption);
        closeWhenShown(notice, &noticeCaption);
        EXPECT_EQ(svk::showCloseNewsOrNotice(news, notice, c.due, c.count), c.shown);
        // Both dialogs have a queued close, but only the one that ran modally records a non-empty
        // caption.
        EXPECT_EQ(!newsCaption.isEmpty(), c.shown == svk::CloseShown::News);
        EXPECT_EQ(!noticeCaption.isEmpty(), c.shown == svk::CloseShown::Notice);
        // The other dialog's shot is still queued; it runs here while both dialogs exist, finds
        // its dialog hidden and records nothing.
        QCoreApplication::processEvents(); // let the unused single shots go
    }
}

TEST(CloseRule, WithTheNewsServerDownTheCloseShowsTheNotice) {
    LocalHttpServer server;
    ASSERT_TRUE(server.start());
    // The server is started only to obtain a local address and is then closed, so nothing answers
    // the news fetch there.
    const QString host = server.host();
    server.close();
    Tf_cm news(host);
    news.setNetModuleFolders({QStringLiteral(SVK_NET_MODULE_BUILD_DIR)});
    Tf_wait notice;
    QSignalSpy spy(&news, &Tf_cm::newsFetchFinished);
    news.ReadHttpCM();
    // The fetch ends asynchronously; waiting up to 10 s for newsFetchFinished ensures its failure
    // is known before the close rule is asked.
    ASSERT_TRUE(spy.wait(10000));

    QString noticeCaption;
    closeWhenShown(notice, &noticeCaption);
    // With no news fetched and count 4, the close falls back to the Download notice.
    EXPECT_EQ(svk::showCloseNewsOrNotice(news, notice, true, 4), svk::CloseShown::Notice);
    EXPECT_EQ(noticeCaption, QStringLiteral("※　お知らせ ※"));
}

TEST(HelpMenu, MenuHasTheFourItems) {
    Tf_cm news;
    Tf_wait notice;
    TVersionDialog_f version;
    QWidget owner;
    svk::HelpMenu help(&news, &notice, &version, &owner);
    QMenu* menu = help.createMenu(&owner);
    // The first action shares the menu's own title text, so Help(&H) appears both as title and as
    // first item.
    EXPECT_EQ(menu->title(), QStringLiteral("Help(&H)"));
    QStringList items;
    for (QAction* action : menu->actions())
        items.append(action->text());
    EXPECT_EQ(items,
              (QStringList{QStringLiteral("Help(&H)"), QStringLiteral("Saruvokホームページ(&W)"),
                           QStringLiteral("Zentorvikからのお知らせ(&I)"),
                           QStringLiteral("Version(&V)")}));
}

TEST(HelpMenu, NewsItemWithoutNewsShowsTheDownloadNoticeWithAWorkingLink) {
    Tf_cm news;
    Tf_wait notice(QStringLiteral("www.saruvok.example"));
    TVersionDialog_f version;
    QWidget owner;
    svk::HelpMenu help(&news, &notice, &version, &owner);
    QList<QUrl> opened;
    notice.setUrlOpener([&](const QUrl& url) { opened.append(url); });

    QString caption;
    // While the notice runs modally, this records its caption, clicks its headline and closes it,
    // so the link is checked in the dialog showNews opened.
    QTimer::singleShot(0, &notice, [&] {
        caption = notice.windowTitle();
        QTest::mouseClick(notice.Label3, Qt::LeftButton);
        notice.btWtCloseClick();
    });
    help.showNews();
    EXPECT_EQ(caption, QStringLiteral("※　お知らせ ※"));
    EXPECT_EQ(opened, QList<QUrl>{QUrl(
                          QStringLiteral("http://www.saruvok.example/home/products/saruvok"))});

    // With news, the news window is shown and no notice.
    news.newsText()->text = QStringLiteral("ZENTORVIKCM/WN,0/お知らせ/CMZENTORVIK\r\n");
    QString newsCaption;
    closeWhenShown(news, &newsCaption);
    // The caption is cleared so that a notice shown by the second call would be seen here.
    caption.clear();
    help.showNews();
    // The news window takes its caption from the body of the WN snippet.
    EXPECT_EQ(newsCaption, QStringLiteral("お知らせ"));
    EXPECT_TRUE(caption.isEmpty());
}

TEST(HelpMenu, HomePageItemOpensTheHomeAddress) {
    Tf_cm news;
    Tf_wait notice(QStringLiteral("127.0.0.1:9"));
    QWidget owner;
    svk::HelpMenu help(&news, &notice, nullptr, &owner);
    QList<QUrl> opened;
    help.setUrlOpener([&](const QUrl& url) { opened.append(url); });
    // The address is built from the notice's host, so the menu item and the notice's headline lead
    // to the same page.
    help.openHomePage();
    EXPECT_EQ(opened,
              QList<QUrl>{QUrl(QStringLiteral("http://127.0.0.1:9/home/products/saruvok"))});
}

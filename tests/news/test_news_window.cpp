// The news window: layout of snippets, links, the countdown and its showing.
#include "news/ClickLabel.h"
#include "news/NewsWindow.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>
#include <gtest/gtest.h>

namespace {

// A news window holding `snippets` as the fetch would have left them.
void setNews(Tf_cm& window, const QStringList& snippets) {
    // Builds the news text the way the fetch leaves it, each snippet followed by \r\n, and writes
    // it straight into the window's news without any network.
    QString text;
    for (const QString& s : snippets)
        text += s + QStringLiteral("\r\n");
    window.newsText()->text = text;
}

} // namespace

TEST(NewsWindow, WindowSnippetSetsCaptionSizeAndCloseControls) {
    Tf_cm window;
    setNews(window, {QStringLiteral("ZENTORVIKCM/WN,0,ht300,wd400/お知らせ/CMZENTORVIK")});
    // layoutNews returns true when news is present.
    ASSERT_TRUE(window.layoutNews());
    EXPECT_EQ(window.windowTitle(), QStringLiteral("お知らせ"));
    EXPECT_EQ(window.outerSize(), QSize(400, 300));
    // With an outer height of 300, the close button sits 81 pixels above the bottom edge and its
    // caption 28 pixels below the button.
    EXPECT_EQ(window.btWtClose->y(), 219);
    EXPECT_EQ(window.lbWtClose->y(), 247);
    // Both controls are centred in the outer width less 5, so a button 75 wide lands at (400 − 5 −
    // 75) / 2 = 160.
    EXPECT_EQ(window.btWtClose->x(), (400 - 5 - window.btWtClose->width()) / 2);
    EXPECT_EQ(window.lbWtClose->x(), (400 - 5 - window.lbWtClose->width()) / 2);
    // The close controls stay inside the client area.
    EXPECT_LE(window.lbWtClose->geometry().bottom(), window.height());
}

// tp and lf give the label's y 40 and x 20, sz the point size, cl the colour, and bd and ul bold
// and underline.
TEST(NewsWindow, LabelSnippetSetsPositionFontAndColour) {
    Tf_cm window;
    setNews(window,
            {QStringLiteral("ZENTORVIKCM/LB,3,tp40,lf20,sz14,cl255,bd,ul/新着/CMZENTORVIK")});
    ASSERT_TRUE(window.layoutNews());
    QLabel* label = window.label(3);
    EXPECT_EQ(label->text(), QStringLiteral("新着"));
    EXPECT_EQ(label->pos(), QPoint(20, 40));
    EXPECT_EQ(label->font().pointSize(), 14);
    EXPECT_TRUE(label->font().bold());
    EXPECT_TRUE(label->font().underline());
    EXPECT_FALSE(label->font().italic());
    // cl255 is read as a Windows colour value, so 255 fills only the red byte.
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    // The label sizes itself to its text.
    EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text()));

    // A Windows colour value keeps red in the low byte.
    setNews(window, {QStringLiteral("ZENTORVIKCM/LB,3,cl$FF8000,it,so/x/CMZENTORVIK")});
    ASSERT_TRUE(window.layoutNews());
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(0, 128, 255));
    // Styles are only ever added: bold and underline from before remain.
    EXPECT_TRUE(label->font().bold());
    EXPECT_TRUE(label->font().italic());
    EXPECT_TRUE(label->font().strikeOut());
}

// A second layout empties every caption but keeps the position and link that label 2 got from the
// first.
TEST(NewsWindow, EachShowingEmptiesCaptionsButKeepsLayoutAndLinks) {
    Tf_cm window;
    setNews(window, {QStringLiteral("ZENTORVIKCM/LB,2,tp100/first/CMZENTORVIK"),
                     QStringLiteral("ZENTORVIKCM/LN,2/https://www.saruvok.example/x/CMZENTORVIK")});
    ASSERT_TRUE(window.layoutNews());
    setNews(window, {QStringLiteral("ZENTORVIKCM/LB,5/other/CMZENTORVIK")});
    ASSERT_TRUE(window.layoutNews());
    EXPECT_TRUE(window.label(2)->text().isEmpty());
    EXPECT_EQ(window.label(2)->y(), 100);
    EXPECT_EQ(window.link(2), QStringLiteral("https://www.saruvok.example/x"));
    EXPECT_EQ(window.label(5)->text(), QStringLiteral("other"));
}

TEST(NewsWindow, OutOfRangeAndMalformedSnippetsChangeNothing) {
    Tf_cm window;
    const QString titleBefore = window.windowTitle();
    const QSize sizeBefore = window.outerSize();
    // Label numbers run 1 to 9. Numbers 0 and 10, a non-numeric ht or sz, an unknown key and a
    // lower-case key each make a snippet count for nothing, while label 4 shows that a good
    // snippet among them is still laid out.
    setNews(window, {QStringLiteral("ZENTORVIKCM/LB,0,tp5/zero/CMZENTORVIK"),
                     QStringLiteral("ZENTORVIKCM/LB,10/ten/CMZENTORVIK"),
                     QStringLiteral("ZENTORVIKCM/LN,0/http://a.example//CMZENTORVIK"),
                     QStringLiteral("ZENTORVIKCM/LN,10/http://a.example//CMZENTORVIK"),
                     QStringLiteral("ZENTORVIKCM/WN,0,ht2x0/bad/CMZENTORVIK"),
                     QStringLiteral("ZENTORVIKCM/LB,1,tp9,szbig/bad/CMZENTORVIK"),
                     QStringLiteral("ZENTORVIKCM/XX,1/other key/CMZENTORVIK"),
                     QStringLiteral("ZENTORVIKCM/lb,1/lower case key/CMZENTORVIK"),
                     QStringLiteral("ZENTORVIKCM/LB,4/still shown/CMZENTORVIK")});
    EXPECT_TRUE(window.layoutNews()); // news is present, so the window shows
    EXPECT_EQ(window.windowTitle(), titleBefore);
    EXPECT_EQ(window.outerSize(), sizeBefore);
    for (int n = 1; n <= 9; ++n) {
        EXPECT_TRUE(window.link(n).isEmpty()) << n;
        if (n != 4) {
            EXPECT_TRUE(window.label(n)->text().isEmpty()) << n;
        }
    }
    // y stays at 8 because the tp9 option was on the snippet with szbig, so one bad option throws
    // out its whole snippet.
    EXPECT_EQ(window.label(1)->y(), 8);
    EXPECT_EQ(window.label(4)->text(), QStringLiteral("still shown"));
}

// Entities are decoded once and the result is shown as plain text, so decoded tags are never
// rendered.
TEST(NewsWindow, PageTextIsNeverRenderedAsMarkup) {
    Tf_cm window;
    setNews(window,
            {QStringLiteral("ZENTORVIKCM/LB,1/&lt;img src=x&gt;&lt;a href=y&gt;z/CMZENTORVIK")});
    ASSERT_TRUE(window.layoutNews());
    EXPECT_EQ(window.label(1)->text(), QStringLiteral("<img src=x><a href=y>z"));
    EXPECT_EQ(window.label(1)->textFormat(), Qt::PlainText);
}

// Absurd sizes are clamped: height to at most 4096, width to at least 120, point size to at most
// 200 and y to at least −4096.
TEST(NewsWindow, HostileSizesStayWithinBounds) {
    Tf_cm window;
    setNews(window, {QStringLiteral("ZENTORVIKCM/WN,0,ht2000000000,wd-5/x/CMZENTORVIK"),
                     QStringLiteral("ZENTORVIKCM/LB,1,sz2000000000,tp-2000000000/x/CMZENTORVIK")});
    ASSERT_TRUE(window.layoutNews());
    EXPECT_LE(window.outerSize().height(), 4096);
    EXPECT_GE(window.outerSize().width(), 120);
    // Never beyond the screen's free area: OK stays on screen.
    const QSize free = QGuiApplication::primaryScreen()->availableGeometry().size();
    // A 4000 by 4000 request is further cut to the screen's free area, so the close button stays
    // on screen.
    setNews(window, {QStringLiteral("ZENTORVIKCM/WN,0,ht4000,wd4000/x/CMZENTORVIK")});
    ASSERT_TRUE(window.layoutNews());
    EXPECT_LE(window.outerSize().height(), free.height());
    EXPECT_LE(window.outerSize().width(), free.width());
    EXPECT_LE(window.btWtClose->geometry().bottom(), free.height());
    EXPECT_LE(window.label(1)->font().pointSize(), 200);
    EXPECT_GE(window.label(1)->y(), -4096);
}

TEST(NewsWindow, LabelClickOpensOnlyWebLinks) {
    const struct {
        const char* link;
        bool opened;
    } cases[] = {
        {"http://www.saruvok.example/a", true},
        {"HTTPS://www.saruvok.example/b", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"mailto:x@saruvok.example", false},
        {"/relative/path", false},
        {"http://", false},
    };
    // Each case gets a new window, so links and opened URLs from one case do not carry into the
    // next.
    for (const auto& c : cases) {
        Tf_cm window;
        QList<QUrl> opened;
        window.setUrlOpener([&](const QUrl& url) { opened.append(url); });
        setNews(window, {QStringLiteral("ZENTORVIKCM/LB,1/click/CMZENTORVIK"),
                         QStringLiteral("ZENTORVIKCM/LN,1/") + QString::fromLatin1(c.link) +
                             QStringLiteral("/CMZENTORVIK")});
        ASSERT_TRUE(window.layoutNews());
        window.show();
        QTest::mouseClick(window.label(1), Qt::LeftButton);
        EXPECT_EQ(opened.size(), c.opened ? 1 : 0) << c.link;
        if (c.opened && !opened.isEmpty()) {
            // The comparison ignores case, because QUrl may write the scheme in lower case.
            EXPECT_EQ(opened.first().toString().toLower(), QString::fromLatin1(c.link).toLower());
        }
    }

    // A label without a link does nothing.
    Tf_cm window;
    int opened = 0;
    window.setUrlOpener([&](const QUrl&) { ++opened; });
    setNews(window, {QStringLiteral("ZENTORVIKCM/LB,2/no link/CMZENTORVIK")});
    ASSERT_TRUE(window.layoutNews());
    window.show();
    QTest::mouseClick(window.label(2), Qt::LeftButton);
    EXPECT_EQ(opened, 0);
}

TEST(NewsWindow, ShowsNothingWithoutNews) {
    Tf_cm window;
    // With empty news, ShowHttpCM returns false without ever showing the window.
    EXPECT_FALSE(window.ShowHttpCM(30));
    EXPECT_FALSE(window.isVisible());
}

TEST(NewsWindow, CountdownStartsAtItsLengthAndClosesTheWindow) {
    Tf_cm window;
    // A 20 ms tick lets the 30-second countdown run in well under a second.
    window.setTickInterval(20);
    setNews(window, {QStringLiteral("ZENTORVIKCM/LB,1/news/CMZENTORVIK")});

    QStringList captions;
    // The zero-delay call runs once the loop inside ShowHttpCM starts, so it records the caption
    // before any tick.
    QTimer::singleShot(0, &window, [&] { captions.append(window.lbWtClose->text()); });
    // Each tick's caption, seen as the tick happens.
    QObject::connect(window.Timer1, &QTimer::timeout, &window,
                     [&] { captions.append(window.lbWtClose->text()); });
    // ShowHttpCM returns only once the window has closed, so everything after it sees the finished
    // countdown.
    EXPECT_TRUE(window.ShowHttpCM(30));
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(window.Timer1->isActive());
    // The 31 captions are the starting one plus one per tick, from 29 down to 0.
    ASSERT_EQ(captions.size(), 31);
    EXPECT_EQ(captions[0], QStringLiteral("(あと30秒で自動的に閉じます)"));
    EXPECT_EQ(captions[1], QStringLiteral("(あと29秒で自動的に閉じます)"));
    EXPECT_EQ(captions.last(), QStringLiteral("(あと0秒で自動的に閉じます)"));
    EXPECT_EQ(window.WaitTm, 0);
}

TEST(NewsWindow, OkClosesTheWindowAndStopsTheCountdown) {
    Tf_cm window;
    setNews(window, {QStringLiteral("ZENTORVIKCM/LB,1/news/CMZENTORVIK")});
    bool wasVisible = false;
    // The click comes from inside the showing's event loop, before the first tick, so WaitTm is
    // still 30 when the window closes.
    QTimer::singleShot(0, &window, [&] {
        wasVisible = window.isVisible();
        QTest::mouseClick(window.btWtClose, Qt::LeftButton);
    });
    EXPECT_TRUE(window.ShowHttpCM(30));
    EXPECT_TRUE(wasVisible);
    EXPECT_FALSE(window.Timer1->isActive());
    EXPECT_EQ(window.WaitTm, 30);
}

// No browser can be started: a Japanese message shows the address as plain,
// selectable text, and nothing waits on it.
TEST(NewsWindow, ALinkWithNoBrowserShowsTheAddressToCopy) {
    Tf_cm window;
    // desktopUrlOpener wraps a launcher that always reports failure, which makes the window take
    // its no-browser path.
    window.setUrlOpener(svk::desktopUrlOpener([](const QUrl&) { return false; }));
    setNews(window, {QStringLiteral("ZENTORVIKCM/LN,1/https://www.saruvok.example/x/CMZENTORVIK"),
                     QStringLiteral("ZENTORVIKCM/LB,1/go/CMZENTORVIK")});
    ASSERT_TRUE(window.layoutNews());
    window.show();
    QTest::mouseClick(window.label(1), Qt::LeftButton);
    QDialog* box = nullptr;
    // The dialog is found by object name among top-level widgets. Because it does not block, the
    // click has already returned and the box is open.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QStringLiteral("noBrowserDialog")) box = qobject_cast<QDialog*>(w);
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    const auto* address = box->findChild<QLabel*>(QStringLiteral("noBrowserAddress"));
    ASSERT_NE(address, nullptr);
    EXPECT_EQ(address->text(), QStringLiteral("https://www.saruvok.example/x"));
    EXPECT_EQ(address->textFormat(), Qt::PlainText);
    // The address must be selectable with the mouse so that it can be copied by hand.
    EXPECT_TRUE(address->textInteractionFlags() & Qt::TextSelectableByMouse);
    bool saysSo = false;
    for (const QLabel* l : box->findChildren<QLabel*>())
        saysSo = saysSo || l->text().startsWith(QStringLiteral("ウェブブラウザを起動できませんでした。"));
    EXPECT_TRUE(saysSo);
    // The box is closed so it does not outlive the window that opened it.
    box->close();
}

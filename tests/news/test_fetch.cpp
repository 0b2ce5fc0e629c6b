// The news fetch against an HTTP server on 127.0.0.1: the HEAD probe and its
// 302 rule, the GET of the news address, the code page 932 body, and every
// way a fetch can come back empty.
#include "LocalHttpServer.h"
#include "news/NewsFetch.h"
#include "news/NewsWindow.h"

#include <QLabel>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Every route and every expected request line uses this path, and fetch() builds the news address
// from it, so changing it here keeps the server and the fetcher in step.
const QByteArray kNewsPath = "/home/svk/";

// The server returns the bytes Qt's Shift_JIS codec gives for the text, so the fetcher must decode
// code page 932 to reach the same QString the tests compare against.
QByteArray shiftJis(const QString& text) {
    QStringEncoder encoder("Shift_JIS");
    return encoder.encode(text);
}

// A page as the maker writes it: snippets among ordinary markup, two on one
// line, one broken across a line, labels 0 and 10 that must change nothing.
QByteArray samplePage() {
    // In the first test's expected text the snippets come back in page order, each ending in \r\n,
    // and the two that share a line come back as two lines. The label 3 snippet broken by \r\n is
    // missing there, so a snippet is kept only if it opens and closes on one line. Inner markup
    // and entities are kept as written.
    return shiftJis(
        QStringLiteral("<html><body>\r\n"
                       "<p>ZENTORVIKCM/WN,0,ht300,wd400/お知らせ/CMZENTORVIK</p>\r\n"
                       "ZENTORVIKCM/LB,1/新着<b>レッスン</b>/CMZENTORVIK "
                       "ZENTORVIKCM/LN,1/http://www.saruvok.example/new/CMZENTORVIK\r\n"
                       "ZENTORVIKCM/LB,2/&lt;無料&gt;配布中/CMZENTORVIK\r\n"
                       "ZENTORVIKCM/LB,3/改行を\r\nまたぐ/CMZENTORVIK\r\n"
                       "ZENTORVIKCM/LB,0/ゼロ/CMZENTORVIK ZENTORVIKCM/LB,10/十/CMZENTORVIK\r\n"
                       "</body></html>\r\n"));
}

// Members are built in declaration order, so the server, the network manager and the news text
// exist before the fetcher that is given the manager's address and the shared news pointer.
struct FetchRig {
    LocalHttpServer server;
    QNetworkAccessManager network;
    std::shared_ptr<svk::NewsText> news = std::make_shared<svk::NewsText>();
    svk::NewsFetcher fetcher{&network, news};

    // listen() on port 0 takes any free port. A failure is only recorded here, so the rig is still
    // built and each later fetch fails as well.
    FetchRig() { EXPECT_TRUE(server.start()); }

    // Runs one fetch of the news address on `host` and returns its result.
    bool fetch(const QString& host) {
        // The spy is created before start(), so a finished signal sent from within start() is
        // still counted. That is why the wait below runs only when nothing has arrived yet, since
        // waiting for a signal already sent would time out.
        QSignalSpy spy(&fetcher, &svk::NewsFetcher::finished);
        fetcher.start(QUrl(QStringLiteral("http://") + host + QString::fromLatin1(kNewsPath)));
        if (spy.isEmpty()) {
            EXPECT_TRUE(spy.wait(10000));
        }
        // Each fetch must end with exactly one finished signal, whether it succeeds or fails.
        EXPECT_EQ(spy.size(), 1);
        // The signal's first argument is the success flag. The isEmpty guard turns a missing
        // signal into false instead of indexing an empty list.
        return !spy.isEmpty() && spy.first().first().toBool();
    }
    bool fetch() { return fetch(server.host()); }
};

} // namespace

TEST(NewsFetch, KeepsOnlyTheSnippetsOfAShiftJisPage) {
    FetchRig rig;
    // The HEAD route carries a body too, but the server sends only its Content-Length for HEAD, so
    // the probe never receives the page.
    rig.server.route("HEAD", kNewsPath, {200, {}, samplePage()});
    rig.server.route("GET", kNewsPath,
                     {200, {{"Content-Type", "text/html; charset=Shift_JIS"}}, samplePage()});

    EXPECT_TRUE(rig.fetch());
    // The log must hold exactly one probe and then one GET, in that order.
    EXPECT_EQ(rig.server.requests, (QList<QByteArray>{"HEAD /home/svk/", "GET /home/svk/"}));
    EXPECT_EQ(rig.news->read(),
              QStringLiteral("ZENTORVIKCM/WN,0,ht300,wd400/お知らせ/CMZENTORVIK\r\n"
                             "ZENTORVIKCM/LB,1/新着<b>レッスン</b>/CMZENTORVIK\r\n"
                             "ZENTORVIKCM/LN,1/http://www.saruvok.example/new/CMZENTORVIK\r\n"
                             "ZENTORVIKCM/LB,2/&lt;無料&gt;配布中/CMZENTORVIK\r\n"
                             "ZENTORVIKCM/LB,0/ゼロ/CMZENTORVIK\r\n"
                             "ZENTORVIKCM/LB,10/十/CMZENTORVIK\r\n"));
}

TEST(NewsFetch, ProbeAnsweredWith302IsRepeatedOnceAtTheLocation) {
    FetchRig rig;
    // A relative Location is resolved against the server that answered the probe.
    rig.server.route("HEAD", kNewsPath, {302, {{"Location", "/moved/"}}, {}});
    rig.server.route("HEAD", "/moved/", {200, {}, {}});
    rig.server.route("GET", kNewsPath, {200, {}, samplePage()});

    EXPECT_TRUE(rig.fetch());
    // The page is taken from the news address itself, not the redirection.
    EXPECT_EQ(rig.server.requests,
              (QList<QByteArray>{"HEAD /home/svk/", "HEAD /moved/", "GET /home/svk/"}));
}

// Each case gives the first answer to the probe and the exact request log it should leave. "302
// twice" goes to /again/, which answers 302 again, so a second redirection ends the fetch without
// a GET. /gone/ has no route and so answers 404.
TEST(NewsFetch, FailedProbesLeaveTheNewsEmptyWithoutAGet) {
    const struct {
        const char* name;
        HttpAnswer first;
        QList<QByteArray> expectedRequests;
    } cases[] = {
        {"404", {404, {}, {}}, {"HEAD /home/svk/"}},
        {"500", {500, {}, {}}, {"HEAD /home/svk/"}},
        {"301 is not followed", {301, {{"Location", "/moved/"}}, {}}, {"HEAD /home/svk/"}},
        {"302 then failure",
         {302, {{"Location", "/gone/"}}, {}},
         {"HEAD /home/svk/", "HEAD /gone/"}},
        {"302 twice", {302, {{"Location", "/again/"}}, {}}, {"HEAD /home/svk/", "HEAD /again/"}},
        {"302 to a local file",
         {302, {{"Location", "file:///etc/passwd"}}, {}},
         {"HEAD /home/svk/"}},
        {"302 without Location", {302, {}, {}}, {"HEAD /home/svk/"}},
    };
    // A new rig per case keeps the request logs and news text of different cases apart.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FetchRig rig;
        rig.server.route("HEAD", kNewsPath, c.first);
        rig.server.route("HEAD", "/again/", {302, {{"Location", "/home/svk/"}}, {}});
        rig.server.route("GET", kNewsPath, {200, {}, samplePage()});
        // Stale text shows that a failed fetch empties the news and does not leave the earlier
        // page in place.
        rig.news->text = QStringLiteral("stale");

        EXPECT_FALSE(rig.fetch());
        EXPECT_TRUE(rig.news->isEmpty());
        EXPECT_EQ(rig.server.requests, c.expectedRequests);
    }
}

// The probe succeeds in every case here, so each failure comes from the GET or from the page it
// returns.
TEST(NewsFetch, FailedOrEmptyPagesLeaveTheNewsEmpty) {
    const struct {
        const char* name;
        HttpAnswer page;
    } cases[] = {
        {"GET fails", {500, {}, samplePage()}},
        {"page without snippets", {200, {}, "<html><body>nothing new</body></html>"}},
        {"page over the size limit",
         {200, {}, samplePage() + QByteArray(svk::kMaxNewsPageBytes, 'x')}},
    };
    // The oversized page still holds valid snippets, so only its size (the sample page plus
    // kMaxNewsPageBytes of filler) can be the reason it is refused.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FetchRig rig;
        rig.server.route("HEAD", kNewsPath, {200, {}, {}});
        rig.server.route("GET", kNewsPath, c.page);
        EXPECT_FALSE(rig.fetch());
        EXPECT_TRUE(rig.news->isEmpty());
    }
}

TEST(NewsFetch, ServerDownOrBadHostFetchesNothing) {
    FetchRig rig;
    const QString downHost = rig.server.host();
    // The host string is taken before close(), because after close() serverPort() returns 0 and
    // the address would change.
    rig.server.close(); // nothing listens on that port any more
    EXPECT_FALSE(rig.fetch(downHost));
    EXPECT_TRUE(rig.news->isEmpty());

    // A host setting cannot smuggle in a path: Tf_cm refuses it outright.
    LocalHttpServer server;
    ASSERT_TRUE(server.start());
    // The host setting carries a path and a query. The window must refuse it before any request is
    // made, so finished reports false and the server's log stays empty.
    Tf_cm window(server.host() + QStringLiteral("/evil?"));
    // The network module is reachable, so the refusal cannot come from a missing module.
    window.setNetModuleFolders({QStringLiteral(SVK_NET_MODULE_BUILD_DIR)});
    QSignalSpy spy(&window, &Tf_cm::newsFetchFinished);
    window.ReadHttpCM();
    if (spy.isEmpty()) {
        ASSERT_TRUE(spy.wait(5000));
    }
    EXPECT_FALSE(spy.first().first().toBool());
    // Any connection the window had opened gets a chance to reach the server's accept and serve
    // before the log is checked.
    QCoreApplication::processEvents();
    EXPECT_TRUE(server.requests.isEmpty());
}

TEST(NewsFetch, NewsWindowShowsNothingWhileTheFetchIsUnderWay) {
    LocalHttpServer server;
    ASSERT_TRUE(server.start());
    server.route("HEAD", kNewsPath, {200, {}, {}});
    server.route("GET", kNewsPath, {200, {}, samplePage()});
    Tf_cm window(server.host());
    window.setNetModuleFolders({QStringLiteral(SVK_NET_MODULE_BUILD_DIR)});
    window.newsText()->text = QStringLiteral("ZENTORVIKCM/LB,1/old/CMZENTORVIK\r\n");

    QSignalSpy spy(&window, &Tf_cm::newsFetchFinished);
    window.ReadHttpCM();
    // ReadHttpCM empties the news before the network answers, so a showing during the fetch finds
    // nothing and returns false at once.
    EXPECT_FALSE(window.ShowHttpCM(30)); // emptied at the start of the fetch
    ASSERT_TRUE(spy.wait(10000));
    ASSERT_TRUE(spy.first().first().toBool());

    // Once fetched, the page lays out the window.
    ASSERT_TRUE(window.layoutNews());
    EXPECT_EQ(window.windowTitle(), QStringLiteral("お知らせ"));
    // The WN snippet gives ht300 and wd400, and QSize takes width first.
    EXPECT_EQ(window.outerSize(), QSize(400, 300));
    // The <b> tags inside the snippet are dropped from the label, while &lt; and &gt; in label 2
    // become plain angle brackets.
    EXPECT_EQ(window.label(1)->text(), QStringLiteral("新着レッスン"));
    // The slash before CMZENTORVIK closes the snippet, so the link is read without the page's
    // trailing slash.
    EXPECT_EQ(window.link(1), QStringLiteral("http://www.saruvok.example/new"));
    EXPECT_EQ(window.label(2)->text(), QStringLiteral("<無料>配布中"));
    // Label 3's snippet spanned a line break and was not kept by the fetch, so the label stays
    // empty.
    EXPECT_TRUE(window.label(3)->text().isEmpty());
}

TEST(NewsFetch, MissingNetworkModuleEndsTheFetchAsAFailure) {
    LocalHttpServer server;
    ASSERT_TRUE(server.start());
    server.route("HEAD", kNewsPath, {200, {}, {}});
    server.route("GET", kNewsPath, {200, {}, samplePage()});
    // An empty folder means the module cannot be found at all.
    QTemporaryDir emptyFolder;
    Tf_cm window(server.host());
    window.setNetModuleFolders({emptyFolder.path()});
    // Old news is preset so the test can show that a failed fetch still empties it.
    window.newsText()->text = QStringLiteral("ZENTORVIKCM/LB,1/old/CMZENTORVIK\r\n");

    QSignalSpy spy(&window, &Tf_cm::newsFetchFinished);
    window.ReadHttpCM();
    ASSERT_TRUE(spy.wait(10000));
    EXPECT_FALSE(spy.first().first().toBool());
    // The fetching flag must be cleared on failure, or a later ReadHttpCM could not start again.
    EXPECT_FALSE(window.isFetching());
    EXPECT_TRUE(window.newsText()->isEmpty());
    EXPECT_FALSE(window.ShowHttpCM(30));
    // Without the module nothing contacts the server, not even the probe.
    EXPECT_TRUE(server.requests.isEmpty());

    // A later fetch tries again, and finds the module where it now looks.
    window.setNetModuleFolders({emptyFolder.path(), QStringLiteral(SVK_NET_MODULE_BUILD_DIR)});
    // Clearing the spy makes first() refer to the second fetch's signal.
    spy.clear();
    window.ReadHttpCM();
    ASSERT_TRUE(spy.wait(10000));
    EXPECT_TRUE(spy.first().first().toBool());
    // The log holds only the second fetch's two requests, which confirms that the first made none.
    EXPECT_EQ(server.requests, (QList<QByteArray>{"HEAD /home/svk/", "GET /home/svk/"}));
}

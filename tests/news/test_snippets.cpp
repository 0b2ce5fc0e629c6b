// Finding, splitting and cleaning the news page's snippets.
#include "news/NewsSnippets.h"

#include <gtest/gtest.h>

using namespace svk;

TEST(NewsSnippets, FindsEverySnippetOnALineButNoneAcrossALineBreak) {
    const QString page =
        QStringLiteral("<html>ZENTORVIKCM/WN,0/A/CMZENTORVIK and ZENTORVIKCM/LB,1/B/CMZENTORVIK\r\n"
                       "ZENTORVIKCM/LB,2/broken\r\nacross/CMZENTORVIK\n"
                       "ZENTORVIKCM/LN,1/http://host.example/a/b?c=1/CMZENTORVIK</html>");
    EXPECT_EQ(
        findSnippets(page),
        (QStringList{QStringLiteral("ZENTORVIKCM/WN,0/A/CMZENTORVIK"),
                     QStringLiteral("ZENTORVIKCM/LB,1/B/CMZENTORVIK"),
                     QStringLiteral("ZENTORVIKCM/LN,1/http://host.example/a/b?c=1/CMZENTORVIK")}));
    // A lone CR ends a line as well.
    EXPECT_TRUE(findSnippets(QStringLiteral("ZENTORVIKCM/LB,1/a\rb/CMZENTORVIK")).isEmpty());
    // Markers compare with letter case.
    EXPECT_TRUE(findSnippets(QStringLiteral("zentorvikcm/LB,1/a/CMZENTORVIK")).isEmpty());
    EXPECT_TRUE(findSnippets(QStringLiteral("<p>no news today</p>")).isEmpty());
}

TEST(NewsSnippets, HeaderMaySpanLinesButBodyEndsAtTheFirstClosingMarker) {
    const QStringList found =
        findSnippets(QStringLiteral("ZENTORVIKCM/LB,3,\r\nul,bd/one/CMZENTORVIK two/CMZENTORVIK"));
    ASSERT_EQ(found.size(), 1);
    const auto snippet = parseSnippet(found[0]);
    ASSERT_TRUE(snippet);
    EXPECT_EQ(snippet->number, 3);
    EXPECT_EQ(snippet->body, QStringLiteral("one"));
    // The item after the line break starts with it, so its code is not "ul".
    ASSERT_EQ(snippet->properties.size(), 2u);
    EXPECT_EQ(snippet->properties[0].code, QStringLiteral("\r\n"));
    EXPECT_EQ(snippet->properties[1].code, QStringLiteral("bd"));
    // A line break before the number makes it no integer.
    EXPECT_FALSE(parseSnippet(QStringLiteral("ZENTORVIKCM/LB,\r\n3/x/CMZENTORVIK")));
}

TEST(NewsSnippets, SplitsHeaderIntoKeyNumberAndProperties) {
    const auto snippet = parseSnippet(QStringLiteral(
        "ZENTORVIKCM/LB,3,tp40,lf20,sz14,cl255,bd,ul,fnＭＳ ゴシック/x/CMZENTORVIK"));
    ASSERT_TRUE(snippet);
    EXPECT_EQ(snippet->kind, NewsSnippet::Kind::Label);
    EXPECT_EQ(snippet->number, 3);
    ASSERT_EQ(snippet->properties.size(), 7u);
    EXPECT_EQ(snippet->properties[0].code, QStringLiteral("tp"));
    EXPECT_EQ(snippet->properties[0].number, 40);
    EXPECT_EQ(snippet->properties[3].number, 255);
    EXPECT_EQ(snippet->properties[4].code, QStringLiteral("bd"));
    EXPECT_EQ(snippet->properties[6].value, QStringLiteral("ＭＳ ゴシック"));

    // Blanks belong to the items: " LB" is another key, " tp4" another code.
    const auto spaced = parseSnippet(QStringLiteral("ZENTORVIKCM/ LB,1, tp4/x/CMZENTORVIK"));
    ASSERT_TRUE(spaced);
    EXPECT_EQ(spaced->kind, NewsSnippet::Kind::Other);
}

TEST(NewsSnippets, MalformedSnippetsAreRefused) {
    const char* malformed[] = {
        "ZENTORVIKCM/LB/x/CMZENTORVIK",             // one header item
        "ZENTORVIKCM//x/CMZENTORVIK",               // empty header
        "ZENTORVIKCM/LB,three/x/CMZENTORVIK",       // number not an integer
        "ZENTORVIKCM/LB, 3/x/CMZENTORVIK",          // blank before the number
        "ZENTORVIKCM/LB,3,tpforty/x/CMZENTORVIK",   // tp not an integer
        "ZENTORVIKCM/LB,3,sz/x/CMZENTORVIK",        // sz without value
        "ZENTORVIKCM/WN,0,ht3O0/x/CMZENTORVIK",     // ht not an integer
        "ZENTORVIKCM/LB,99999999999/x/CMZENTORVIK", // out of range
        "not a snippet",
    };
    for (const char* text : malformed)
        EXPECT_FALSE(parseSnippet(QString::fromUtf8(text))) << text;

    // Codes that do not belong to the key are not checked: they are ignored.
    EXPECT_TRUE(parseSnippet(QStringLiteral("ZENTORVIKCM/WN,0,tpxx/x/CMZENTORVIK")));
    EXPECT_TRUE(parseSnippet(QStringLiteral("ZENTORVIKCM/LB,1,htxx,q/x/CMZENTORVIK")));
}

TEST(NewsSnippets, IntegersAsPagesWriteThem) {
    const struct {
        const char* text;
        std::optional<int> value;
    } cases[] = {
        {"0", 0},
        {"-12", -12},
        {"+7", 7},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"2147483648", std::nullopt},
        {"$FF", 255},
        {"0x0000FF", 255},
        {"$FF000008", -16777208},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"$", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"1.5", std::nullopt},
        {"$1FFFFFFFF", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseNewsInt(QString::fromLatin1(c.text)), c.value) << c.text;
}

TEST(NewsSnippets, BodyLosesTagsAndKeepsEscapedBrackets) {
    const struct {
        const char* body;
        const char* shown;
    } cases[] = {
        {"a <b>bold</b> word", "a bold word"},
        {"&lt;b&gt; is bold", "<b> is bold"},
        {"&LT;i&Gt;", "<i>"},
        {"&amp;lt; stays", "&amp;lt; stays"}, // no other entity is decoded
        {"1 < 2 and 3 > 2", "1  2"},          // a tag is anything in angle brackets
        {"open < only", "open < only"},
        {"&lt;script&gt;<script>x</script>", "<script>x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cleanSnippetBody(QString::fromUtf8(c.body)), QString::fromUtf8(c.shown))
            << c.body;
}

TEST(NewsSnippets, PageDecodesFromCodePage932) {
    // "お知らせ" and the NEC circled one (a code page 932 extension).
    const QByteArray bytes("ZENTORVIKCM/WN,0/\x82\xa8\x92\x6d\x82\xe7\x82\xb9\x87\x40/CMZENTORVIK");
    EXPECT_EQ(decodeNewsPage(bytes), QStringLiteral("ZENTORVIKCM/WN,0/お知らせ①/CMZENTORVIK"));
    // A byte that does not convert does not stop the rest.
    const QString broken = decodeNewsPage(QByteArray("a\xff"
                                                     "b"));
    EXPECT_TRUE(broken.startsWith(u'a'));
    EXPECT_TRUE(broken.endsWith(u'b'));
}

// Snippet markup of the news page: find, split and clean.
#include "news/NewsSnippets.h"

#include <QStringDecoder>

#ifdef _WIN32
#include <windows.h>
#endif

namespace svk {

namespace {

const QString kOpenMarker = QStringLiteral("ZENTORVIKCM/");
const QString kCloseMarker = QStringLiteral("/CMZENTORVIK");

bool isHexDigit(QChar c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// Callers check isHexDigit first; any other character would fall to the upper-case branch.
int hexValue(QChar c) {
    if (c >= u'0' && c <= u'9') return c.unicode() - u'0';
    if (c >= u'a' && c <= u'f') return c.unicode() - u'a' + 10;
    return c.unicode() - u'A' + 10;
}

// Codes of a key whose value must be an integer; a snippet whose value for one
// of them is not an integer is malformed.
bool takesInteger(NewsSnippet::Kind kind, const QString& code) {
    // Only these codes are parsed as integers. Every other code, and every code of a Link or Other
    // snippet, keeps its number at 0.
    switch (kind) {
    case NewsSnippet::Kind::Window:
        return code == u"ht" || code == u"wd";
    case NewsSnippet::Kind::Label:
        return code == u"tp" || code == u"lf" || code == u"sz" || code == u"cl";
    default:
        return false;
    }
}

} // namespace

// The header class [^/]* also matches line breaks, while the lazy body stops at the first closing
// marker on its line. "ZENTORVIKCM/LB,1/Hi/CMZENTORVIK" gives header "LB,1" and body "Hi".
const QRegularExpression& snippetExpression() {
    // (*ANYCRLF): the dot stops at a CR as well as at an LF, whatever line
    // ends the page uses.
    static const QRegularExpression expression(
        QStringLiteral("(*ANYCRLF)(ZENTORVIKCM/)([^/]*)/(.*?)(/CMZENTORVIK)"));
    return expression;
}

// globalMatch resumes after each match, so snippets never overlap. A snippet whose body holds a
// line break does not match.
QStringList findSnippets(const QString& text) {
    QStringList found;
    auto it = snippetExpression().globalMatch(text);
    while (it.hasNext())
        found.append(it.next().captured(0));
    return found;
}

// Tags are removed before the entities are decoded, so "&lt;b&gt;" ends as the literal text "<b>"
// instead of being stripped.
QString cleanSnippetBody(const QString& body) {
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    QString text = body;
    text.remove(tag);
    text.replace(QStringLiteral("&lt;"), QStringLiteral("<"), Qt::CaseInsensitive);
    text.replace(QStringLiteral("&gt;"), QStringLiteral(">"), Qt::CaseInsensitive);
    return text;
}

// Traces: "-$10" gives -16 and "$FFFFFFFF" gives -1. "", "-", "$", "0x" alone and " 5" give
// nothing. A lone "0" is read as decimal because the "0x" test needs two characters.
std::optional<int> parseNewsInt(const QString& text) {
    qsizetype i = 0;
    const qsizetype n = text.size();
    bool negative = false;
    if (i < n && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
    bool hex = false;
    if (i < n && text[i] == u'$') {
        hex = true;
        ++i;
    } else if (i + 1 < n && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        hex = true;
        i += 2;
    }
    if (i >= n) return std::nullopt;
    if (hex) {
        // Up to 8 hex digits, taken as an unsigned 32-bit pattern.
        quint64 value = 0;
        for (; i < n; ++i) {
            if (!isHexDigit(text[i])) return std::nullopt;
            value = value * 16 + hexValue(text[i]);
            // Checking after each digit keeps value within 32 bits, so a run of digits is refused
            // as soon as it overflows.
            if (value > 0xFFFFFFFFull) return std::nullopt;
        }
        const auto bits = static_cast<quint32>(value);
        const auto signedValue = static_cast<qint32>(bits);
        if (negative) {
            // -INT32_MIN does not fit in an int, so "-$80000000" is refused.
            if (signedValue == INT32_MIN) return std::nullopt;
            return -signedValue;
        }
        return signedValue;
    }
    qint64 value = 0;
    for (; i < n; ++i) {
        if (text[i] < u'0' || text[i] > u'9') return std::nullopt;
        value = value * 10 + (text[i].unicode() - u'0');
        // One over INT32_MAX is let through so that "-2147483648" can be read; "2147483648" then
        // fails the range test below.
        if (value > qint64(INT32_MAX) + 1) return std::nullopt;
    }
    if (negative) value = -value;
    if (value > INT32_MAX || value < INT32_MIN) return std::nullopt;
    return static_cast<int>(value);
}

std::optional<NewsSnippet> parseSnippet(const QString& whole) {
    const auto match = snippetExpression().match(whole);
    // The match must cover the whole string, so any text before or after the markers makes the
    // snippet malformed.
    if (!match.hasMatch() || match.capturedStart(0) != 0 || match.capturedLength(0) != whole.size())
        return std::nullopt;

    // Split at commas only: blanks belong to the items.
    const QStringList items = match.captured(2).split(u',');
    // "LB,3,tp40,lf16" gives key "LB", number 3 and the properties tp=40 and lf=16.
    if (items.size() < 2) return std::nullopt;
    const auto number = parseNewsInt(items[1]);
    if (!number) return std::nullopt;

    NewsSnippet snippet;
    snippet.key = items[0];
    snippet.number = *number;
    // Any other key leaves kind Other. Such a snippet still parses, but none of its codes takes an
    // integer.
    if (snippet.key == u"WN")
        snippet.kind = NewsSnippet::Kind::Window;
    else if (snippet.key == u"LB")
        snippet.kind = NewsSnippet::Kind::Label;
    else if (snippet.key == u"LN")
        snippet.kind = NewsSnippet::Kind::Link;

    for (qsizetype i = 2; i < items.size(); ++i) {
        NewsProperty property;
        // An item shorter than two characters becomes the code with an empty value. If that code
        // takes an integer, the empty value fails and the whole snippet is refused.
        property.code = items[i].left(2);
        property.value = items[i].mid(2);
        if (takesInteger(snippet.kind, property.code)) {
            const auto value = parseNewsInt(property.value);
            if (!value) return std::nullopt;
            property.number = *value;
        }
        snippet.properties.push_back(std::move(property));
    }
    snippet.body = cleanSnippetBody(match.captured(3));
    return snippet;
}

QString decodeNewsPage(const QByteArray& bytes) {
    // Code page 932 is Shift_JIS with the Windows extensions the pages use.
    for (const char* name : {"windows-31j", "Shift_JIS"}) {
        QStringDecoder decoder(name, QStringDecoder::Flag::Stateless);
        if (decoder.isValid()) return decoder.decode(bytes);
    }
#ifdef _WIN32
    // The first MultiByteToWideChar call only measures the UTF-16 length and the second fills the
    // string. An empty body is returned before the measuring call.
    if (bytes.isEmpty()) return {};
    const int length =
        MultiByteToWideChar(932, 0, bytes.constData(), int(bytes.size()), nullptr, 0);
    QString text(length, Qt::Uninitialized);
    MultiByteToWideChar(932, 0, bytes.constData(), int(bytes.size()),
                        reinterpret_cast<wchar_t*>(text.data()), length);
    return text;
#else
    // Without a Shift_JIS decoder or the Windows API, each byte becomes one Latin-1 character.
    return QString::fromLatin1(bytes);
#endif
}

} // namespace svk

// The news page's snippet markup: finding the marked snippets in a page,
// splitting a snippet into key, number, properties and body, and cleaning the
// body. Needs only QtCore, so the fuzzer can build it without widgets.
#pragma once

#include <QByteArray>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace svk {

// The snippet expression: opening marker, header (no slash, line breaks
// allowed), body (shortest run on one line), closing marker.
const QRegularExpression& snippetExpression();

// Every non-overlapping snippet in `text`, left to right, each as the whole
// match (markers included).
QStringList findSnippets(const QString& text);

// Removes every HTML tag, then turns "&lt;" and "&gt;" (any letter case) into
// angle brackets. No other entity is decoded.
QString cleanSnippetBody(const QString& body);

// Strict integer as the page writes it: optional sign and decimal digits, or
// "$"/"0x" followed by hex digits (wrapping into the signed 32-bit range, so
// "$FF000008" is a negative system colour). No blanks.
std::optional<int> parseNewsInt(const QString& text);

// One property item of a snippet header: a two-letter code and its value.
struct NewsProperty {
    QString code;   // the first two characters of the item
    QString value;  // the rest of the item
    int number = 0; // the value as an integer, for the codes that take one
};

// A snippet split into its parts.
struct NewsSnippet {
    enum class Kind { Window, Label, Link, Other };
    Kind kind = Kind::Other;
    QString key;                          // header item 1: "WN", "LB", "LN"...
    int number = 0;                       // header item 2
    std::vector<NewsProperty> properties; // header items 3 on, in order
    QString body;                         // the cleaned body
};

// Splits one whole snippet (as returned by findSnippets). Returns nothing for
// a malformed snippet: not a snippet at all, a header with fewer than two
// items, a number that is not an integer, or a value that is not an integer
// for a code of this key that takes one ("ht", "wd" for "WN"; "tp", "lf",
// "sz", "cl" for "LB"). Such a snippet is skipped as a whole.
std::optional<NewsSnippet> parseSnippet(const QString& whole);

// The page body as text: code page 932 (a superset of Shift_JIS); bytes that
// do not convert become replacement characters.
QString decodeNewsPage(const QByteArray& bytes);

} // namespace svk

// Marks: a missed word in ［ ］, a wrong one followed by what was typed in
// （ ） struck through, an extra word struck through after a ＋; red and
// grey only repeat what the signs say, for learners who do not see colour.
#include "mainwindow/DictationText.h"

#include <QStringList>

namespace {

// Reads the UTF-8 text and HTML-escapes it, so a typed `<b>` shows as those characters rather than
// adding markup.
QString esc(const std::string& utf8) {
    return QString::fromStdString(utf8).toHtmlEscaped();
}

// Heard and Plain words are left unmarked. A Wrong word shows the expected word bold and
// underlined, followed by what was typed, struck through. The return after the switch covers a
// mark value outside the listed cases.
QString markedWord(const svk::MarkedWord& w) {
    switch (w.mark) {
    case svk::WordMark::Heard:
    case svk::WordMark::Plain:
        return esc(w.text);
    case svk::WordMark::Missed:
        return QStringLiteral("<span style=\"color:#c00000\"><b>［%1］</b></span>")
            .arg(esc(w.text));
    case svk::WordMark::Wrong:
        return QStringLiteral("<span style=\"color:#c00000\"><b><u>%1</u></b></span>"
                              "<span style=\"color:#7a5a00\">（<s>%2</s>）</span>")
            .arg(esc(w.text), esc(w.typed));
    case svk::WordMark::Extra:
        return QStringLiteral("<span style=\"color:#707070\">＋<s>%1</s></span>").arg(esc(w.text));
    }
    return esc(w.text);
}

} // namespace

QString dictationResultHtml(const svk::DictationResult& r, int replays) {
    QStringList counts;
    if (r.ok()) {
        counts << QStringLiteral("<b>全部聞き取れました</b>");
    } else {
        counts
            << (r.wrong > 0
                    ? QStringLiteral("聞き逃した語 %1（うち違う語 %2）").arg(r.missed).arg(r.wrong)
                    : QStringLiteral("聞き逃した語 %1").arg(r.missed));
        if (r.extra > 0) counts << QStringLiteral("余分な語 %1").arg(r.extra);
    }
    counts << QStringLiteral("再生 %1回").arg(replays);
    QStringList words;
    for (const svk::MarkedWord& w : r.words)
        words << markedWord(w);
    // Words are joined by plain spaces; the counts are joined by a full-width space.
    QString html = QStringLiteral("<div>%1</div><div>%2</div>")
                       .arg(words.join(QLatin1Char(' ')), counts.join(QStringLiteral("　")));
    // The legend of the signs appears only when something is marked.
    if (!r.ok())
        html += QStringLiteral("<div style=\"color:#505050; font-size:small\">［ ］聞き逃した語　"
                               "（ ）違う語と入力した語　＋ 余分な語</div>");
    // The cut note gives the byte limit in both Japanese and English.
    if (r.typedCut)
        html += QStringLiteral("<div style=\"font-size:small\">入力が長すぎるため、最初の %1 "
                               "バイトだけを比べました。<br>Only the first %1 bytes typed were "
                               "compared.</div>")
                    .arg(qulonglong(svk::kDictationTypedLimit));
    return html;
}

QString dictationTypingHint() {
    return QStringLiteral("聞こえた英語を入力して Enter（Ctrl+R でもう一度聞く）");
}

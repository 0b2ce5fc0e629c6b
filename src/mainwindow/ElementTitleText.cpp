// The Japanese names of the element kinds in the comparison window's title.
#include "mainwindow/ElementTitleText.h"

namespace svk {

// Builds the title from the kind's name and the element's number counted from 1, so Word with no
// 11 gives "語 12"; None returns a fixed text with no number.
QString elementTitleText(takes::ElementKind kind, int32_t no) {
    using takes::ElementKind;
    QString name;
    switch (kind) {
    case ElementKind::None:
        return QStringLiteral("お手本と録音");
    case ElementKind::Sentence:
        name = QStringLiteral("文");
        break;
    case ElementKind::Clause:
        name = QStringLiteral("節");
        break;
    case ElementKind::Phrase:
        name = QStringLiteral("句");
        break;
    case ElementKind::Collocation:
        name = QStringLiteral("連語");
        break;
    case ElementKind::Word:
        name = QStringLiteral("語");
        break;
    case ElementKind::Other:
        name = QStringLiteral("要素");
        break;
    }
    // The number is widened to 64 bits before one is added, so a no of INT32_MAX gives 2147483648
    // instead of overflowing; a kind no case matches leaves name empty, giving a space and the
    // number.
    return name + QLatin1Char(' ') + QString::number(int64_t(no) + 1);
}

} // namespace svk

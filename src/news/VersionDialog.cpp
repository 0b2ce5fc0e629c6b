// The version dialog and the build's version strings.
#include "news/VersionDialog.h"

#include "svk_build_info.h"

#include <QLabel>
#include <QPushButton>

// Looks up the key's name in a table laid out in VersionKey order, so the table and the enum must
// be changed together; an index below 0 or at vkCount or above gives an empty QString.
QString versionKeyName(int index) {
    static const char* const names[vkCount] = {
        "Comments",     "CompanyName",    "FileDescription", "FileVersion",
        "InternalName", "LegalCopyright", "LegalTrademarks", "OriginalFilename",
        "PrivateBuild", "ProductName",    "ProductVersion",  "SpecialBuild"};
    return index >= 0 && index < vkCount ? QString::fromLatin1(names[index]) : QString();
}

// FileVersion and ProductVersion share one string, joined from the build's macros at compile time.
// Comments, LegalTrademarks, PrivateBuild and SpecialBuild have no case and fall to the default,
// so they come back empty.
QString getVersionString(int index) {
    const QString version = QStringLiteral(SVK_PRODUCT_VERSION " (rev " SVK_SOURCE_REVISION ")");
    switch (index) {
    case vkCompanyName:
        return QStringLiteral(SVK_COMPANY_NAME);
    case vkFileDescription:
        return QStringLiteral(SVK_FILE_DESCRIPTION);
    case vkFileVersion:
    case vkProductVersion:
        return version;
    case vkInternalName:
        return QStringLiteral(SVK_EXECUTABLE_NAME);
    case vkLegalCopyright:
        return QStringLiteral(SVK_COPYRIGHT);
#ifdef _WIN32
    // On Windows the original file name carries the ".exe" suffix; elsewhere it is the bare
    // executable name.
    case vkOriginalFilename:
        return QStringLiteral(SVK_EXECUTABLE_NAME ".exe");
#else
    case vkOriginalFilename:
        return QStringLiteral(SVK_EXECUTABLE_NAME);
#endif
    case vkProductName:
        return QStringLiteral(SVK_PRODUCT_NAME);
    default:
        return {};
    }
}

// The first row of small labels: the other version strings.
static const struct {
    // `label` is a label number 1..22 as label() takes it; `key` is a VersionKey.
    int label;
    int key;
} smallRows[] = {{3, vkLegalTrademarks},  {6, vkFileDescription}, {7, vkInternalName},
                 {8, vkOriginalFilename}, {10, vkPrivateBuild},   {11, vkComments}};

// All 22 labels are made first because every later step reaches them through label(n), which reads
// Labels[n - 1]. Plain-text format keeps a version string from being read as rich text.
TVersionDialog_f::TVersionDialog_f(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("TVersionDialog_f"));
    setWindowTitle(QStringLiteral("Version Information"));
    setModal(true);
    setFixedSize(363, 153);

    for (int i = 0; i < 22; ++i) {
        auto* label = new QLabel(this);
        label->setObjectName(QStringLiteral("Label%1").arg(i + 1));
        label->setTextFormat(Qt::PlainText);
        Labels[i] = label;
    }

    // Five rows: fixed caption on the left, version string on the right.
    struct Row {
        int captionLabel;
        const char16_t* caption;
        int valueLabel;
        int key;
    };
    static const Row rows[] = {
        {12, u"製品名：　　　　　　", 1, vkProductName},
        {13, u"製品バージョン：　　", 2, vkProductVersion},
        {15, u"著作権：　　　　　　", 4, vkLegalCopyright},
        {16, u"会社名：　　　　　　", 5, vkCompanyName},
        {20, u"ファイルバージョン：", 9, vkFileVersion},
    };
    // Rows start at y 10 and step 18, so they sit at 10, 28, 46, 64 and 82, with captions at x 12
    // and values at x 132.
    int y = 10;
    for (const Row& row : rows) {
        label(row.captionLabel)->setText(QString::fromUtf16(row.caption));
        label(row.captionLabel)->setGeometry(12, y, 120, 16);
        label(row.valueLabel)->setText(getVersionString(row.key));
        label(row.valueLabel)->setGeometry(132, y, 222, 16);
        y += 18;
    }

    // Two rows of small labels below: the other strings, then empty ones.
    QFont small = font();
    small.setPixelSize(10);
    // These labels get no text; they sit in one row at y 118, 44 px apart: x 12, 56, 100, 144,
    // 188, 232.
    const int emptyLabels[] = {14, 17, 18, 19, 21, 22};
    // Only text and font are set here; the position is left to setVisible, which needs the final
    // font to size each label.
    for (const auto& row : smallRows) {
        QLabel* value = label(row.label);
        value->setText(getVersionString(row.key));
        value->setFont(small);
    }
    for (int i = 0; i < 6; ++i) {
        QLabel* empty = label(emptyLabels[i]);
        empty->setFont(small);
        empty->setGeometry(12 + i * 44, 118, 42, 12);
    }

    btClose = new QPushButton(QStringLiteral("Close"), this);
    btClose->setObjectName(QStringLiteral("btClose"));
    // As the default button, Close is pressed by Enter.
    btClose->setDefault(true);
    btClose->setGeometry(276, 122, 75, 25);
    connect(btClose, &QPushButton::clicked, this, &TVersionDialog_f::btCloseClick);
}

// Runs the layout once, on the first show. An empty label is still moved and sized but does not
// advance x, so the next label takes its place. For example, an empty LegalTrademarks leaves
// FileDescription starting at x 12.
void TVersionDialog_f::setVisible(bool visible) {
    if (visible && !m_fitted) {
        m_fitted = true;
        // The first small row runs across the dialog above the button; each
        // label sizes itself to its text.
        int x = 12;
        for (const auto& row : smallRows) {
            QLabel* value = label(row.label);
            value->move(x, 104);
            value->adjustSize();
            if (!value->text().isEmpty()) x += value->width() + 8;
        }
    }
    QDialog::setVisible(visible);
}

void TVersionDialog_f::btCloseClick() {
    // accept() ends the modal loop with the Accepted result.
    accept();
}

// The version dialog TVersionDialog_f and the program's version strings
// (product, version with source revision, company, copyright, description),
// which come from the build itself.
#pragma once

#include <QDialog>
#include <QString>

#include <array>

class QLabel;
class QPushButton;

// Keys of the version strings, by index.
enum VersionKey {
    vkComments = 0,
    vkCompanyName,
    vkFileDescription,
    vkFileVersion,
    vkInternalName,
    vkLegalCopyright,
    vkLegalTrademarks,
    vkOriginalFilename,
    vkPrivateBuild,
    vkProductName,
    vkProductVersion,
    vkSpecialBuild,
    vkCount
};

// The key name of `index` ("Comments" ... "SpecialBuild"), empty out of range.
QString versionKeyName(int index);
// The version string of key `index` for this program, or empty when it has
// none or the index is out of range. The versions read "0.1.0 (rev abc1234)",
// "unknown" standing for the revision of a build made outside a git checkout.
QString getVersionString(int index);

class TVersionDialog_f : public QDialog {
    Q_OBJECT
public:
    explicit TVersionDialog_f(QWidget* parent = nullptr);

    // Label1 .. Label22; Labels[0] is Label1.
    std::array<QLabel*, 22> Labels{};
    QLabel* label(int n) const { return n >= 1 && n <= 22 ? Labels[n - 1] : nullptr; }
    QPushButton* btClose = nullptr; // "Close"

public slots:
    void btCloseClick();

protected:
    // The small labels size themselves to their texts just before the dialog
    // is first shown, not while the program starts.
    void setVisible(bool visible) override;

private:
    bool m_fitted = false;
};

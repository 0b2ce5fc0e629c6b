// Handing links to the desktop's browser, and the message when none starts
// (see WebAddress.h). Kept apart from the address checks, which the network
// module also builds and which need no widgets.
#include "news/WebAddress.h"

#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace svk {

UrlOpener desktopUrlOpener(std::function<bool(const QUrl&)> open) {
    if (!open) open = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    return [open](const QUrl& url) {
        if (!open(url)) showAddressWithoutBrowser(url);
    };
}

void showAddressWithoutBrowser(const QUrl& url) {
    auto* box = new QDialog(nullptr);
    box->setObjectName(QStringLiteral("noBrowserDialog"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(QStringLiteral("Saruvok"));
    auto* layout = new QVBoxLayout(box);
    auto* sentence = new QLabel(QStringLiteral("ウェブブラウザを起動できませんでした。\n"
                                               "次のアドレスをコピーして、ブラウザで開いてください。"),
                                box);
    sentence->setTextFormat(Qt::PlainText);
    layout->addWidget(sentence);
    auto* address = new QLabel(url.toString(), box);
    address->setObjectName(QStringLiteral("noBrowserAddress"));
    address->setTextFormat(Qt::PlainText);
    address->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    address->setWordWrap(true);
    layout->addWidget(address);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, box);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, box, &QDialog::accept);
    layout->addWidget(buttons);
    box->open();
}

} // namespace svk

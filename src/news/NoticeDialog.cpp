// The notice dialog: which notice a usage count brings, and its countdown.
#include "news/NoticeDialog.h"

#include "news/ClickLabel.h"
#include "news/Countdown.h"

#include <QApplication>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QTimer>

#include <algorithm>

namespace {
constexpr int kDesignWidth = 382;
}

namespace svk {

// At start, count 0 brings the welcome notice and counts 10, 25, 40 … bring the regular-user
// notice. Otherwise counts 4, 19, 34 … bring the download notice. A negative count brings nothing,
// since its remainder is never 10 or 4.
std::optional<Notice> noticeFor(int count, bool atStart) {
    if (atStart) {
        if (count == 0) return Notice::Welcome;
        if (count % 15 == 10) return Notice::RegularUser;
        return std::nullopt;
    }
    if (count % 15 == 4) return Notice::Download;
    return std::nullopt;
}

// The Download case breaks out of the switch and takes the texts after it.
NoticeTexts noticeTexts(Notice notice) {
    const QString drillMessage =
        QStringLiteral("\r\n　『Saruvok』は　ステレオ音声　を用いたレッスンです。\r\n"
                       "　 ヘッドフォン　を使うとさらに効果的です。");
    switch (notice) {
    case Notice::Welcome:
        return {QStringLiteral("※　ご利用ありがとうございます ※"),
                QStringLiteral("まずは、一日一回・一週間お試しください"), drillMessage};
    case Notice::RegularUser:
        return {QStringLiteral("※　いつも、ご利用ありがとうございます ※"),
                QStringLiteral("試験前・海外旅行前にもご利用ください"), drillMessage};
    case Notice::Download:
        break;
    }
    return {QStringLiteral("※　お知らせ ※"), QStringLiteral("Saruvokホームページ"),
            QStringLiteral("(ここ↑をクリックしてください)\r\n\r\n"
                           "　追加レッスンをダウンロードできます。\r\n"
                           "　(Help→Saruvokホームページ からもアクセスできます)")};
}

} // namespace svk

// The dialog starts at its design size of 382 × 159; prepareNotice may widen it for a long text.
Tf_wait::Tf_wait(const QString& homeHost, QWidget* parent)
    : QDialog(parent), m_homeHost(homeHost), m_opener(svk::desktopUrlOpener()) {
    setObjectName(QStringLiteral("Tf_wait"));
    setWindowTitle(QStringLiteral("※　お知らせ　※"));
    setModal(true);
    setFixedSize(kDesignWidth, 159);

    Label3 = new svk::ClickLabel(this);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label3->setTextFormat(Qt::PlainText);
    QFont headlineFont = Label3->font();
    headlineFont.setPixelSize(18); // a cell about 21 pixels high
    Label3->setFont(headlineFont);
    Label3->move(12, 8);
    // Every click is connected, but Label3Click acts only for the download notice.
    connect(Label3, &svk::ClickLabel::clicked, this, &Tf_wait::Label3Click);

    Label2 = new QLabel(QStringLiteral("※　Saruvokは、ステレオ"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setTextFormat(Qt::PlainText);
    QFont messageFont = Label2->font();
    messageFont.setPixelSize(13);
    Label2->setFont(messageFont);
    Label2->move(12, 36);

    btWtClose = new QPushButton(QStringLiteral("OK"), this);
    btWtClose->setObjectName(QStringLiteral("btWtClose"));
    btWtClose->setDefault(true);
    btWtClose->setGeometry(295, 124, 75, 25);
    connect(btWtClose, &QPushButton::clicked, this, &Tf_wait::btWtCloseClick);

    Label1 = new QLabel(svk::countdownCaption(30), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setTextFormat(Qt::PlainText);
    Label1->setFont(messageFont);
    Label1->move(12, 130);

    Timer1 = new QTimer(this);
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, &Tf_wait::Timer1Timer);
}

void Tf_wait::setVisible(bool visible) {
    // The two labels are measured once, on the first showing, not while the program starts.
    if (visible && !m_fitted) {
        m_fitted = true;
        Label2->adjustSize();
        Label1->adjustSize();
    }
    QDialog::setVisible(visible);
}

void Tf_wait::setTickInterval(int milliseconds) {
    Timer1->setInterval(milliseconds);
}

// Texts, font, colour and cursor all follow the notice: bold for the welcome, and underlined in
// the highlight colour with a pointing hand for the download.
void Tf_wait::prepareNotice(svk::Notice notice, int ct) {
    const svk::NoticeTexts texts = svk::noticeTexts(notice);
    m_notice = notice;
    setWindowTitle(texts.caption);
    Label3->setText(texts.headline);
    Label2->setText(svk::withLineFeeds(texts.message));

    QFont font = Label3->font();
    font.setBold(notice == svk::Notice::Welcome);
    font.setUnderline(notice == svk::Notice::Download);
    Label3->setFont(font);
    QPalette palette = Label3->palette();
    const QPalette system = QApplication::palette();
    switch (notice) {
    case svk::Notice::Welcome:
        palette.setColor(QPalette::WindowText, QColor(255, 68, 0));
        break;
    case svk::Notice::RegularUser:
        palette.setColor(QPalette::WindowText, system.color(QPalette::WindowText));
        break;
    case svk::Notice::Download:
        palette.setColor(QPalette::WindowText, system.color(QPalette::Highlight));
        break;
    }
    Label3->setPalette(palette);
    Label3->setCursor(notice == svk::Notice::Download ? Qt::PointingHandCursor : Qt::ArrowCursor);
    Label3->adjustSize();
    Label2->adjustSize();
    // The dialog keeps its designed size unless a text needs more room.
    const int needed = std::max(Label3->geometry().right(), Label2->geometry().right()) + 12;
    // A headline ending at x = 400 needs 412, so the dialog grows to 412 and OK moves to 412 − 87
    // = 325. Below 382 the design width stays and OK stays at 295.
    setFixedSize(std::max(kDesignWidth, needed), height());
    btWtClose->move(width() - 87, btWtClose->y());

    // waitCt keeps the usage count, while the countdown itself always starts at 30 seconds.
    waitCt = ct;
    waitTm = 30;
    Label1->setText(svk::countdownCaption(waitTm));
    Label1->adjustSize();
    Timer1->start();
}

// Returns false without showing anything when the count brings no notice. Otherwise the call
// blocks until the dialog closes.
bool Tf_wait::showCount(int ct, bool opn) {
    const auto notice = svk::noticeFor(ct, opn);
    if (!notice) return false;
    prepareNotice(*notice, ct);
    exec();
    return true;
}

// Only the download notice reacts, and an invalid home address or an empty opener does nothing.
void Tf_wait::Label3Click() {
    if (m_notice != svk::Notice::Download) return;
    const QUrl address = svk::homePageAddress(m_homeHost);
    if (address.isValid() && m_opener) m_opener(address);
}

void Tf_wait::btWtCloseClick() {
    Timer1->stop();
    accept();
}

// Each tick lowers the seconds left by one. At 0 the dialog closes, 30 ticks after prepareNotice
// started the timer.
void Tf_wait::Timer1Timer() {
    --waitTm;
    Label1->setText(svk::countdownCaption(waitTm));
    Label1->adjustSize();
    if (waitTm <= 0) {
        Timer1->stop();
        accept();
    }
}

// Escape and every other way of closing pass here, so the timer stops in every case.
void Tf_wait::done(int result) {
    Timer1->stop();
    QDialog::done(result);
}

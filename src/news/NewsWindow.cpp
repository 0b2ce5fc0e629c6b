// The news window: layout of the fetched snippets and the countdown.
#include "news/NewsWindow.h"

#include <QGuiApplication>
#include <QScreen>

#include "news/ClickLabel.h"
#include "news/Countdown.h"
#include "news/NetModuleLoader.h"
#include "news/NewsSnippets.h"

#include <QApplication>
#include <QLabel>
#include <QMutexLocker>
#include <QPalette>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cstdio>

using svk::NewsSnippet;

namespace {

// Bounds that keep a page's numbers from making a window or font no screen can
// hold; ordinary pages stay well inside them.
constexpr int kMinWindowSide = 120;
// These are upper bounds for a page's numbers: a window side, a label offset in either direction
// and a point size.
constexpr int kMaxWindowSide = 4096;
constexpr int kMaxLabelOffset = 4096;
constexpr int kMaxPointSize = 200;

// This is the client size the pages are laid out for; the constructor adds the frame to it.
constexpr int kDesignClientWidth = 744;
constexpr int kDesignClientHeight = 614;

// A Windows colour value: red in the low byte, then green, then blue; a value
// with the high byte 0xFF names a system colour by its index.
QColor windowsColour(int value, const QPalette& palette) {
    // 0x00FF8040 gives red 0x40, green 0x80 and blue 0xFF. A value whose high byte is 0xFF, such
    // as parseNewsInt("$FF000008"), picks a palette role by its low byte, and any low byte not
    // listed gives WindowText.
    const auto bits = static_cast<quint32>(value);
    if ((bits & 0xFF000000u) == 0xFF000000u) {
        switch (bits & 0xFFu) {
        case 5:
            return palette.color(QPalette::Window);
        case 13:
        case 29:
            return palette.color(QPalette::Highlight);
        case 14:
            return palette.color(QPalette::HighlightedText);
        case 15:
            return palette.color(QPalette::Button);
        case 17:
            return palette.color(QPalette::PlaceholderText);
        case 18:
            return palette.color(QPalette::ButtonText);
        default:
            return palette.color(QPalette::WindowText);
        }
    }
    return QColor(int(bits & 0xFF), int((bits >> 8) & 0xFF), int((bits >> 16) & 0xFF));
}

} // namespace

// No fetch is made here: m_fetch stays empty until the first ReadHttpCM loads the network module.
Tf_cm::Tf_cm(const QString& newsHost, QWidget* parent)
    : QDialog(parent), m_news(std::make_shared<svk::NewsText>()),
      m_loader(new svk::NetModuleLoader(this)), m_newsHost(newsHost),
      m_opener(svk::desktopUrlOpener()) {
    setObjectName(QStringLiteral("Tf_cm"));
    setWindowTitle(QStringLiteral("キャプション"));
    setModal(true);

    // The nine labels stack 19 pixels apart from (16, 8). Label i+1 reports its clicks as
    // labelClick(i), an index 0..8 into Labels and LbLn.
    for (int i = 0; i < 9; ++i) {
        auto* label = new svk::ClickLabel(this);
        label->setObjectName(QStringLiteral("Label%1").arg(i + 1));
        label->setTextFormat(Qt::PlainText); // page text is never rendered as markup
        label->move(16, 8 + 19 * i);
        label->adjustSize();
        connect(label, &svk::ClickLabel::clicked, this, [this, i] { labelClick(i); });
        Labels[i] = label;
    }

    btWtClose = new QPushButton(QStringLiteral("OK"), this);
    btWtClose->setObjectName(QStringLiteral("btWtClose"));
    btWtClose->setDefault(true);
    btWtClose->resize(75, 25);
    connect(btWtClose, &QPushButton::clicked, this, &Tf_cm::btWtCloseClick);

    lbWtClose = new QLabel(svk::countdownCaption(30), this);
    lbWtClose->setObjectName(QStringLiteral("lbWtClose"));
    lbWtClose->setTextFormat(Qt::PlainText);

    Timer1 = new QTimer(this);
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, &Tf_cm::Timer1Timer);

    // 744 + 8 by 614 + 32 gives an outer size of 752 × 646 and a fixed client area of 744 × 614.
    // The close label is not measured yet at this point.
    placeOuter(kDesignClientWidth + kFrameWidth, kDesignClientHeight + kFrameHeight);

    m_news->clear();
}

// The fetch's callback captures this, so the fetch is destroyed first, before the QDialog base and
// its children.
Tf_cm::~Tf_cm() {
    // The fetch's completion reaches this window; it ends before the window does.
    m_fetch.reset();
}

void Tf_cm::setNetModuleFolders(const QStringList& folders) {
    m_loader->setFolders(folders);
}

void Tf_cm::setTickInterval(int milliseconds) {
    Timer1->setInterval(milliseconds);
}

// An address that is not a web link ends at once with newsFetchFinished(false) and leaves
// m_fetching false. Otherwise m_fetching stays set from here until fetchEnded.
void Tf_cm::ReadHttpCM() {
    if (m_fetching) return;
    m_news->clear();
    const QUrl address = svk::newsAddress(m_newsHost);
    if (!svk::isWebLink(address)) {
        emit newsFetchFinished(false);
        return;
    }
    m_fetching = true;
    // After the first load the fetch object is reused, so only the first call goes through the
    // loader.
    if (m_fetch) {
        m_fetch->start(address);
        return;
    }
    m_loader->load(
        [this, address](svk::CreateNetNewsFetch factory) { startFetch(factory, address); });
}

// A null factory means the module could not be loaded, and a factory that returns null is taken as
// a module of another API version. Both cases end as a failed fetch.
void Tf_cm::startFetch(svk::CreateNetNewsFetch factory, const QUrl& address) {
    if (factory) {
        m_fetch.reset(
            factory(svk::kNetModuleApiVersion, m_news, [this](bool found) { fetchEnded(found); }));
        if (!m_fetch)
            std::fprintf(stderr, "saruvok: the network module %s is of another version\n",
                         svk::kNetModuleName);
    }
    if (!m_fetch) {
        fetchEnded(false);
        return;
    }
    m_fetch->start(address);
}

void Tf_cm::fetchEnded(bool found) {
    m_fetching = false;
    emit newsFetchFinished(found);
}

// n counts from 1, so label(1) is Labels[0].
QLabel* Tf_cm::label(int n) const {
    return n >= 1 && n <= 9 ? Labels[n - 1] : nullptr;
}

QString Tf_cm::link(int n) const {
    return n >= 1 && n <= 9 ? LbLn[n - 1] : QString();
}

// The page's sizes include a frame, so the frame is added back to the client size.
QSize Tf_cm::outerSize() const {
    return size() + QSize(kFrameWidth, kFrameHeight);
}

// On the first showing the window is placed again at its current outer size. setOuterSize measures
// the countdown label first, so the label is centred by its real width.
void Tf_cm::setVisible(bool visible) {
    if (visible && !m_closeFitted) {
        const QSize outer = outerSize();
        setOuterSize(outer.width(), outer.height());
    }
    QDialog::setVisible(visible);
}

void Tf_cm::fitCloseLabel() {
    if (m_closeFitted) return;
    m_closeFitted = true;
    lbWtClose->adjustSize();
}

// Measuring before placing lets the centring below use the fitted width of the countdown label.
void Tf_cm::setOuterSize(int width, int height) {
    fitCloseLabel();
    placeOuter(width, height);
}

// At the design size 752 × 646, the 75-pixel OK button lands at x = (752 − 5 − 75) / 2 = 336 and y
// = 646 − 81 = 565, with the countdown label 28 pixels below it.
void Tf_cm::placeOuter(int width, int height) {
    setFixedSize(width - kFrameWidth, height - kFrameHeight);
    // The close controls follow the bottom and the centre of the window.
    btWtClose->move((width - 5 - btWtClose->width()) / 2, height - 81);
    lbWtClose->move((width - 5 - lbWtClose->width()) / 2, height - 53);
}

bool Tf_cm::layoutNews() {
    // The lock is held for the whole layout because the fetch's worker thread appends to the same
    // text under it.
    QMutexLocker locker(&m_news->lock);
    if (m_news->text.isEmpty()) return false;
    // Captions are emptied before the snippets are applied, so a label that no snippet names shows
    // nothing. The LbLn entries are left as they were.
    for (auto* label : Labels) {
        label->clear();
        label->adjustSize();
    }
    for (const QString& whole : svk::findSnippets(m_news->text)) {
        // A malformed snippet is skipped; the others still show.
        if (const auto snippet = svk::parseSnippet(whole)) applySnippet(*snippet);
    }
    return true;
}

void Tf_cm::applySnippet(const NewsSnippet& snippet) {
    switch (snippet.kind) {
    case NewsSnippet::Kind::Window: {
        setWindowTitle(snippet.body);
        // Sizes start from the current window, so an "ht" alone keeps the width. Each property is
        // applied at once, in order.
        QSize outer = outerSize();
        // Never larger than the screen's free area, so OK stays reachable.
        QSize most(kMaxWindowSide, kMaxWindowSide);
        // The free area is raised to at least 120 on each side so the clamp's upper bound is never
        // below its lower one. "ht5000" on a free height of 1040 gives 1040, and "ht50" gives 120.
        if (const QScreen* sc = screen() ? screen() : QGuiApplication::primaryScreen())
            most = most.boundedTo(sc->availableGeometry().size().expandedTo(
                QSize(kMinWindowSide, kMinWindowSide)));
        for (const auto& property : snippet.properties) {
            const bool tall = property.code == u"ht";
            const int side = std::clamp(property.number, kMinWindowSide,
                                        tall ? most.height() : most.width());
            if (tall) {
                outer.setHeight(side);
                setOuterSize(outer.width(), outer.height());
            } else if (property.code == u"wd") {
                outer.setWidth(side);
                setOuterSize(outer.width(), outer.height());
            }
        }
        break;
    }
    case NewsSnippet::Kind::Label: {
        // Label and link numbers outside 1..9 are ignored.
        if (snippet.number < 1 || snippet.number > 9) break;
        QLabel* target = Labels[snippet.number - 1];
        target->setText(snippet.body);
        QFont font = target->font();
        for (const auto& property : snippet.properties) {
            const QString& code = property.code;
            // Codes that take no integer have number 0, so their offset is unused. "tp" and "lf"
            // set a position in client pixels, and "tp-9000" is clamped to -4096.
            const int offset = std::clamp(property.number, -kMaxLabelOffset, kMaxLabelOffset);
            if (code == u"tp") {
                target->move(target->x(), offset);
            } else if (code == u"lf") {
                target->move(offset, target->y());
            } else if (code == u"sz") {
                // A positive size is in points, capped at 200. A negative one is in pixels, taken
                // from the clamped offset and capped at 200 * 4 / 3 = 266, so "sz-20" gives 20
                // pixels. A size of zero leaves the font as it is.
                if (property.number > 0)
                    font.setPointSize(std::min(property.number, kMaxPointSize));
                else if (property.number < 0) // a negative size is a height in pixels
                    font.setPixelSize(std::min(-offset, kMaxPointSize * 4 / 3));
            } else if (code == u"cl") {
                QPalette palette = target->palette();
                // System colours come from the application palette, not from the label's own, so a
                // colour set by an earlier snippet does not feed back.
                palette.setColor(QPalette::WindowText,
                                 windowsColour(property.number, QApplication::palette()));
                target->setPalette(palette);
            } else if (code == u"fn") {
                if (!property.value.isEmpty()) font.setFamily(property.value);
            } else if (code == u"bd") {
                font.setBold(true);
            } else if (code == u"ul") {
                font.setUnderline(true);
            } else if (code == u"it") {
                font.setItalic(true);
            } else if (code == u"so") {
                font.setStrikeOut(true);
            }
        }
        // The font collects every property and is set once; adjustSize then fits the label to its
        // new text and font.
        target->setFont(font);
        target->adjustSize();
        break;
    }
    case NewsSnippet::Kind::Link: {
        if (snippet.number < 1 || snippet.number > 9) break;
        LbLn[snippet.number - 1] = snippet.body;
        // The pointing hand marks only a body that isWebLink accepts. The link is stored either
        // way, and labelClick passes any non-empty link to openWebLink.
        Labels[snippet.number - 1]->setCursor(svk::isWebLink(QUrl(snippet.body.trimmed()))
                                                  ? Qt::PointingHandCursor
                                                  : Qt::ArrowCursor);
        break;
    }
    case NewsSnippet::Kind::Other:
        break;
    }
}

bool Tf_cm::ShowHttpCM(int ct) {
    // Empty news returns before anything is shown or the timer is started.
    if (!layoutNews()) return false;
    WaitTm = ct;
    lbWtClose->setText(svk::countdownCaption(ct));
    lbWtClose->adjustSize();
    Timer1->start();
    // exec runs a modal loop until the OK button, the countdown or done closes the window.
    exec();
    return true;
}

void Tf_cm::labelClick(int index) {
    if (!LbLn[index].isEmpty()) svk::openWebLink(LbLn[index], m_opener);
}

void Tf_cm::btWtCloseClick() {
    Timer1->stop();
    accept();
}

// With ct = 3 the label shows 2, 1 and 0, and the window closes on the third tick. A ct of 0 or
// less closes it on the first tick.
void Tf_cm::Timer1Timer() {
    --WaitTm;
    lbWtClose->setText(svk::countdownCaption(WaitTm));
    lbWtClose->adjustSize();
    if (WaitTm <= 0) {
        Timer1->stop();
        accept();
    }
}

// Every way of closing passes here, Escape included, so the countdown never keeps ticking after
// the window is gone.
void Tf_cm::done(int result) {
    Timer1->stop();
    QDialog::done(result);
}

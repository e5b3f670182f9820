/*
 * Builds the about block from the given options in two stages: names, address and rights line
 * stand at once, while the version line appears only after a look-up on a worker thread has
 * answered. The constructor first replaces missing callbacks with defaults, then lays out the
 * labels, and only then starts the refreshes and the look-up, which need both. The worker touches
 * no widget; its answer is queued to the application's thread, where it races a time-out and the
 * first to arrive wins. Colours are baked into style sheets and pixmaps, so both are made again
 * when the palette changes.
 */
#include "vantrey_design/src/components/vantrey_about_footer.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>

namespace vantrey {

namespace {

constexpr int kAppIconSize = 36;
constexpr int kMailIconSize = 18;
// Room under the last line, as the bottom of a page keeps clear of window edges and floating bars.
constexpr int kBottomSpacing = 24;

// Gives #AARRGGBB, the alpha-first form that Qt style sheets read, so translucent colours survive:
// black at 0.64 becomes #a3000000.
QString css(const QColor& color) { return color.name(QColor::HexArgb); }

// Replaces the colour's alpha instead of multiplying it; a colour that was already translucent
// loses its earlier value.
QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}

// Both icons are drawn on a 24 x 24 grid, so they stay sharp at any size and take the theme's colour.
QPixmap drawIcon(int size, qreal dpr, const std::function<void(QPainter&)>& draw) {
    // The pixmap is sized in device pixels but painted in logical ones. Size 36 at ratio 2
    // allocates 72 x 72 pixels, and the scale of 36 / 24 = 1.5 then maps the grid onto the 36
    // logical units.
    QPixmap pixmap(QSize(size, size) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / 24.0, size / 24.0);
    draw(painter);
    return pixmap;
}

// The application tile: a rounded square in the primary colour with a three-by-three grid cut out of it.
QPixmap applicationIcon(const QColor& primary, const QColor& onPrimary, int size, qreal dpr) {
    return drawIcon(size, dpr, [&](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(primary);
        p.drawRoundedRect(QRectF(0, 0, 24, 24), 6, 6);
        // The cells are painted over the tile in the second colour, not made transparent. The last
        // one starts at 5.5 + 2 * 4.8 = 15.1 and ends at 18.5, which leaves the same 5.5 margin as
        // on the first side.
        p.setBrush(onPrimary);
        for (int row = 0; row < 3; ++row) {
            for (int column = 0; column < 3; ++column) {
                p.drawRoundedRect(QRectF(5.5 + column * 4.8, 5.5 + row * 4.8, 3.4, 3.4), 0.9, 0.9);
            }
        }
    });
}

QPixmap mailIcon(const QColor& color, int size, qreal dpr) {
    return drawIcon(size, dpr, [&](QPainter& p) {
        p.setPen(QPen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(3, 5.5, 18, 13), 2, 2);
        p.drawPolyline(QPolygonF({QPointF(3.8, 7), QPointF(12, 13), QPointF(20.2, 7)}));
    });
}

}  // namespace

// The initialisers read options_, not the moved-from parameter, and mail_ takes mailRow_ as its
// parent. Both work because members are initialised in the order the header declares them, so
// options_ must stay ahead of the widgets and mailRow_ ahead of mail_.
VantreyAboutFooter::VantreyAboutFooter(Options options, QWidget* parent)
    : QWidget(parent),
      options_(std::move(options)),
      icon_(new QLabel(this)),
      name_(new QLabel(options_.applicationName, this)),
      company_(new QLabel(options_.companyName, this)),
      versionLine_(new QLabel(this)),
      mailRow_(new QWidget(this)),
      mail_(new QPushButton(options_.supportEmail.trimmed(), mailRow_)),
      rights_(new QLabel(this)),
      notice_(new QLabel(this)),
      noticeTimer_(new QTimer(this)) {
    setObjectName(QStringLiteral("VantreyAboutFooter"));
    // These three callbacks are called without a test later on, so they must be filled before
    // refreshRights() and loadVersion() run below. notify stays empty on purpose: showNotice()
    // takes that as the sign to use the footer's own line.
    if (!options_.packageInfo) options_.packageInfo = [] { return VantreyPackageInfo::fromPlatform(); };
    if (!options_.launchUrl)
        options_.launchUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    if (!options_.today) options_.today = [] { return QDate::currentDate(); };

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 8, 0, kBottomSpacing);
    column->setSpacing(10);

    // 1. Icon, name and maker.
    auto* identity = new QHBoxLayout();
    identity->setSpacing(12);
    icon_->setObjectName(QStringLiteral("VantreyAboutIcon"));
    icon_->setFixedSize(kAppIconSize, kAppIconSize);
    icon_->setAccessibleName(options_.applicationName);
    identity->addWidget(icon_, 0, Qt::AlignVCenter);
    auto* names = new QVBoxLayout();
    names->setSpacing(1);
    name_->setObjectName(QStringLiteral("VantreyAboutName"));
    company_->setObjectName(QStringLiteral("VantreyAboutCompany"));
    names->addWidget(name_);
    names->addWidget(company_);
    identity->addLayout(names);
    identity->addStretch(1);
    column->addLayout(identity);

    // 2. Version and build, once known.
    versionLine_->setObjectName(QStringLiteral("VantreyAboutVersion"));
    versionLine_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Hidden explicitly, so that showing the footer does not bring up an empty line;
    // finishVersion() shows it once there is a version.
    versionLine_->hide();
    column->addWidget(versionLine_);

    // 3. The support address.
    auto* mailLayout = new QHBoxLayout(mailRow_);
    mailLayout->setContentsMargins(0, 0, 0, 0);
    mailLayout->setSpacing(0);
    mail_->setObjectName(QStringLiteral("VantreyAboutSupportEmail"));
    mail_->setAccessibleName(mail_->text());
    mail_->setToolTip(QStringLiteral("Email support"));
    mail_->setCursor(Qt::PointingHandCursor);
    mail_->setFlat(true);
    mail_->setAutoDefault(true);  // Enter on the focused address opens it, as a click does
    mail_->setIconSize(QSize(kMailIconSize, kMailIconSize));
    connect(mail_, &QPushButton::clicked, this, &VantreyAboutFooter::emailSupport);
    mailLayout->addWidget(mail_);
    mailLayout->addStretch(1);
    // Without an address there is nothing to open.
    mailRow_->setVisible(!mail_->text().isEmpty());
    column->addWidget(mailRow_);

    notice_->setObjectName(QStringLiteral("VantreyAboutNotice"));
    notice_->setWordWrap(true);
    notice_->setTextInteractionFlags(Qt::TextSelectableByMouse |
                                     Qt::TextSelectableByKeyboard);  // the address
    notice_->hide();
    column->addWidget(notice_);
    // Single shot: one start hides the notice once, and the timer then rests until the next
    // notice.
    noticeTimer_->setSingleShot(true);
    connect(noticeTimer_, &QTimer::timeout, notice_, &QLabel::hide);

    // 4. The rights notice.
    rights_->setObjectName(QStringLiteral("VantreyAboutRights"));
    rights_->setWordWrap(true);
    column->addWidget(rights_);

    refreshRights();
    refreshColours();
    loadVersion();
}

// Does not wait for a running look-up. The worker's closure holds a QPointer that is null by the
// time its answer is delivered, and the time-out ends with the footer as its context object.
VantreyAboutFooter::~VantreyAboutFooter() = default;

QThreadPool* VantreyAboutFooter::workerPool() {
    // The application object owns the pool and deletes it; the QPointer then turns null, so a
    // later application object in the same process gets a new pool instead of a dangling pointer.
    static QPointer<QThreadPool> pool;
    if (!pool) {
        pool = new QThreadPool(QCoreApplication::instance());
        // A look-up that hangs past its time-out must not hold up the next page's.
        pool->setMaxThreadCount(2);
    }
    return pool;
}

// Assembles the URL from bytes that are already encoded, so QUrl has nothing left to interpret. An
// application name of "Notes" gives the subject Notes%20%E2%80%94%20Support.
QUrl VantreyAboutFooter::supportMailUrl(const QString& address, const QString& applicationName) {
    const QString subject = applicationName + QStringLiteral(" \u2014 Support");
    QByteArray encoded = QByteArrayLiteral("mailto:");
    // Only "@" is exempt from encoding. A "?" in the address becomes %3F and a "," becomes %2C, so
    // neither can start the query or separate a second recipient.
    encoded += QUrl::toPercentEncoding(address.trimmed(), QByteArrayLiteral("@"));
    encoded += QByteArrayLiteral("?subject=");
    encoded += QUrl::toPercentEncoding(subject);
    return QUrl::fromEncoded(encoded, QUrl::StrictMode);
}

// Starts the look-up and its time-out side by side; both end in finishVersion() with the same
// attempt number.
void VantreyAboutFooter::loadVersion() {
    const quint64 attempt = ++attempt_;
    QPointer<VantreyAboutFooter> self(this);
    // Copied, because the worker may run after the footer and its options are gone.
    PackageInfoLookup lookup = options_.packageInfo;
    workerPool()->start([self, lookup, attempt] {
        std::optional<VantreyPackageInfo> info;
        // The look-up may throw, and an exception must not leave the pool's thread; it is turned
        // into an empty answer here.
        try {
            info = lookup();
        } catch (...) {
            info.reset();  // no version line, the rest of the footer as usual
        }
        // Back to the application's thread, with the application as context since the footer may
        // be gone. self is tested there, on the thread that destroys widgets, so it cannot vanish
        // between the test and the call.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, attempt, info] {
                if (self) self->finishVersion(attempt, info);
            },
            Qt::QueuedConnection);
    });
    // The time-out only stops the waiting: a blocked look-up goes on occupying its pool thread,
    // and its late answer is dropped by finishVersion().
    QTimer::singleShot(options_.versionTimeoutMs, this,
                       [this, attempt] { finishVersion(attempt, std::nullopt); });
}

// Takes the answer, or nullopt for a failure or time-out, and settles the version line.
void VantreyAboutFooter::finishVersion(quint64 attempt, const std::optional<VantreyPackageInfo>& info) {
    // The first of answer and time-out decides; the other comes too late.
    if (attempt != attempt_ || versionDone_) return;
    versionDone_ = true;
    version_.reset();
    build_.reset();
    if (info) {
        const QString version = info->version.trimmed();
        const QString build = info->buildNumber.trimmed();
        if (!version.isEmpty()) version_ = version;
        if (!build.isEmpty()) build_ = build;
    }
    // The build is shown only beside a version. "1.4.0" and "42" give "Version 1.4.0  •  Build
    // 42"; a blank version with build "42" keeps the line hidden, although buildNumber() still
    // returns "42".
    if (version_) {
        QString line = QStringLiteral("Version ") + *version_;
        if (build_) line += QStringLiteral("  \u2022  Build ") + *build_;
        versionLine_->setText(line);
        versionLine_->setAccessibleName(line);
        versionLine_->show();
    } else {
        versionLine_->hide();
    }
    // Emitted after a failure or time-out too, once the fields and the label are final, so a
    // listener can read them at once.
    emit versionLookupFinished();
}

QString VantreyAboutFooter::noMailClientText(const QString& address) {
    return kNoMailClientText + QStringLiteral(". Write to ") + address + QStringLiteral(".");
}

// Reads the address again from the options, as this public method can be called without the
// button; an empty address does nothing.
void VantreyAboutFooter::emailSupport() {
    const QString address = options_.supportEmail.trimmed();
    if (address.isEmpty()) return;
    bool opened = false;
    // A launcher that throws counts as one that opened nothing, so the user still gets the address
    // in the notice and no exception passes into Qt's signal delivery.
    try {
        opened = options_.launchUrl(supportMailUrl(address, options_.applicationName));
    } catch (...) {
        opened = false;
    }
    if (!opened) showNotice(noMailClientText(address), kNoticeSeconds);
}

// A given handler takes over the notice entirely, duration included; the label and timer below are
// then left alone.
void VantreyAboutFooter::showNotice(const QString& text, int seconds) {
    if (options_.notify) {
        options_.notify(text, seconds);
        return;
    }
    notice_->setText(text);
    notice_->setAccessibleName(text);
    notice_->show();
    // Starting a running timer restarts it, so a second failure keeps the notice for its full 4 *
    // 1000 ms.
    noticeTimer_->start(seconds * 1000);
}

// rightsYear_ starts at 0, so the first call with a real date writes the text and later ones
// return early until the year changes. An invalid QDate also has year 0 and leaves the label as it
// is.
void VantreyAboutFooter::refreshRights() {
    const int year = options_.today().year();
    if (year == rightsYear_) return;
    rightsYear_ = year;
    // The year goes in first and the company name last, so a "%1" inside the name stays plain
    // text.
    const QString text =
        QStringLiteral("\u00A9 %1 %2. All rights reserved.").arg(year).arg(options_.companyName);
    rights_->setText(text);
    rights_->setAccessibleName(text);
}

// Safe to repeat: everything is derived from the current palette and pixel ratio, and nothing from
// the previous call.
void VantreyAboutFooter::refreshColours() {
    const QPalette& p = palette();
    const QColor primary = p.color(QPalette::Highlight);
    const QColor onPrimary = p.color(QPalette::HighlightedText);
    const QColor text = p.color(QPalette::WindowText);
    const QColor dimmed = withAlpha(text, 0.64);
    const qreal dpr = devicePixelRatioF();

    icon_->setPixmap(applicationIcon(primary, onPrimary, kAppIconSize, dpr));
    mail_->setIcon(QIcon(mailIcon(primary, kMailIconSize, dpr)));

    name_->setStyleSheet(
        QStringLiteral("color: %1; background: transparent; font-size: 15px; font-weight: 700;")
            .arg(css(text)));
    const QString small =
        QStringLiteral("color: %1; background: transparent; font-size: 12px;").arg(css(dimmed));
    company_->setStyleSheet(small);
    versionLine_->setStyleSheet(small);
    rights_->setStyleSheet(small);
    notice_->setStyleSheet(
        QStringLiteral("color: %1; background: transparent; font-size: 12px; font-weight: 600;")
            .arg(css(text)));
    // For equally specific rules the later one wins, so a focused button keeps the stronger 0.16
    // tint even under the pointer.
    mail_->setStyleSheet(
        QStringLiteral(
            "QPushButton { color: %1; background: transparent; border: none; border-radius: 6px; "
            "text-decoration: underline; font-size: 13px; font-weight: 400; padding: 4px 6px 4px 0; "
            "margin: 0; min-height: 0; min-width: 0; text-align: left; }\n"
            "QPushButton:hover { background: %2; }\n"
            "QPushButton:focus { background: %3; }\n"
            "QPushButton:pressed { background: %3; }\n")
            .arg(css(primary), css(withAlpha(primary, 0.08)), css(withAlpha(primary, 0.16))));
}

// The style sheets hold literal colours and do not follow the palette by themselves; without this
// a theme switch would leave the old ones standing.
void VantreyAboutFooter::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) refreshColours();
}

void VantreyAboutFooter::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refreshRights();
    refreshColours();  // the screen may have a different pixel ratio than at construction
}

// In nearly every paint this costs one comparison of years. The label is set only when the year
// differs, so painting does not keep causing new paints.
void VantreyAboutFooter::paintEvent(QPaintEvent* event) {
    // The year follows the clock at drawing time, so a page left open over New Year shows the new one.
    refreshRights();
    QWidget::paintEvent(event);
}

}  // namespace vantrey

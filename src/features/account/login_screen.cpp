/*
 * Builds the sign-in page and runs its account calls away from the UI thread. An operation calls
 * setLoading(true), which swaps the buttons for the progress page, and hands copies of the input
 * and services to a worker that uses a temporary AccountOnboarding. Its callbacks show a failure
 * first and then call finish(), which brings the buttons back and emits operationFinished. The
 * reset mail runs beside this without the loading state. loading_ keeps a second operation from
 * starting, and googleSignIn_ identifies the Google attempt whose result still counts.
 */
#include "features/account/login_screen.h"

#include "features/account/account_onboarding.h"
#include "features/account/reset_password_dialog.h"
#include "features/account/two_factor_dialog.h"
#include "features/server/server_dialog.h"
#include "shared/auth/account_policy.h"
#include "shared/platform/app_config.h"
#include "shared/platform/http_client.h"
#include "shared/platform/worker_pools.h"
#include "shared/themes/app_icons.h"
#include "shared/themes/app_themes.h"
#include "shared/view_components/field_error.h"
#include "shared/view_components/run_async.h"
#include "shared/view_components/snack_bar_messenger.h"

#include <QAction>
#include <QApplication>
#include <QDebug>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <QSvgRenderer>
#include <QThreadPool>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <mutex>

// The logo lives in the core library's resources; a static library needs its resources registered by hand.
static void registerLoginAssets() {
    // Q_INIT_RESOURCE does not work inside a namespace, so this function stands outside quorvel.
    // The once flag makes repeated calls harmless, as both the constructor and buildLogo() ask for
    // the assets.
    static std::once_flag once;
    std::call_once(once, [] { Q_INIT_RESOURCE(login_assets); });
}

namespace quorvel {

namespace {

// The side margin is a minimum, which eventFilter() enlarges on wide windows; the vertical one is
// fixed.
constexpr int kPageMarginH = 24;
constexpr int kPageMarginV = 12;
constexpr int kLogoHeight = 96;
constexpr int kLogoRadius = 16;
constexpr int kFallbackBandHeight = 80;
constexpr int kFallbackIconSize = 64;
constexpr int kGoogleIconSize = 18;
constexpr int kFieldIconSize = 20;

const QString kResetSent = QStringLiteral("Password reset email sent — check your inbox.");
const QString kResetFailed = QStringLiteral("Failed to send reset email");

// Images fetched from the web, kept for the life of the process so that a new sign-in screen does not fetch
// again.
class WebImageCache {
  public:
    // Blocks on the network for an address not seen before, so it belongs on a worker. Failures
    // give a null image and are not stored, so the next call tries again.
    static QImage get(const QString& url) {
        {
            // The lock ends with this block and is not held during the download, so a slow server
            // does not hold up other lookups. Two threads asking for the same new address may both
            // fetch it; the later insert then replaces the earlier one.
            std::lock_guard lock(mutex());
            auto it = images().constFind(url);
            if (it != images().constEnd()) return *it;
        }
        HttpRequest request;
        request.url = url;
        // The limits keep an unresponsive server from occupying a pool thread for long.
        request.timeout = std::chrono::seconds(6);
        request.connectTimeout = std::chrono::seconds(3);
        const HttpResult result = HttpClient().get(request);
        // The order matters: the response is looked at only after ok() has held. Any status but
        // 200 counts as a failure, even if it brings a body.
        if (!result.ok() || result.response->status != 200) return {};
        QImage image = QImage::fromData(result.response->body);
        // A body that is not an image, such as an HTML page sent with status 200, decodes to a
        // null image and stays out of the cache.
        if (image.isNull()) return {};
        std::lock_guard lock(mutex());
        images().insert(url, image);
        return image;
    }

  private:
    // Both statics are created on first use. images() may be touched only while this mutex is
    // held.
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static QHash<QString, QImage>& images() {
        static QHash<QString, QImage> cache;
        return cache;
    }
};

// With these codes the user ended the attempt, so there is nothing to report as an error.
bool isSilentGoogleCancel(const AuthError& error) {
    return error.code() == QStringLiteral("popup-closed-by-user") ||
           error.code() == QStringLiteral("cancelled-popup-request");
}

QString shownMessage(const AuthError& error) {
    // An error without a text still shows its code, since an empty message would hide the error
    // label.
    return error.message().isEmpty() ? error.code() : error.message();
}

QLabel* fieldCaption(const QString& text, QWidget* buddy, QWidget* parent) {
    auto* caption = new QLabel(text, parent);
    caption->setProperty("role", "fieldLabel");
    // The buddy ties the caption to its field for assistive technology.
    caption->setBuddy(buddy);
    return caption;
}

QPixmap roundedLogo(QSvgRenderer& renderer, qreal dpr) {
    const QSizeF natural = renderer.defaultSize();
    // The height is fixed and the width follows the proportions: a drawing of 200 by 100 becomes
    // 192 by 96, and 384 by 192 real pixels at a ratio of 2. The natural height must not be zero;
    // buildLogo() checks that before calling.
    const QSize logical(qRound(natural.width() * kLogoHeight / natural.height()), kLogoHeight);
    QPixmap pixmap(logical * dpr);
    // Set before the painter starts, so that all drawing below is in logical units.
    pixmap.setDevicePixelRatio(dpr);
    // A new pixmap has undefined content, and the corners outside the rounded clip are never
    // painted.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(logical)), kLogoRadius, kLogoRadius);
    painter.setClipPath(clip);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(logical)));
    return pixmap;
}

QPixmap roundedLogo(const QImage& image, qreal dpr) {
    // The cast keeps the fraction for rounding: 101 by 70 gives 138.51 and so 139, where
    // whole-number division would give 138. The image must not be null, or the height would be
    // zero.
    const QSize logical(qRound(double(image.width()) * kLogoHeight / image.height()), kLogoHeight);
    QPixmap pixmap(logical * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // A bitmap is resampled to the new size, which needs smoothing; the SVG version is drawn at
    // its final size.
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(logical)), kLogoRadius, kLogoRadius);
    painter.setClipPath(clip);
    painter.drawImage(QRectF(QPointF(0, 0), QSizeF(logical)), image);
    return pixmap;
}

}  // namespace

LoginScreen::LoginScreen(AppServices services, QWidget* parent)
    : QWidget(parent), services_(std::move(services)) {
    registerLoginAssets();
    setObjectName(QStringLiteral("LoginScreen"));

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    auto* page = new QWidget(scroll);
    // Set before the filter is installed, because eventFilter() recognises the page by this
    // pointer.
    page_ = page;
    page->installEventFilter(this);
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(kPageMarginH, kPageMarginV, kPageMarginH, kPageMarginV);
    pageLayout->setSpacing(0);

    // One column of at most kMaxCardWidth, centred on a wide window.
    auto* column = new QWidget(page);
    column->setObjectName(QStringLiteral("LoginColumn"));
    column->setMaximumWidth(kMaxCardWidth);
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(0);

    columnLayout->addWidget(buildLogo(kLogoAsset, column));
    columnLayout->addSpacing(16);
    auto* title = new QLabel(QStringLiteral("Quorvel"), column);
    title->setProperty("role", "titleLarge");
    title->setAlignment(Qt::AlignCenter);
    columnLayout->addWidget(title);
    columnLayout->addSpacing(4);
    auto* welcome = new QLabel(QStringLiteral("Welcome back"), column);
    welcome->setProperty("role", "caption");
    welcome->setAlignment(Qt::AlignCenter);
    columnLayout->addWidget(welcome);
    columnLayout->addSpacing(24);
    columnLayout->addWidget(buildCard());
    columnLayout->addSpacing(8);
    // Where the groups are kept; hidden (keeping its place) until the stored choice has been read.
    server_ = new QPushButton(column);
    server_->setObjectName(QStringLiteral("LoginServer"));
    SnackBarMessenger::keepClear(server_);
    server_->setProperty("variant", "text");
    server_->setStyleSheet(QStringLiteral("font-size: 13px; padding: 4px 8px; min-height: 18px;"));
    server_->setAutoDefault(false);
    server_->setCursor(Qt::PointingHandCursor);
    server_->setToolTip(QStringLiteral("Choose where your groups are kept"));
    QSizePolicy keepPlace = server_->sizePolicy();
    keepPlace.setRetainSizeWhenHidden(true);
    server_->setSizePolicy(keepPlace);
    // The default choice's label gives the hidden button a size to reserve; showServerChoice()
    // later puts in the real one.
    server_->setText(QStringLiteral("Server: ") + ServerChoice{}.label());
    server_->setVisible(false);
    connect(server_, &QPushButton::clicked, this, &LoginScreen::openServerDialog);
    columnLayout->addWidget(server_, 0, Qt::AlignHCenter);

    pageLayout->addStretch(1);
    pageLayout->addWidget(column);
    pageLayout->addStretch(1);
    scroll->setWidget(page);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);

    // Both widgets of a pair must share a window, so the order is set only now that the card, made
    // without a parent by buildCard(), sits in the layout. Hidden buttons are skipped when
    // tabbing.
    setTabOrder(email_, password_);
    setTabOrder(password_, forgot_);
    setTabOrder(forgot_, signIn_);
    setTabOrder(signIn_, register_);
    setTabOrder(register_, google_);
    setTabOrder(google_, server_);

    // Starts with the password masked, and gives the toggle its first text and the icon buttons
    // their names.
    setObscure(true);
    refreshIcons();
    // Without an auth service Google counts as unavailable; the divider and button are then hidden
    // and the logo is not fetched.
    const bool google = services_.auth && services_.auth->googleSignInAvailable();
    googleDivider_->setVisible(google);
    google_->setVisible(google);
    if (google) loadGoogleLogo();
    loadServerChoice();
}

LoginScreen::~LoginScreen() {
    // Tells a worker still waiting on the browser to give up. The worker shares ownership of the
    // cancellation object, so that object outlives the screen if need be.
    if (googleSignIn_) googleSignIn_->cancel();
}

QThreadPool* LoginScreen::workerPool() {
    // One thread may wait on the browser while sign-in, the reset mail and the logo fetch go on.
    return WorkerPools::pool(QStringLiteral("login"), 4);
}

// Creates the input fields, buttons and progress widgets that the other methods reach through
// members, so it has to run before any of them. The card has no parent until the caller adds it to
// a layout.
QWidget* LoginScreen::buildCard() {
    auto* card = new QFrame();
    card->setObjectName(QStringLiteral("LoginCard"));
    card->setProperty("role", "card");
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(0);

    email_ = new QLineEdit(card);
    email_->setObjectName(QStringLiteral("LoginEmail"));
    email_->setAccessibleName(QStringLiteral("Email"));
    email_->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    // The icon is empty for now; refreshIcons() draws it in the theme's colour.
    emailIcon_ = email_->addAction(QIcon(), QLineEdit::LeadingPosition);
    emailIcon_->setText(QStringLiteral("Email"));
    layout->addWidget(fieldCaption(QStringLiteral("Email"), email_, card));
    layout->addSpacing(4);
    layout->addWidget(email_);
    layout->addSpacing(16);

    password_ = new QLineEdit(card);
    password_->setObjectName(QStringLiteral("LoginPassword"));
    password_->setAccessibleName(QStringLiteral("Password"));
    password_->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhNoAutoUppercase | Qt::ImhSensitiveData);
    lockIcon_ = password_->addAction(QIcon(), QLineEdit::LeadingPosition);
    lockIcon_->setText(QStringLiteral("Password"));
    obscureToggle_ = password_->addAction(QIcon(), QLineEdit::TrailingPosition);
    connect(obscureToggle_, &QAction::triggered, this, [this] { setObscure(!obscure_); });
    layout->addWidget(fieldCaption(QStringLiteral("Password"), password_, card));
    layout->addSpacing(4);
    layout->addWidget(password_);
    layout->addSpacing(4);
    auto* help = new QLabel(AccountPolicy::newPasswordHint(), card);
    help->setObjectName(QStringLiteral("LoginPasswordHelp"));
    // Lets a screen reader give the password rule along with the field, not only as a separate
    // label.
    password_->setAccessibleDescription(help->text());
    help->setProperty("role", "caption");
    help->setWordWrap(true);
    // Room for two lines of text plus 4 pixels: a line spacing of 16 gives a limit of 36.
    help->setMaximumHeight(2 * help->fontMetrics().lineSpacing() + 4);
    help->setContentsMargins(12, 0, 12, 0);
    layout->addWidget(help);

    forgot_ = new QPushButton(QStringLiteral("Forgot password?"), card);
    forgot_->setObjectName(QStringLiteral("LoginForgotPassword"));
    forgot_->setProperty("variant", "text");
    forgot_->setStyleSheet(QStringLiteral("font-size: 13px; padding: 4px 8px; min-height: 18px;"));
    forgot_->setAutoDefault(false);
    layout->addSpacing(4);
    layout->addWidget(forgot_, 0, Qt::AlignRight);

    error_ = new QLabel(card);
    error_->setObjectName(QStringLiteral("LoginError"));
    error_->setProperty("danger", true);
    error_->setStyleSheet(QStringLiteral("font-size: 13px;"));
    error_->setWordWrap(true);
    error_->setVisible(false);
    layout->addSpacing(4);
    layout->addWidget(error_);
    layout->addSpacing(12);

    // The progress indicator takes the buttons' place, so the card keeps its height while an operation runs.
    actions_ = new QStackedWidget(card);
    layout->addWidget(actions_);
    auto* progressPage = new QWidget(actions_);
    auto* progressLayout = new QVBoxLayout(progressPage);
    progressLayout->setContentsMargins(0, 0, 0, 0);
    progress_ = new QProgressBar(progressPage);
    progress_->setObjectName(QStringLiteral("LoginProgress"));
    // An empty range makes the bar show activity without a percentage, as the length of a server
    // call is unknown.
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->setAccessibleName(QStringLiteral("Loading"));
    progressLayout->addStretch(1);
    progressLayout->addWidget(progress_);
    // While Google sign-in waits, what it waits for: the user, in the browser it opened.
    googleWait_ = new QLabel(QStringLiteral("Finish signing in in your browser"), progressPage);
    googleWait_->setObjectName(QStringLiteral("LoginGoogleWait"));
    googleWait_->setProperty("role", "muted");
    googleWait_->setAlignment(Qt::AlignCenter);
    googleWait_->setWordWrap(true);
    // The progress page serves other operations too, so this line and the Cancel button appear
    // only during a Google wait.
    googleWait_->setVisible(false);
    progressLayout->addWidget(googleWait_);
    cancelGoogle_ = new QPushButton(QStringLiteral("Cancel"), progressPage);
    cancelGoogle_->setObjectName(QStringLiteral("LoginCancelGoogle"));
    cancelGoogle_->setProperty("variant", "text");
    cancelGoogle_->setAccessibleName(QStringLiteral("Cancel"));
    cancelGoogle_->setAutoDefault(false);
    cancelGoogle_->setVisible(false);
    connect(cancelGoogle_, &QPushButton::clicked, this, &LoginScreen::cancelGoogleSignIn);
    progressLayout->addSpacing(8);
    progressLayout->addWidget(cancelGoogle_, 0, Qt::AlignHCenter);
    progressLayout->addStretch(1);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Escape counts only while focus is within this screen, so a dialog opened above it keeps its
    // own Escape. Outside a Google wait the key does nothing here.
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, [this] {
        if (googleSignIn_) cancelGoogleSignIn();
    });

    buttons_ = new QWidget(actions_);
    auto* buttons = new QVBoxLayout(buttons_);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(12);
    signIn_ = new QPushButton(QStringLiteral("Sign in"), buttons_);
    signIn_->setObjectName(QStringLiteral("LoginSignIn"));
    // As tall as the outlined buttons below it; without a border it would also lose its rounded ends.
    signIn_->setStyleSheet(QStringLiteral("min-height: 24px;"));
    register_ = new QPushButton(QStringLiteral("Create account"), buttons_);
    register_->setObjectName(QStringLiteral("LoginCreateAccount"));
    register_->setProperty("variant", "outlined");
    buttons->addWidget(signIn_);
    buttons->addWidget(register_);

    // The "or" line belongs to the Google button: both are shown only where Google sign-in can work.
    googleDivider_ = new QWidget(buttons_);
    auto* divider = new QHBoxLayout(googleDivider_);
    divider->setContentsMargins(0, 0, 0, 0);
    divider->setSpacing(12);
    auto line = [this] {
        auto* l = new QFrame(googleDivider_);
        l->setProperty("role", "divider");
        return l;
    };
    auto* orLabel = new QLabel(QStringLiteral("or"), googleDivider_);
    orLabel->setProperty("role", "muted");
    divider->addWidget(line(), 1, Qt::AlignVCenter);
    divider->addWidget(orLabel);
    divider->addWidget(line(), 1, Qt::AlignVCenter);
    buttons->addWidget(googleDivider_);

    google_ = new QPushButton(QStringLiteral("Continue with Google"), buttons_);
    google_->setObjectName(QStringLiteral("LoginGoogle"));
    google_->setProperty("variant", "outlined");
    google_->setIconSize(QSize(kGoogleIconSize, kGoogleIconSize));
    buttons->addWidget(google_);
    actions_->addWidget(buttons_);
    actions_->addWidget(progressPage);
    actions_->setCurrentWidget(buttons_);

    for (QPushButton* button : {signIn_, register_, google_}) {
        // Enter is handled by the fields' returnPressed connections below; an auto-default button
        // could answer it as well if the screen were placed in a dialog.
        button->setAutoDefault(false);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    connect(email_, &QLineEdit::returnPressed, password_, [this] { password_->setFocus(); });
    connect(password_, &QLineEdit::returnPressed, this, &LoginScreen::signIn);
    connect(forgot_, &QPushButton::clicked, this, &LoginScreen::forgotPassword);
    connect(signIn_, &QPushButton::clicked, this, &LoginScreen::signIn);
    connect(register_, &QPushButton::clicked, this, &LoginScreen::registerAccount);
    connect(google_, &QPushButton::clicked, this, &LoginScreen::signInWithGoogle);
    return card;
}

std::optional<QString> LoginScreen::validatePassword(const QString& password) {
    // Used for new accounts only. signIn() sends the password unchecked and leaves the verdict on
    // an existing one to the auth service.
    return AccountPolicy::newPasswordProblem(password);
}

QWidget* LoginScreen::buildLogo(const QString& assetPath, QWidget* parent) {
    // Repeated here so that the built-in logo also loads when no LoginScreen has been constructed
    // yet.
    registerLoginAssets();
    // The logo is drawn at twice its logical size, which keeps it sharp on high-density displays.
    const qreal dpr = 2.0;
    QPixmap logo;
    if (assetPath.endsWith(QStringLiteral(".svg"), Qt::CaseInsensitive)) {
        QSvgRenderer renderer(assetPath);
        // A file can be valid SVG and still have no size; without this check roundedLogo() would
        // divide by zero.
        if (renderer.isValid() && !renderer.defaultSize().isEmpty()) logo = roundedLogo(renderer, dpr);
    } else {
        const QImage image(assetPath);
        if (!image.isNull()) logo = roundedLogo(image, dpr);
    }
    if (!logo.isNull()) {
        auto* label = new QLabel(parent);
        label->setObjectName(QStringLiteral("LoginLogo"));
        label->setAccessibleName(QStringLiteral("Quorvel logo"));
        label->setPixmap(logo);
        label->setAlignment(Qt::AlignCenter);
        return label;
    }
    // The asset is missing or unreadable: a tinted band keeps the heading's shape.
    const QColor primary = AppThemes::current().colors.primary;
    auto* band = new QFrame(parent);
    band->setObjectName(QStringLiteral("LoginLogoFallback"));
    band->setFixedHeight(kFallbackBandHeight);
    band->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The selector names the band itself, so the tint is not applied again to the icon label
    // inside it.
    band->setStyleSheet(
        QStringLiteral("#LoginLogoFallback { background: rgba(%1, %2, %3, 0.1); border: none; }")
            .arg(primary.red())
            .arg(primary.green())
            .arg(primary.blue()));
    auto* icon = new QLabel(band);
    icon->setPixmap(AppIcons::pixmap(AppIcon::dashboard, primary, kFallbackIconSize, dpr));
    icon->setAlignment(Qt::AlignCenter);
    auto* bandLayout = new QVBoxLayout(band);
    bandLayout->setContentsMargins(0, 0, 0, 0);
    bandLayout->addWidget(icon);
    return band;
}

QString LoginScreen::errorMessage() const { return error_->text(); }

// Switches between buttons and progress, and carries keyboard focus across the switch. On the way
// back the field of the current error comes first, then the widget that had focus before.
void LoginScreen::setLoading(bool loading) {
    // Noted before the page changes, since hiding the focused button moves focus elsewhere. Focus
    // outside this screen is not recorded.
    if (loading && isAncestorOf(QApplication::focusWidget()))
        focusBeforeLoading_ = QApplication::focusWidget();
    loading_ = loading;
    // The progress page is a local of buildCard() and is reached here as the parent of its bar.
    actions_->setCurrentWidget(loading ? progress_->parentWidget() : buttons_);
    if (loading) return;
    // The pressed button was hidden while the operation ran, and focus went elsewhere: it comes back to the
    // field the error is about, or else to where it was.
    QWidget* back = errorField_ ? errorField_.data() : focusBeforeLoading_.data();
    // A hidden or disabled widget is passed over, and a deleted one is null by now.
    if (back && back->isVisible() && back->isEnabled()) back->setFocus(Qt::OtherFocusReason);
}

// Shows message under the fields, or clears the error when it is empty. Fields listed in about are
// tied to the message and the others are released. For a wrong password the list is email, then
// password: both are marked, and the password becomes errorField_.
void LoginScreen::setError(const QString& message, std::initializer_list<QWidget*> about) {
    error_->setText(message);
    error_->setVisible(!message.isEmpty());
    for (QLineEdit* field : {email_, password_})
        FieldError::tie(field,
                        std::find(about.begin(), about.end(), field) != about.end() ? message : QString());
    // The last field an error is about is the one to type again (the password, for wrong credentials).
    errorField_ = message.isEmpty() || about.size() == 0 ? nullptr : *(about.end() - 1);
    // While an operation runs the focus stays put; setLoading(false) moves it to errorField_
    // later.
    if (errorField_ && !loading_) errorField_->setFocus(Qt::OtherFocusReason);
}

void LoginScreen::setObscure(bool obscure) {
    obscure_ = obscure;
    password_->setEchoMode(obscure ? QLineEdit::Password : QLineEdit::Normal);
    // The text names what a click will do, not the current state, and doubles as the button's
    // accessible name.
    const QString tip = obscure ? QStringLiteral("Show password") : QStringLiteral("Hide password");
    obscureToggle_->setText(tip);
    obscureToggle_->setToolTip(tip);
    nameFieldButtons();
    refreshIcons();
}

void LoginScreen::nameFieldButtons() {
    // The buttons a field makes for its icons do not take their action's text as an accessible name; screen
    // readers would announce them as unnamed buttons.
    for (QLineEdit* field : {email_, password_}) {
        for (QToolButton* button : field->findChildren<QToolButton*>()) {
            if (QAction* action = button->defaultAction()) button->setAccessibleName(action->text());
        }
    }
}

// The screen is idle again before the signal goes out, so a listener can start the next operation
// from its slot.
void LoginScreen::finish() {
    setLoading(false);
    emit operationFinished();
}

// Has to be called before finish(), so that errorField_ is known when setLoading(false) chooses
// where focus goes. Account errors are sorted by code to the fields they concern; an unknown code
// shows its message without marking a field.
void LoginScreen::showFailure(const char* operation, const std::exception_ptr& error) {
    try {
        // An exception_ptr can be inspected only by throwing it again, so the handlers below do
        // the sorting by type.
        std::rethrow_exception(error);
    } catch (const AuthError& e) {
        const QString code = e.code();
        if (code == QStringLiteral("invalid-email") || code == QStringLiteral("email-already-in-use"))
            setError(shownMessage(e), {email_});
        else if (code == QStringLiteral("weak-password"))
            setError(shownMessage(e), {password_});
        else if (code == QStringLiteral("wrong-password") || code == QStringLiteral("user-not-found"))
            setError(shownMessage(e), {email_, password_});
        else
            setError(shownMessage(e));
    } catch (...) {
        // Not an account error: the operation ends, and the failure goes to the log.
        qWarning().noquote() << operation << QStringLiteral(": ") << quorvel::errorText(error);
    }
}

// Unlike showFailure(), this shows errors that are not account errors too, except where their text
// says the attempt was cancelled. No field is marked, as nothing typed on the page is involved.
void LoginScreen::showGoogleFailure(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const AuthError& e) {
        if (!isSilentGoogleCancel(e)) setError(shownMessage(e));
    } catch (...) {
        const QString text = quorvel::errorText(error);
        if (!text.contains(QStringLiteral("cancelled"))) setError(text);
    }
}

void LoginScreen::showSnackBar(const QString& text) {
    // Without a messenger for this screen the text is dropped.
    if (SnackBarMessenger* messenger = SnackBarMessenger::of(this))
        messenger->show(text, SnackBarMessenger::kDefaultSeconds);
}

void LoginScreen::signIn() {
    // Enter in the password field still arrives while the buttons are hidden, so hiding them is
    // not enough to prevent a second start.
    if (loading_) return;
    setLoading(true);
    setError({});
    // Spaces around the address are slips from typing or pasting and are cut off; in a password
    // they may be meant, so it is passed on as typed.
    const QString email = email_->text().trimmed();
    const QString password = password_->text();
    // The worker gets its own copy and does not capture this, since the screen may be destroyed
    // while the call is running.
    const AppServices services = services_;
    runAsyncOn(
        workerPool(), this,
        [services, email, password] { AccountOnboarding(services).signIn(email, password); },
        [this] { finish(); },
        [this](const std::exception_ptr& error) {
            // Picks out the request for a second factor, which is a further step and not a
            // failure. Other exceptions pass through the empty handler and are thrown again inside
            // showFailure().
            try {
                std::rethrow_exception(error);
            } catch (const MultiFactorError& mfa) {
                std::shared_ptr<MultiFactorResolver> resolver = mfa.resolver();
                // Loading ends before the next step, because the code dialog needs an idle screen
                // behind it and resolveSecondFactor() starts a loading phase of its own.
                // operationFinished goes out once the dialog is open, without waiting for the
                // code.
                setLoading(false);
                completeMfaSignIn(std::move(resolver));
                emit operationFinished();
                return;
            } catch (...) {
            }
            showFailure("LoginScreen._signIn", error);
            finish();
        });
}

void LoginScreen::registerAccount() {
    if (loading_) return;
    const QString password = password_->text();
    // A password that breaks the policy is reported at once, and nothing is sent to the auth
    // service.
    if (std::optional<QString> problem = validatePassword(password)) {
        setError(*problem, {password_});
        return;
    }
    setLoading(true);
    setError({});
    const QString email = email_->text().trimmed();
    const AppServices services = services_;
    runAsyncOn(
        workerPool(), this,
        [services, email, password] { AccountOnboarding(services).createAccount(email, password); },
        [this] { finish(); },
        [this](const std::exception_ptr& error) {
            showFailure("LoginScreen._register", error);
            finish();
        });
}

void LoginScreen::forgotPassword() {
    // The dialog starts with whatever is in the address field, so an address already typed need
    // not be entered again.
    auto* dialog = new ResetPasswordDialog(email_->text(), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::finished, this, [this, dialog](int result) {
        if (result != QDialog::Accepted) return;
        const QString email = dialog->email();
        if (!email.isEmpty()) sendPasswordReset(email);
    });
    dialog->open();
}

void LoginScreen::sendPasswordReset(const QString& email) {
    // Neither loading_ nor the error label is touched: the page stays usable, and the outcome
    // appears in the snack bar.
    const AppServices services = services_;
    runAsyncOn(
        workerPool(), this, [services, email] { AccountOnboarding(services).sendPasswordReset(email); },
        [this] {
            showSnackBar(kResetSent);
            emit operationFinished();
        },
        [this](const std::exception_ptr& error) {
            // The general sentence stands unless an account error brings its own message. Errors
            // of other types keep it and put their detail in the log.
            QString text = kResetFailed;
            try {
                std::rethrow_exception(error);
            } catch (const AuthError& e) {
                if (!e.message().isEmpty()) text = e.message();
            } catch (...) {
                qWarning().noquote() << QStringLiteral("LoginScreen._forgotPassword: ")
                                     << quorvel::errorText(error);
            }
            showSnackBar(text);
            emit operationFinished();
        });
}

// Asks for the authenticator code and passes it on. An account whose factors are all of other
// kinds cannot be finished here and gets an error message instead.
void LoginScreen::completeMfaSignIn(std::shared_ptr<MultiFactorResolver> resolver) {
    const std::optional<QString> totp = AccountOnboarding::totpEnrolment(resolver.get());
    if (!totp) {
        setError(kUnsupportedFactorMessage);
        return;
    }
    const QString enrolmentId = *totp;
    auto* dialog = new TwoFactorDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The handler holds the resolver, which keeps the half-finished sign-in alive while the dialog
    // is open. Closing the dialog or leaving the code empty drops it, and the user stays signed
    // out.
    connect(dialog, &QDialog::finished, this, [this, dialog, resolver, enrolmentId](int result) {
        if (result != QDialog::Accepted) return;
        const QString code = dialog->code();
        if (code.isEmpty()) return;
        resolveSecondFactor(resolver, enrolmentId, code);
    });
    dialog->open();
}

void LoginScreen::resolveSecondFactor(std::shared_ptr<MultiFactorResolver> resolver,
                                      const QString& enrolmentId, const QString& code) {
    setLoading(true);
    setError({});
    const AppServices services = services_;
    runAsyncOn(
        workerPool(), this,
        [services, resolver, enrolmentId, code] {
            // The reference stays valid for the whole call because the worker owns a share of the
            // resolver.
            AccountOnboarding(services).completeSecondFactor(*resolver, enrolmentId, code);
        },
        [this] { finish(); },
        [this](const std::exception_ptr& error) {
            showFailure("LoginScreen._completeMfaSignIn", error);
            finish();
        });
}

void LoginScreen::signInWithGoogle() {
    if (loading_) return;
    setLoading(true);
    setError({});
    // Each attempt has its own object, which serves both to stop the worker and to tell attempts
    // apart. If attempt A is cancelled and B started, googleSignIn_ points to B; a late callback
    // of A finds a different pointer and leaves B's progress page alone.
    auto cancellation = std::make_shared<SignInCancellation>();
    googleSignIn_ = cancellation;
    // Shown before taking focus, as a hidden button cannot have it; setLoading(true) has already
    // brought its page to the front.
    cancelGoogle_->setVisible(true);
    googleWait_->setVisible(true);
    cancelGoogle_->setFocus(Qt::OtherFocusReason);
    const AppServices services = services_;
    // The wait on the browser holds a thread of the screen's own pool, never of Qt's shared one.
    runAsyncOn(
        workerPool(), this,
        [services, cancellation] { AccountOnboarding(services).signInWithGoogle(cancellation); },
        [this, cancellation] {
            if (googleSignIn_ != cancellation) return;  // cancelled meanwhile
            endGoogleWait();
            finish();
        },
        [this, cancellation](const std::exception_ptr& error) {
            if (googleSignIn_ != cancellation) return;
            // The wait is closed before finish(), so the Cancel button and hint are gone when the
            // progress page is next used.
            endGoogleWait();
            showGoogleFailure(error);
            finish();
        });
}

// Reached from the Cancel button and from Escape. It does not wait for the worker: the screen is
// usable at once, and the worker's callbacks are ignored because googleSignIn_ no longer matches.
void LoginScreen::cancelGoogleSignIn() {
    if (!googleSignIn_) return;
    googleSignIn_->cancel();
    endGoogleWait();
    setError({});
    finish();
    // Comes after finish(), whose setLoading(false) may have put focus elsewhere; this returns it
    // to the button that started the attempt.
    google_->setFocus(Qt::OtherFocusReason);
}

void LoginScreen::endGoogleWait() {
    googleSignIn_.reset();
    cancelGoogle_->setVisible(false);
    googleWait_->setVisible(false);
}

void LoginScreen::loadGoogleLogo() {
    runAsyncOn(
        workerPool(), this,
        [] {
            // The setting is read on the worker too. An empty address means no download and gives
            // a null image, as a failed one does.
            const QString url = AppConfig::string(kGoogleLogoUrlKey, kDefaultGoogleLogoUrl).trimmed();
            return url.isEmpty() ? QImage() : WebImageCache::get(url);
        },
        [this](QImage image) {
            googleLogo_ = std::move(image);
            refreshIcons();
            emit googleLogoSettled(!googleLogo_.isNull());
        },
        [this](const std::exception_ptr&) { emit googleLogoSettled(false); });
}

void LoginScreen::loadServerChoice() {
    runAsyncOn(
        workerPool(), this, [] { return ServerChoice::load(); },
        [this](ServerChoice choice) { showServerChoice(choice); },
        [this](const std::exception_ptr& error) {
            qWarning().noquote() << QStringLiteral("LoginScreen: server choice: ")
                                 << quorvel::errorText(error);
            // An unreadable choice is shown as the default one, so the button still appears and a
            // new choice can be made.
            showServerChoice(ServerChoice{});
        });
}

// Called after loading and again after the dialog saves. It changes what is displayed and what the
// dialog starts from; services_ stays as it was, so this screen goes on using the services it was
// built with.
void LoginScreen::showServerChoice(const ServerChoice& choice) {
    serverChoice_ = choice;
    serverChoiceLoaded_ = true;
    server_->setText(QStringLiteral("Server: ") + choice.label());
    server_->setAccessibleName(server_->text());
    server_->setVisible(true);
    emit serverChoiceShown();
}

void LoginScreen::openServerDialog() {
    // A second click brings the open dialog to the front, so there are never two of them editing
    // the choice.
    if (serverDialog_ && serverDialog_->isVisible()) {
        serverDialog_->raise();
        serverDialog_->activateWindow();
        return;
    }
    auto* dialog = new ServerDialog(serverChoice_, this);
    serverDialog_ = dialog;
    // Ending a dialog only hides it; this one goes with it.
    connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);
    connect(dialog, &ServerDialog::choiceSaved, this,
            [this](const ServerChoice& choice) { showServerChoice(choice); });
    dialog->open();
}

void LoginScreen::refreshIcons() {
    // Style and palette events can arrive before buildCard() has made the fields.
    if (!email_ || !password_ || !google_) return;
    const AppTheme& theme = AppThemes::current();
    const QColor iconColor = theme.colors.onSurfaceVariant;
    emailIcon_->setIcon(AppIcons::icon(AppIcon::email, iconColor, kFieldIconSize));
    lockIcon_->setIcon(AppIcons::icon(AppIcon::lock, iconColor, kFieldIconSize));
    // The picture matches the toggle's text: an open eye while the password is masked, as a click
    // will reveal it.
    obscureToggle_->setIcon(
        AppIcons::icon(obscure_ ? AppIcon::visibility : AppIcon::visibilityOff, iconColor, kFieldIconSize));
    if (!googleLogo_.isNull()) {
        // Scaled to fit 36 by 36, twice the icon size, to stay sharp on dense displays. The
        // proportions are kept: a picture of 72 by 48 becomes 36 by 24.
        google_->setIcon(QIcon(QPixmap::fromImage(googleLogo_.scaled(
            QSize(kGoogleIconSize, kGoogleIconSize) * 2, Qt::KeepAspectRatio, Qt::SmoothTransformation))));
    } else {
        google_->setIcon(AppIcons::icon(AppIcon::login, theme.textButtonForeground, kGoogleIconSize));
    }
}

bool LoginScreen::eventFilter(QObject* watched, QEvent* event) {
    // On a wide window the side margins grow so that the column keeps its width in the middle.
    if (watched == page_ && event->type() == QEvent::Resize) {
        // The width beyond kMaxCardWidth is split between the two sides. A page 200 pixels wider
        // gets 100 on each; one only 30 wider would get 15, so the minimum of 24 applies.
        const int side = std::max(kPageMarginH, (page_->width() - kMaxCardWidth) / 2);
        page_->layout()->setContentsMargins(side, kPageMarginV, side, kPageMarginV);
    }
    // The resize is only observed; the page still handles it itself.
    return QWidget::eventFilter(watched, event);
}

void LoginScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Typing starts in the first field, as the screen asks for the address first.
    if (!isAncestorOf(QApplication::focusWidget()) && email_->isEnabled()) email_->setFocus();
}

void LoginScreen::changeEvent(QEvent* event) {
    // The icons are pixmaps painted in a fixed colour and do not follow a theme change by
    // themselves, so they are drawn again.
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange) refreshIcons();
    QWidget::changeEvent(event);
}

}  // namespace quorvel

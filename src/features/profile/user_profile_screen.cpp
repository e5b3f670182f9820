/*
 * Shows a profile form behind a loading page, fills it from a background read and writes the edits
 * back when the user saves. The constructor builds every widget, then starts the load; its result
 * or its fallback ends in onProfile, which fills the fields, raises loaded_ and turns to the form.
 * Choices wait in defaultCurrency_ and myCurrencies_ until save() sends them. Work lambdas run on
 * the worker pool with copies of what they need and leave widgets to the callbacks. loaded_,
 * saving_ and deleting_ hold off actions that come too early or twice.
 */
#include "features/profile/user_profile_screen.h"

#include "features/profile/my_currencies_dialog.h"
#include "shared/models/currency.h"
#include "shared/platform/app_config.h"
#include "shared/platform/desktop_opener.h"
#include "shared/platform/worker_pools.h"
#include "shared/services/user_repository.h"
#include "shared/themes/app_icons.h"
#include "shared/themes/app_themes.h"
#include "shared/view_components/app_header.h"
#include "shared/view_components/confirm_dialog.h"
#include "shared/view_components/field_error.h"
#include "shared/view_components/outside_click_dismissal.h"
#include "shared/view_components/progress_spinner.h"
#include "shared/view_components/run_async.h"
#include "shared/view_components/snack_bar_messenger.h"
#include "vantrey_design/src/components/vantrey_about_footer.h"

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QCoreApplication>
#include <QDebug>
#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <QThreadPool>
#include <QVBoxLayout>

#include <stdexcept>

namespace quorvel {

namespace {

constexpr int kMaxColumnWidth = 560;
constexpr int kFieldIconSize = 20;
constexpr int kButtonHeight = 40;
const QString kProductName = QStringLiteral("Quorvel");
const QString kCompanyName = QStringLiteral("Vantrey App Development");

// The buddy link is how assistive technology finds the label of a control, so each caption has to
// be given the widget it stands above.
QLabel* fieldCaption(const QString& text, QWidget* buddy, QWidget* parent) {
    auto* caption = new QLabel(text, parent);
    caption->setProperty("role", "fieldLabel");
    caption->setBuddy(buddy);
    return caption;
}

// With NoFrame the widget draws no line of its own; its look has to come from styling that matches
// the role property.
QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setProperty("role", "divider");
    line->setFrameShape(QFrame::NoFrame);
    return line;
}

// "EUR" with the name "Euro" gives "EUR — Euro"; with an empty name the code stands alone, without
// a dangling dash.
QString currencyItemText(const QString& code, const QString& name) {
    return name.isEmpty() ? code : code + QStringLiteral(" \u2014 ") + name;
}

}  // namespace

// The layout has to exist before the load starts, because onProfile writes straight into the
// widgets that buildLayout creates.
UserProfileScreen::UserProfileScreen(AppServices services, QWidget* parent)
    : QWidget(parent), services_(std::move(services)) {
    setObjectName(QStringLiteral("UserProfileScreen"));
    buildLayout();
    loadProfile();
}

UserProfileScreen::~UserProfileScreen() = default;

QThreadPool* UserProfileScreen::workerPool() { return WorkerPools::pool(QStringLiteral("userProfile"), 2); }

// --- layout ---------------------------------------------------------------------------------------------

void UserProfileScreen::buildLayout() {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    header_ = new AppHeader(QStringLiteral("Profile"), {}, {}, true, this);
    column->addWidget(header_);

    // The order in which pages are added is their index: the loading page is 0 and the form is 1.
    // onProfile switches by that number, so a page inserted before the form would break it.
    pages_ = new QStackedWidget(this);
    column->addWidget(pages_, 1);

    // Until the first load ends: a centred progress indicator.
    auto* loading = new QWidget(pages_);
    auto* loadingLayout = new QVBoxLayout(loading);
    loadingSpinner_ = new ProgressSpinner(32, loading);
    loadingSpinner_->setAccessibleName(QStringLiteral("Loading"));
    loadingLayout->addStretch(1);
    loadingLayout->addWidget(loadingSpinner_, 0, Qt::AlignCenter);
    loadingLayout->addStretch(1);
    pages_->addWidget(loading);

    auto* scroll = new QScrollArea(pages_);
    // The form follows the viewport's width. With the horizontal bar switched off, anything that
    // cannot shrink to that width is cut off rather than scrolled to.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFocusPolicy(Qt::NoFocus);  // a click beside the fields leaves focus on a control
    scroll->setWidget(buildForm());
    pages_->addWidget(scroll);
    pages_->setCurrentIndex(0);

    // Ctrl+S saves from anywhere on the screen, as Enter does in the name field.
    auto* saveShortcut = new QShortcut(QKeySequence::Save, this);
    // With this context the shortcut works while focus is on the screen or one of its children,
    // and not while it is in a separate dialog window.
    saveShortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(saveShortcut, &QShortcut::activated, this, [this] {
        if (loaded_ && !saving_) save();
    });

    // Has to come after buildForm, since it uses the icons, labels and fields made there without
    // checking them for null.
    refreshColours();
}

// Creates the form's widgets and wires their signals; values arrive later through onProfile. The
// page is returned without a parent, and the scroll area takes ownership of it in setWidget.
QWidget* UserProfileScreen::buildForm() {
    auto* page = new QWidget();
    auto* centring = new QHBoxLayout(page);
    centring->setContentsMargins(16, 20, 16, 0);
    auto* body = new QWidget(page);
    body->setMaximumWidth(kMaxColumnWidth);
    auto* rows = new QVBoxLayout(body);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    // The body has a maximum width and no alignment, so on a wide window the layout centres it in
    // its cell: a cell of 960 pixels leaves 200 on each side of the 560.
    centring->addWidget(body, 1);

    // 1. Display name.
    displayName_ = new QLineEdit(body);
    displayName_->setObjectName(QStringLiteral("ProfileDisplayName"));
    displayName_->setAccessibleName(QStringLiteral("Display name"));
    // The limit holds for setText as well as for typing, so it applies to the name that onProfile
    // puts in too.
    displayName_->setMaxLength(100);
    // textEdited reports the user's own edits and not setText, so this clears the error that
    // save() tied to the field as soon as the name is changed by hand.
    connect(displayName_, &QLineEdit::textEdited, this, [this] { FieldError::tie(displayName_, {}); });
    displayName_->setMinimumHeight(kButtonHeight);
    // Added with an empty icon; refreshColours draws the real one and redraws it when the theme
    // changes.
    displayNameIcon_ = displayName_->addAction(QIcon(), QLineEdit::LeadingPosition);
    // The field's icon is drawn as a button of its own: heard apart from the field it decorates.
    displayNameIcon_->setText(QStringLiteral("Display name icon"));
    rows->addWidget(fieldCaption(QStringLiteral("Display name"), displayName_, body));
    rows->addSpacing(4);
    rows->addWidget(displayName_);
    rows->addSpacing(16);

    // 2. E-mail, for reference only.
    emailField_ = new QLineEdit(body);
    emailField_->setObjectName(QStringLiteral("ProfileEmail"));
    emailField_->setAccessibleName(QStringLiteral("Email"));
    // Read-only rather than disabled, so the address can still take focus, be selected and be
    // copied.
    emailField_->setReadOnly(true);
    emailField_->setMinimumHeight(kButtonHeight);
    emailIcon_ = emailField_->addAction(QIcon(), QLineEdit::LeadingPosition);
    emailIcon_->setText(QStringLiteral("Email icon"));
    rows->addWidget(fieldCaption(QStringLiteral("Email"), emailField_, body));
    rows->addSpacing(4);
    rows->addWidget(emailField_);
    rows->addSpacing(16);

    // 3. Default currency; kept on screen until "Save".
    currency_ = new QComboBox(body);
    currency_->setObjectName(QStringLiteral("ProfileDefaultCurrency"));
    currency_->setAccessibleName(QStringLiteral("Default currency"));
    currency_->setMinimumHeight(kButtonHeight);
    currency_->setMaxVisibleItems(12);
    // The code is stored as item data beside the visible text. selectCurrency finds entries by it
    // and the activated handler reads it back, so the wording of an item can change freely.
    for (const Currency& c : builtInCurrencies())
        currency_->addItem(currencyItemText(c.code, c.name), c.code);
    currencyIcon_ = new QLabel(currency_);
    // Lets clicks on the icon through to the combo box underneath, so they open the list.
    currencyIcon_->setAttribute(Qt::WA_TransparentForMouseEvents);
    currencyIcon_->setFixedSize(kFieldIconSize, kFieldIconSize);
    // Placed by hand because no layout manages it: x is 12 and y is (40 - 20) / 2 = 10, so it ends
    // at 32. refreshColours pads the text to 40 less the outline width, which leaves a gap of 8.
    // With outlines of 1 and 2 pixels the padding is 39 and 38, and the text does not shift on
    // focus.
    currencyIcon_->move(12, (kButtonHeight - kFieldIconSize) / 2);
    // activated comes from a choice by the user, not from setCurrentIndex, which is why
    // selectCurrency sets defaultCurrency_ itself.
    connect(currency_, &QComboBox::activated, this,
            [this](int index) { defaultCurrency_ = currency_->itemData(index).toString(); });
    rows->addWidget(fieldCaption(QStringLiteral("Default currency"), currency_, body));
    rows->addSpacing(4);
    rows->addWidget(currency_);
    rows->addSpacing(16);

    // The currencies the converter and the rate history offer; kept on screen until "Save".
    myCurrenciesField_ = new QPushButton(body);
    myCurrenciesField_->setObjectName(QStringLiteral("ProfileMyCurrencies"));
    myCurrenciesField_->setProperty("variant", "outlined");
    myCurrenciesField_->setMinimumHeight(kButtonHeight);
    // Outside a dialog a push button ignores Enter unless it is auto-default. The key would then
    // climb to keyPressEvent and save the profile instead of pressing this button; the same goes
    // for the buttons below.
    myCurrenciesField_->setAutoDefault(true);
    myCurrenciesField_->setCursor(Qt::PointingHandCursor);
    myCurrenciesField_->setToolTip(QStringLiteral("Choose your currencies"));
    connect(myCurrenciesField_, &QPushButton::clicked, this, &UserProfileScreen::chooseMyCurrencies);
    // A chevron at the right end, as the drop-down above has: the field opens a choice.
    auto* inside = new QHBoxLayout(myCurrenciesField_);
    inside->setContentsMargins(0, 0, 12, 0);
    inside->addStretch(1);
    myCurrenciesChevron_ = new QLabel(myCurrenciesField_);
    // Presses on the chevron go to the button behind it.
    myCurrenciesChevron_->setAttribute(Qt::WA_TransparentForMouseEvents);
    myCurrenciesChevron_->setFixedSize(16, 16);
    inside->addWidget(myCurrenciesChevron_, 0, Qt::AlignVCenter);
    rows->addWidget(fieldCaption(QStringLiteral("My currencies"), myCurrenciesField_, body));
    rows->addSpacing(4);
    rows->addWidget(myCurrenciesField_);
    rows->addSpacing(4);
    auto* myCurrenciesHint = new QLabel(
        QStringLiteral("Offered by the currency converter and shown in the exchange rate history."), body);
    myCurrenciesHint->setProperty("role", "muted");
    myCurrenciesHint->setWordWrap(true);
    rows->addWidget(myCurrenciesHint);
    // Gives the field its empty wording before the load ends. myCurrencies_ and
    // storedMyCurrencies_ are both empty at this point, so this does not count as a change to
    // write.
    setMyCurrencies({});
    rows->addSpacing(24);

    // 4. Save, with its progress inside the button.
    save_ = new QPushButton(QStringLiteral("Save"), body);
    save_->setObjectName(QStringLiteral("ProfileSave"));
    SnackBarMessenger::keepClear(save_);
    // Set explicitly because setSaving empties the button's text during a write, and the button
    // would otherwise lose its name for a screen reader.
    save_->setAccessibleName(QStringLiteral("Save"));
    save_->setMinimumHeight(kButtonHeight);
    save_->setAutoDefault(true);
    save_->setCursor(Qt::PointingHandCursor);
    auto* saveInside = new QHBoxLayout(save_);
    saveInside->setContentsMargins(0, 0, 0, 0);
    saveSpinner_ = new ProgressSpinner(18, save_);
    saveSpinner_->setAccessibleName(QStringLiteral("Saving"));
    // An explicit hide keeps the spinner hidden when the form is shown; setSaving brings it out.
    saveSpinner_->hide();
    saveInside->addWidget(saveSpinner_, 0, Qt::AlignCenter);
    connect(save_, &QPushButton::clicked, this, &UserProfileScreen::save);
    rows->addWidget(save_);
    rows->addSpacing(12);

    // 5. Sign out, at once.
    signOut_ = new QPushButton(QStringLiteral("Sign out"), body);
    signOut_->setObjectName(QStringLiteral("ProfileSignOut"));
    signOut_->setAccessibleName(QStringLiteral("Sign out"));
    signOut_->setProperty("variant", "outlined");
    signOut_->setMinimumHeight(kButtonHeight);
    signOut_->setAutoDefault(true);
    signOut_->setCursor(Qt::PointingHandCursor);
    connect(signOut_, &QPushButton::clicked, this, &UserProfileScreen::signOut);
    rows->addWidget(signOut_);
    rows->addSpacing(20);

    // 6. Deleting the account, set apart.
    rows->addWidget(divider(body));
    rows->addSpacing(20);
    delete_ = new QPushButton(QStringLiteral("Delete Account"), body);
    delete_->setObjectName(QStringLiteral("ProfileDeleteAccount"));
    delete_->setAccessibleName(QStringLiteral("Delete Account"));
    delete_->setProperty("variant", "outlined");
    delete_->setProperty("danger", true);
    delete_->setMinimumHeight(kButtonHeight);
    delete_->setAutoDefault(true);
    delete_->setCursor(Qt::PointingHandCursor);
    connect(delete_, &QPushButton::clicked, this, &UserProfileScreen::deleteAccount);
    rows->addWidget(delete_);
    rows->addSpacing(20);

    // 7. The about footer, once the support address is read.
    rows->addWidget(divider(body));
    rows->addSpacing(16);
    // An empty layout that holds the footer's place among the rows, as the footer itself is not
    // created until onProfile runs.
    footerSlot_ = new QVBoxLayout();
    footerSlot_->setContentsMargins(0, 0, 0, 0);
    rows->addLayout(footerSlot_);
    rows->addStretch(1);

    // Each call places its second widget right after its first, so the pairs have to follow one
    // another as a chain. onProfile adds the last link, from the delete button to the footer.
    setTabOrder(displayName_, emailField_);
    setTabOrder(emailField_, currency_);
    setTabOrder(currency_, myCurrenciesField_);
    setTabOrder(myCurrenciesField_, save_);
    setTabOrder(save_, signOut_);
    setTabOrder(signOut_, delete_);
    return page;
}

// --- load -----------------------------------------------------------------------------------------------

void UserProfileScreen::loadProfile() {
    // The worker gets its own copy, so it does not reach into the screen, which may be closed
    // while the read is still running.
    const AppServices services = services_;
    runAsyncOn(
        workerPool(), this,
        [services] {
            Profile profile;
            std::optional<User> user;
            // Without a database the signed-in account supplies the user, while the currency keeps
            // the struct's "GBP" and the list of chosen currencies stays empty.
            if (services.database) {
                const UserRepository repository(services.database, services.auth, services.clock);
                user = repository.getCurrentUser();
                profile.defaultCurrency = repository.getDefaultCurrency();
                profile.myCurrencies = repository.getExplicitlyEnabledCurrencies();
            } else if (std::optional<AuthUser> signedIn = services.auth->currentUser()) {
                user = User::fromAuthUser(*signedIn);
            }
            // A database that returns no user still leaves the account's address to show; the
            // display name is then empty.
            if (user) {
                profile.displayName = user->displayName.value_or(QString());
                profile.email = user->email;
            } else if (std::optional<AuthUser> signedIn = services.auth->currentUser()) {
                profile.email = signedIn->email.value_or(QString());
            }
            profile.supportEmail = AppConfig::string(kSupportEmailKey, kDefaultSupportEmail).trimmed();
            return profile;
        },
        [this](const Profile& profile) { onProfile(profile); },
        [this](const std::exception_ptr& error) {
            // The reads give their defaults themselves; anything else still leaves a usable screen.
            qDebug().noquote() << "UserProfileScreen._loadProfile:" << errorText(error);
            // Name and e-mail stay empty and the currency is "GBP" from the struct. Going through
            // onProfile matters even now: it sets loaded_ and leaves the loading page.
            Profile fallback;
            fallback.supportEmail = kDefaultSupportEmail;
            onProfile(fallback);
        });
}

// Runs once, from one of loadProfile's two callbacks. It creates a footer and appends it to the
// slot, so a second call would leave two of them on the form.
void UserProfileScreen::onProfile(const Profile& profile) {
    displayName_->setText(profile.displayName);
    email_ = profile.email;
    emailField_->setText(email_);
    // Setting the text leaves the cursor at its end; moving it to the start shows the beginning of
    // an address too long for the field.
    emailField_->setCursorPosition(0);
    selectCurrency(profile.defaultCurrency.isEmpty() ? QStringLiteral("GBP") : profile.defaultCurrency);
    // The stored list and the one on screen start out equal, which is what lets save() tell
    // whether the user has changed it.
    storedMyCurrencies_ = profile.myCurrencies;
    setMyCurrencies(profile.myCurrencies);
    supportEmail_ = profile.supportEmail;

    vantrey::VantreyAboutFooter::Options options;
    options.applicationName = kProductName;
    options.companyName = kCompanyName;
    options.supportEmail = supportEmail_;
    // The notice can be asked for after a slow answer from the desktop, so the lambda holds the
    // screen weakly and does nothing once it is gone.
    QPointer<UserProfileScreen> self(this);
    const QString address = supportEmail_.trimmed();
    const auto tell = [self, address](const QString& text, int seconds) {
        if (!self) return;
        SnackBarMessenger* messenger = SnackBarMessenger::of(self);
        if (!messenger) return;
        // The notice names the address; the snack bar also copies it, to paste into any mail program.
        messenger->show(text, seconds, QStringLiteral("Copy address"),
                        [address] { QGuiApplication::clipboard()->setText(address); });
    };
    // The desktop's mail program, reported missing only when none is set up (not merely once xdg-open ran).
    // Asking the desktop can take seconds, so it runs on the screen's pool and a failure is told when known.
    options.launchUrl = [this, tell, address](const QUrl& url) {
        runAsyncOn(
            workerPool(), this, [url] { return DesktopOpener::open(url).opened; },
            [tell, address](bool opened) {
                // A normal answer that nothing was opened and an exception, handled below, lead to
                // the same notice.
                if (!opened)
                    tell(vantrey::VantreyAboutFooter::noMailClientText(address),
                         vantrey::VantreyAboutFooter::kNoticeSeconds);
            },
            [tell, address](const std::exception_ptr&) {
                tell(vantrey::VantreyAboutFooter::noMailClientText(address),
                     vantrey::VantreyAboutFooter::kNoticeSeconds);
            });
        // Returned before the desktop has answered, so it says that the request was taken on, not
        // that a mail program opened. A failure is reported later by the callbacks above.
        return true;
    };
    options.notify = tell;
    footer_ = new vantrey::VantreyAboutFooter(std::move(options));
    // Adding the footer to the layout also gives it its parent. This has to come before
    // setTabOrder, which needs both widgets in the same window.
    footerSlot_->addWidget(footer_);
    setTabOrder(delete_, footer_->supportEmailButton());

    // Raised after the fields are filled, because from here on save() and chooseMyCurrencies
    // accept work and read those values.
    loaded_ = true;
    pages_->setCurrentIndex(1);
    // A load that ends while the screen is hidden leaves the focus where it is.
    if (isVisible()) displayName_->setFocus(Qt::OtherFocusReason);
    emit profileLoaded();
}

// Makes the code the current entry, adding one if the list has none, and records it as the value
// to save.
void UserProfileScreen::selectCurrency(const QString& code) {
    int index = currency_->findData(code);
    if (index < 0) {
        // A code from elsewhere (another program, an older version) stays as it is rather than being replaced
        // by the first entry when the user saves only a new name.
        const Currency described = currencyFromCodeOrDefault(code);
        // The lookup may answer with a default currency for a code it does not know, so its name
        // is used only if its code matches. An unknown "XYZ" is therefore listed as plain "XYZ",
        // not under another currency's name.
        currency_->addItem(currencyItemText(code, described.code == code ? described.name : QString()), code);
        index = currency_->count() - 1;
    }
    currency_->setCurrentIndex(index);
    defaultCurrency_ = code;
}

// Changes what the screen holds and shows, but leaves storedMyCurrencies_ alone; the difference
// between the two is what makes save() write the list.
void UserProfileScreen::setMyCurrencies(const QStringList& codes) {
    myCurrencies_ = codes;
    const QString summary = myCurrenciesSummary(codes);
    myCurrenciesField_->setText(summary);
    // The whole list, for a long choice, in the tooltip; the field is heard by its caption and what it shows.
    myCurrenciesField_->setToolTip(codes.isEmpty() ? QStringLiteral("Choose your currencies")
                                                   : codes.join(QStringLiteral(", ")));
    myCurrenciesField_->setAccessibleName(QStringLiteral("My currencies"));
    myCurrenciesField_->setAccessibleDescription(summary);
}

QString UserProfileScreen::myCurrenciesSummary(const QStringList& codes) {
    if (codes.isEmpty()) return QStringLiteral("None chosen \u2014 every currency is offered");
    constexpr int kNamed = 8;
    // Eight codes are still listed in full; nine give the first eight followed by " and 1 more".
    if (codes.size() <= kNamed) return codes.join(QStringLiteral(", "));
    return codes.mid(0, kNamed).join(QStringLiteral(", ")) +
           QStringLiteral(" and %1 more").arg(codes.size() - kNamed);
}

// --- actions --------------------------------------------------------------------------------------------

void UserProfileScreen::chooseMyCurrencies() {
    // A choice made before the load ended would be overwritten by onProfile.
    if (!loaded_) return;
    auto* dialog = new MyCurrenciesDialog(myCurrencies_, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<UserProfileScreen> self(this);
    // The raw dialog pointer is still good here: delete-on-close defers the deletion to the event
    // loop, after this handler has read the ticked codes.
    connect(dialog, &QDialog::accepted, this, [self, dialog] {
        if (self) self->setMyCurrencies(dialog->chosenCodes());
    });
    // finished comes after "Done" and after "Cancel" alike, so focus returns to the field either
    // way. After "Done" it follows accepted, so listeners to myCurrenciesChosen already find the
    // new list.
    connect(dialog, &QDialog::finished, this, [self] {
        if (self) self->myCurrenciesField_->setFocus(Qt::OtherFocusReason);
        if (self) emit self->myCurrenciesChosen();
    });
    // A click outside the dialog answers "Cancel", as Escape does.
    OutsideClickDismissal::open(dialog);
}

void UserProfileScreen::save() {
    // Button, Ctrl+S and Enter all end up here, so this check holds even for a caller that makes
    // none of its own.
    if (!loaded_ || saving_) return;
    // A name made of spaces counts as empty. The trimmed form is what gets written, while the
    // field keeps the text as typed.
    const QString name = displayName_->text().trimmed();
    if (name.isEmpty()) {
        showMessage(QStringLiteral("Display name cannot be empty."));
        // The message passes; the field keeps it for a screen reader until the name is typed again.
        FieldError::tie(displayName_, QStringLiteral("Display name cannot be empty."));
        displayName_->setFocus();
        // Sent for a refused name too, so whoever waits for the save to end is not left waiting;
        // saving_ was not raised on this path.
        emit saveFinished();
        return;
    }
    // Raised before the work is queued, so a second request made meanwhile is turned away by the
    // check at the top.
    setSaving(true);
    const AppServices services = services_;
    // Copied now because the fields stay usable during the write; a later choice belongs to the
    // next save.
    const QString code = defaultCurrency_;
    // Written only when changed, so that a user who never chose keeps the absent field (and its fallbacks).
    const std::optional<QStringList> myCurrencies =
        myCurrencies_ != storedMyCurrencies_ ? std::optional<QStringList>(myCurrencies_) : std::nullopt;
    runAsyncOn(
        workerPool(), this,
        [services, name, code, myCurrencies] {
            // Thrown rather than returned, so that a missing database takes the error callback,
            // which tells the user and enables the button again.
            if (!services.database) throw std::runtime_error("No database is open.");
            const UserRepository repository(services.database, services.auth, services.clock);
            // The steps run in this order and an exception ends them: a failure here means that
            // neither the account's name nor the currencies are touched.
            repository.updateUserFields(ValueMap{{QStringLiteral("displayName"), name}});
            if (services.auth->currentUser()) services.auth->updateDisplayName(name);
            // The same write as saveDefaultCurrency, but a failure reaches the user instead of only the log.
            ValueMap preferences{{QStringLiteral("defaultCurrency"), code}};
            // An absent value means unchanged, while an empty list is a real value. If EUR and USD
            // were stored and the user unticks both, the empty list is written; if nothing was
            // changed, the key is left out.
            if (myCurrencies) preferences.insert(QStringLiteral("enabledCurrencies"), Value(*myCurrencies));
            repository.updateUserFields(preferences);
            return myCurrencies;
        },
        [this](const std::optional<QStringList>& written) {
            // Takes the list that was written, not the one on screen now. A choice made during the
            // write still differs from it and goes out with the next save.
            if (written) storedMyCurrencies_ = *written;
            showMessage(QStringLiteral("Profile saved."));
            setSaving(false);
            emit saveFinished();
        },
        [this](const std::exception_ptr& error) {
            // storedMyCurrencies_ stays as it was, so the next attempt sends the changed list
            // again.
            showMessage(QStringLiteral("Failed to save: ") + errorText(error));
            setSaving(false);
            emit saveFinished();
        });
}

void UserProfileScreen::signOut() {
    // A shared pointer of its own keeps the service alive for the worker even if the screen is
    // destroyed first.
    std::shared_ptr<AuthService> auth = services_.auth;
    // The frame's gate follows the state change and closes this screen.
    runAsyncOn(
        workerPool(), this, [auth] { auth->signOut(); }, [] {},
        [this](const std::exception_ptr& error) {
            showMessage(QStringLiteral("Error signing out: ") + errorText(error));
        });
}

void UserProfileScreen::deleteAccount() {
    // deleting_ is raised in purgeAccount, once the user has confirmed, and lowered when the
    // answer arrives.
    if (deleting_) return;
    ConfirmDialog::Options options;
    options.title = QStringLiteral("Delete Account");
    options.text = QStringLiteral("This will permanently delete your account. This action cannot be undone.");
    options.confirmText = QStringLiteral("Delete");
    options.tone = ConfirmDialog::Options::Tone::danger;
    auto* dialog = new ConfirmDialog(this, options);
    dialog->setObjectName(QStringLiteral("DeleteAccountDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<UserProfileScreen> self(this);
    // Any result other than Accepted counts as declined and ends the request here. After a
    // confirmation, deleteFinished follows only if the deletion fails.
    connect(dialog, &QDialog::finished, this, [self](int result) {
        if (!self) return;
        if (result == QDialog::Accepted) {
            self->purgeAccount();
        } else {
            emit self->deleteFinished();
        }
    });
    // A click outside the dialog answers "Cancel", as Escape does.
    OutsideClickDismissal::open(dialog);
}

void UserProfileScreen::purgeAccount() {
    // Also disables "Sign out", so the session is not ended from this screen while the account is
    // being removed.
    setDeleting(true);
    const AppServices services = services_;
    // The sign-out closes this screen before the answer comes back, so the frame's messenger carries it: the
    // sign-in screen then says what happened.
    QPointer<UserProfileScreen> self(this);
    QPointer<SnackBarMessenger> messenger(SnackBarMessenger::of(this));
    // Without a messenger the screen itself is the context. Both are captured weakly and checked
    // separately, since either may be gone when the answer arrives.
    QObject* context = messenger ? static_cast<QObject*>(messenger.data()) : this;
    runAsyncOn(
        workerPool(), context,
        [services] { UserRepository(services.database, services.auth, services.clock).purgeUserAccount(); },
        [self, messenger] {
            if (messenger) messenger->show(QStringLiteral("Your account has been deleted."));
            if (self) self->setDeleting(false);
        },
        [self](const std::exception_ptr& error) {
            if (!self) return;
            QString text;
            try {
                // Rethrown so that the catch clauses can sort the failure by type: authentication
                // errors get wording of their own, and everything else falls to the general text.
                std::rethrow_exception(error);
            } catch (const AuthError& e) {
                // The account service wants a fresh sign-in for this step, so the text tells the
                // user what to do instead of showing the raw error.
                if (e.code() == QStringLiteral("requires-recent-login")) {
                    text = QStringLiteral("Please sign out and sign back in before deleting your account.");
                } else {
                    text = e.message().isEmpty() ? QStringLiteral("Failed to delete account.") : e.message();
                }
            } catch (...) {
                text = QStringLiteral("Failed to delete account: ") + errorText(error);
            }
            self->showMessage(text);
            // The flag drops before the signal goes out, so a listener already sees isDeleting()
            // as false and can ask again. save() keeps the same order with setSaving and
            // saveFinished.
            self->setDeleting(false);
            emit self->deleteFinished();
        });
}

// --- state ----------------------------------------------------------------------------------------------

void UserProfileScreen::setSaving(bool saving) {
    // The flag turns away new saves from the keyboard, and the disabled button those from the
    // mouse. The text is emptied because the spinner sits in the middle of the same button.
    saving_ = saving;
    save_->setEnabled(!saving);
    save_->setText(saving ? QString() : QStringLiteral("Save"));
    saveSpinner_->setVisible(saving);
}

void UserProfileScreen::setDeleting(bool deleting) {
    deleting_ = deleting;
    delete_->setEnabled(!deleting);
    signOut_->setEnabled(!deleting);
}

void UserProfileScreen::showMessage(const QString& text) {
    // Without a messenger for this screen the message is dropped without an error.
    if (SnackBarMessenger* messenger = SnackBarMessenger::of(this)) messenger->show(text, kMessageSeconds);
}

// Icons are drawn in a fixed colour and the sheets contain literal colours, so neither follows a
// theme change by itself; this runs once after building and again from changeEvent. The sheets go
// on child widgets: one set on the screen itself would send it a StyleChange and bring it back
// here.
void UserProfileScreen::refreshColours() {
    const AppTheme& theme = AppThemes::current();
    const QColor iconColor = theme.colors.onSurfaceVariant;
    displayNameIcon_->setIcon(AppIcons::icon(AppIcon::personOutline, iconColor, kFieldIconSize));
    emailIcon_->setIcon(AppIcons::icon(AppIcon::email, iconColor, kFieldIconSize));
    currencyIcon_->setPixmap(AppIcons::pixmap(AppIcon::currencyExchange, iconColor, kFieldIconSize));
    myCurrenciesChevron_->setPixmap(AppIcons::pixmap(AppIcon::chevronRight, iconColor, 16));
    // A field the user opens: the text starts at the left like the fields above it.
    myCurrenciesField_->setStyleSheet(
        QStringLiteral(
            "QPushButton { text-align: left; padding-left: 12px; border-radius: %1px; border: %2px "
            "solid %3; color: %4; font-weight: 400; }")
            .arg(theme.fieldRadius)
            .arg(theme.fieldOutlineWidth)
            .arg(theme.fieldOutline.name(QColor::HexArgb), theme.colors.onSurface.name(QColor::HexArgb)));
    // Read-only: a lightly tinted field, so it does not look like one to type in.
    emailField_->setStyleSheet(QStringLiteral("QLineEdit { background: %1; color: %2; }")
                                   .arg(theme.colors.surfaceContainerHigh.name(QColor::HexArgb),
                                        theme.colors.onSurfaceVariant.name(QColor::HexArgb)));
    // Room for the icon before the code, in both the plain and the focused outline.
    currency_->setStyleSheet(
        QStringLiteral("QComboBox { padding-left: %1px; } QComboBox:focus { padding-left: %2px; }")
            .arg(12 + kFieldIconSize + 8 - theme.fieldOutlineWidth)
            .arg(12 + kFieldIconSize + 8 - theme.fieldFocusWidth));
    // Red outline as well as red text: the one action here that cannot be undone.
    delete_->setStyleSheet(
        QStringLiteral(
            "QPushButton { border-color: %1; } QPushButton:disabled { border-color: transparent; }")
            .arg(theme.danger.name(QColor::HexArgb)));
}

// A line edit passes Enter on to its parent after handling it, which is how the key gets from the
// name field to the screen.
void UserProfileScreen::keyPressEvent(QKeyEvent* event) {
    // Enter in any field saves; the buttons take their own Enter before it gets here.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (loaded_ && !saving_) save();
        // Accepted even when no save could start, so that Enter does not travel on to a parent
        // widget during a load or a write.
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void UserProfileScreen::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // These two events are how a new style or palette reaches the screen; other changes need no
    // redrawing of icons.
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange) refreshColours();
}

}  // namespace quorvel

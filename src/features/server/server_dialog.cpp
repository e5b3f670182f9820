/*
 * Lets the user choose whether groups are kept on this computer or on a server, and has them
 * confirm a server's certificate before it is used. The dialog is a small state machine: runMain
 * moves it forward from editing through connecting and confirming to saving, and reject moves it
 * back. Probing and saving run on worker threads, and their outcomes set the next step. A probed
 * identity is kept apart from the choice in force, which changes after a successful save. A
 * changed choice is announced by signal and followed by the restart hook.
 */
#include "features/server/server_dialog.h"

#include "shared/platform/restart_request.h"
#include "shared/platform/worker_pools.h"
#include "shared/themes/app_themes.h"
#include "shared/view_components/clear_button.h"
#include "shared/view_components/field_error.h"
#include "shared/view_components/figure_label_accessible.h"
#include "shared/view_components/progress_spinner.h"
#include "shared/view_components/run_async.h"

#include <QButtonGroup>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace quorvel {

namespace {

constexpr int kPairsPerLine = 8;

// The program's services are built again on the new choice; tests put their own hook in.
std::function<void()>& restartHook() {
    // One hook serves the whole process, and returning a reference lets setRestartHook replace it.
    // An empty function switches the restart off, since both users test it before scheduling it.
    static std::function<void()> hook = [] { requestRestart(); };
    return hook;
}

QString hostOf(const QString& baseUrl) {
    const QUrl url(baseUrl);
    // QUrl gives -1 when the address names no port, and then the host stands alone. Host "home"
    // with port 8443 gives "home:8443".
    return url.port() > 0 ? url.host() + QLatin1Char(':') + QString::number(url.port()) : url.host();
}

// Eight pairs a line, so that the 32 pairs read as a block that is easy to compare.
QString fingerprintBlock(const QString& fingerprint) {
    const QStringList pairs = fingerprint.split(QLatin1Char(':'));
    QStringList lines;
    for (qsizetype i = 0; i < pairs.size(); i += kPairsPerLine) {
        lines << pairs.mid(i, kPairsPerLine).join(QLatin1Char(':'));
    }
    // The colon stays at the end of each full line, so taking out the line breaks gives back the
    // original fingerprint. With 32 pairs there are four lines.
    return lines.join(QStringLiteral(":\n"));
}

QLabel* wrapped(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

}  // namespace

// Builds the controls for all steps at once and hides those that belong to later ones;
// updateControls shows them when their step comes. The spinner and several labels take connecting_
// or identity_ as parent, so those two containers must be initialised first. That order follows
// the member declarations in the class, not this list.
ServerDialog::ServerDialog(ServerChoice current, QWidget* parent)
    : QDialog(parent),
      current_(std::move(current)),
      thisComputer_(new QRadioButton(QStringLiteral("This computer"), this)),
      server_(new QRadioButton(QStringLiteral("A Quorvel server"), this)),
      address_(new QLineEdit(this)),
      error_(new QLabel(this)),
      connecting_(new QWidget(this)),
      connectingText_(new QLabel(connecting_)),
      spinner_(new ProgressSpinner(18, connecting_)),
      identity_(new QWidget(this)),
      identityText_(new QLabel(identity_)),
      fingerprint_(new QLabel(identity_)),
      warning_(new QLabel(this)),
      forget_(new QPushButton(QStringLiteral("Forget this server"), this)),
      cancel_(new QPushButton(QStringLiteral("Cancel"), this)),
      main_(new QPushButton(QStringLiteral("Connect"), this)) {
    setObjectName(QStringLiteral("ServerDialog"));
    setWindowTitle(QStringLiteral("Server"));
    setModal(true);
    setMinimumWidth(480);
    setMaximumWidth(600);

    auto* title = new QLabel(QStringLiteral("Where your groups are kept"), this);
    title->setProperty("role", "titleLarge");
    auto* intro =
        wrapped(QStringLiteral("Keep them on this computer, or on a Quorvel server that everyone in your "
                               "household connects to, so that you share the same groups."),
                this);

    auto* choices = new QButtonGroup(this);
    choices->addButton(thisComputer_);
    choices->addButton(server_);
    thisComputer_->setObjectName(QStringLiteral("ServerThisComputer"));
    server_->setObjectName(QStringLiteral("ServerRemote"));
    thisComputer_->setAccessibleName(thisComputer_->text());
    server_->setAccessibleName(server_->text());
    (current_.isLocal() ? thisComputer_ : server_)->setChecked(true);

    address_->setObjectName(QStringLiteral("ServerAddress"));
    address_->setPlaceholderText(kAddressPlaceholder);
    address_->setAccessibleName(QStringLiteral("Server address"));
    address_->setInputMethodHints(Qt::ImhUrlCharactersOnly | Qt::ImhNoAutoUppercase);
    address_->setText(current_.baseUrl);
    enableClearButton(address_, QStringLiteral("Clear address"));

    error_->setObjectName(QStringLiteral("ServerError"));
    error_->setProperty("danger", true);
    error_->setWordWrap(true);
    error_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    error_->setVisible(false);

    auto* connectingRow = new QHBoxLayout(connecting_);
    connectingRow->setContentsMargins(0, 0, 0, 0);
    connectingRow->setSpacing(10);
    spinner_->setAccessibleName(QStringLiteral("Connecting"));
    connectingRow->addWidget(spinner_);
    connectingRow->addWidget(connectingText_, 1);
    connecting_->setVisible(false);

    const AppTheme& theme = AppThemes::current();
    identityText_->setWordWrap(true);
    fingerprint_->setObjectName(QStringLiteral("ServerFingerprint"));
    FigureLabelAccessible::attach(fingerprint_, QStringLiteral("Certificate fingerprint"));
    fingerprint_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Setting the interaction flags changes a label's focus policy by itself, so this has to
    // follow them. In the other order the Tab key could pass over the fingerprint.
    fingerprint_->setFocusPolicy(Qt::StrongFocus);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(13);
    fingerprint_->setFont(mono);
    // A style sheet font takes precedence over setFont, so family and size are repeated here to
    // hold against a broader rule for labels. The theme colours are read once, when the dialog is
    // built.
    fingerprint_->setStyleSheet(
        QStringLiteral("QLabel#ServerFingerprint { font-family: \"%1\"; font-size: 13px; "
                       "background: %2; color: %3; border-radius: 8px; padding: 10px 12px; }")
            .arg(mono.family(), theme.colors.surfaceContainerHighest.name(), theme.colors.onSurface.name()));
    auto* identityColumn = new QVBoxLayout(identity_);
    identityColumn->setContentsMargins(0, 0, 0, 0);
    identityColumn->setSpacing(8);
    identityColumn->addWidget(identityText_);
    identityColumn->addWidget(fingerprint_);
    identity_->setVisible(false);

    warning_->setObjectName(QStringLiteral("ServerWarning"));
    warning_->setProperty("danger", true);
    warning_->setWordWrap(true);
    warning_->setVisible(false);

    forget_->setObjectName(QStringLiteral("ServerForget"));
    forget_->setProperty("variant", "text");
    forget_->setProperty("danger", true);
    // Push buttons in a dialog are auto-default unless told otherwise, and Enter would press
    // whichever has the focus. Turning that off here and for the others leaves main_ as the one
    // default button.
    forget_->setAutoDefault(false);
    forget_->setVisible(false);
    forget_->setToolTip(
        QStringLiteral("Stop using the server you accepted before, so that its new certificate "
                       "can be checked and accepted"));
    cancel_->setObjectName(QStringLiteral("ServerCancel"));
    cancel_->setProperty("variant", "text");
    cancel_->setAutoDefault(false);
    main_->setObjectName(QStringLiteral("ServerMain"));
    main_->setAutoDefault(false);
    main_->setDefault(true);

    auto* buttons = new QHBoxLayout();
    buttons->addWidget(forget_);
    buttons->addStretch(1);
    buttons->addWidget(cancel_);
    buttons->addWidget(main_);

    auto* serverBlock = new QVBoxLayout();
    serverBlock->setContentsMargins(28, 0, 0, 0);  // under the option's text, past its round button
    serverBlock->setSpacing(8);
    serverBlock->addWidget(address_);
    serverBlock->addWidget(error_);
    serverBlock->addWidget(connecting_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 16);
    layout->setSpacing(12);
    layout->addWidget(title);
    layout->addWidget(intro);
    layout->addSpacing(4);
    layout->addWidget(thisComputer_);
    layout->addWidget(server_);
    layout->addLayout(serverBlock);
    layout->addWidget(identity_);
    layout->addWidget(warning_);
    layout->addSpacing(8);
    layout->addLayout(buttons);

    setTabOrder(thisComputer_, server_);
    setTabOrder(server_, address_);
    setTabOrder(address_, fingerprint_);
    setTabOrder(fingerprint_, forget_);
    setTabOrder(forget_, cancel_);
    setTabOrder(cancel_, main_);

    // The two options exclude each other, so the toggled signal of one reports a change in either
    // direction. A certificate on view is dropped, as it has no bearing on the new choice.
    connect(thisComputer_, &QRadioButton::toggled, this, [this] {
        if (step_ == Step::confirming || step_ == Step::refused) setStep(Step::editing);
        setError({});
        updateControls();
    });
    connect(address_, &QLineEdit::textEdited, this, [this] {
        // The certificate shown belongs to the address it was read from.
        if (step_ == Step::confirming || step_ == Step::refused) setStep(Step::editing);
        setError({});
        if (!server_->isChecked()) server_->setChecked(true);
    });
    connect(address_, &QLineEdit::returnPressed, this, &ServerDialog::runMain);
    connect(main_, &QPushButton::clicked, this, &ServerDialog::runMain);
    connect(cancel_, &QPushButton::clicked, this, &ServerDialog::reject);
    connect(forget_, &QPushButton::clicked, this, &ServerDialog::forgetServer);

    // setStep does nothing when the step stays the same, so the first state of the controls needs
    // this direct call.
    updateControls();
    (current_.isLocal() ? static_cast<QWidget*>(thisComputer_) : address_)->setFocus();
}

ServerDialog::~ServerDialog() = default;

QThreadPool* ServerDialog::workerPool() {
    // A cancelled connection may still hold a thread until its time-out; a new one must not queue behind it.
    return WorkerPools::pool(QStringLiteral("serverDialog"), 4);
}

void ServerDialog::setRestartHook(std::function<void()> hook) { restartHook() = std::move(hook); }

// isHidden looks at the label's own flag. isVisible would also be false while the dialog itself is
// not on screen, and the message would be lost.
QString ServerDialog::errorText() const { return error_->isHidden() ? QString() : error_->text(); }

// Gives the fingerprint as it was probed, on one line. The step is tested as well because probed_
// survives a return to editing, when no fingerprint is on view.
QString ServerDialog::shownFingerprint() const {
    if (!probed_ || (step_ != Step::confirming && step_ != Step::refused)) return {};
    return probed_->fingerprint;
}

// The main button and Return in the address field both lead here, and the current step decides
// what they mean.
void ServerDialog::runMain() {
    switch (step_) {
        case Step::editing:
            if (thisComputer_->isChecked()) {
                if (current_.isLocal()) {
                    accept();  // nothing changes
                } else {
                    // A default-constructed choice stands for this computer.
                    save(ServerChoice{});
                }
            } else {
                connectToServer();
            }
            break;
        case Step::confirming:
            if (probed_) {
                // The choice is built from what was probed, not from the address field, so the
                // certificate saved is the one whose fingerprint the user was shown.
                ServerChoice choice;
                choice.baseUrl = probedUrl_;
                choice.certificatePem = probed_->certificatePem;
                choice.fingerprint = probed_->fingerprint;
                // Confirming the server already in force closes the dialog without a write, a
                // signal or a restart.
                if (choice.baseUrl == current_.baseUrl && choice.fingerprint == current_.fingerprint) {
                    accept();  // the server in use already
                } else {
                    save(choice);
                }
            }
            break;
        // The address field stays enabled in the refused step, so Return there still arrives here.
        // Ignoring it keeps a refused certificate from being accepted that way.
        case Step::connecting:
        case Step::refused:
        case Step::saving:
            break;
    }
}

// Checks the address, then probes the server on a worker thread. A server that answers leads to
// showIdentity; a failure returns to editing with the reason tied to the address field.
void ServerDialog::connectToServer() {
    const QString url = ServerChoice::normalisedUrl(address_->text().trimmed());
    if (url.isEmpty()) {
        setError(address_->text().trimmed().isEmpty()
                     ? QStringLiteral("Enter the server's address, for example ") + kAddressPlaceholder +
                           QLatin1Char('.')
                     : QStringLiteral("This is not a server address. Enter it as ") + kAddressPlaceholder +
                           QStringLiteral(" shows."),
                 address_);
        address_->setFocus();
        return;
    }
    setError({});
    probedUrl_ = url;
    // Forgets the identity of an earlier address, so that it cannot appear while this one is being
    // tried.
    probed_.reset();
    // The number ties an answer to its request. If this is attempt 1, cancelling raises the
    // counter to 2 and connecting again to 3, so a late answer to 1 matches nothing. The step
    // alone would not tell, as it is connecting once more.
    const int attempt = ++attempt_;
    connectingText_->setText(QStringLiteral("Connecting to ") + hostOf(url) + QStringLiteral("\u2026"));
    setStep(Step::connecting);
    struct Outcome {
        std::optional<ServerIdentity> identity;
        QString error;
    };
    runAsyncOn(
        workerPool(), this,
        [url] {
            Outcome outcome;
            // Runs on a pool thread, so it works on its own copy of the address and touches no
            // member or widget.
            outcome.identity = RemoteEndpoint::probe(url, &outcome.error);
            return outcome;
        },
        [this, attempt, url](Outcome outcome) {
            if (attempt != attempt_ || step_ != Step::connecting) return;  // cancelled meanwhile
            if (!outcome.identity) {
                // The step changes first because the address field is disabled while connecting
                // and could not take the focus.
                setStep(Step::editing);
                setError(QStringLiteral("No Quorvel server answered at ") + hostOf(url) +
                             QStringLiteral(": ") +
                             (outcome.error.isEmpty() ? QStringLiteral("no secure connection could be made")
                                                      : outcome.error) +
                             QLatin1Char('.'),
                         address_);
                address_->setFocus();
                return;
            }
            showIdentity(url, *outcome.identity);
        },
        [this, attempt](const std::exception_ptr& error) {
            if (attempt != attempt_ || step_ != Step::connecting) return;
            setStep(Step::editing);
            setError(QStringLiteral("Could not connect: ") + quorvel::errorText(error), address_);
            address_->setFocus();
        });
}

// The probe is not stopped and keeps its thread until it returns; the dialog merely moves on.
void ServerDialog::cancelConnecting() {
    ++attempt_;  // its answer, whenever it comes, is dropped
    setStep(Step::editing);
    address_->setFocus();
}

// Decides between confirming and refused. It is called with a fresh probe and again by
// forgetServer with the same identity, which then takes the other path because no server is in
// force any more.
void ServerDialog::showIdentity(const QString& baseUrl, const ServerIdentity& identity) {
    probed_ = identity;
    probedUrl_ = baseUrl;
    fingerprint_->setText(fingerprintBlock(identity.fingerprint));
    // Refusal needs the same address with a different fingerprint. If A was accepted for a host
    // and B arrives from it, the step is refused; B from a different host is a new server and can
    // be confirmed.
    const bool changed =
        !current_.isLocal() && current_.baseUrl == baseUrl && current_.fingerprint != identity.fingerprint;
    if (changed) {
        identityText_->setText(QStringLiteral("The server at ") + hostOf(baseUrl) +
                               QStringLiteral(" now shows a certificate with this SHA-256 fingerprint:"));
        warning_->setText(QStringLiteral(
            "This is not the certificate you accepted for this server. Someone may be intercepting "
            "the connection, so nothing has been changed. If the server's operator made a new "
            "certificate on purpose, choose \u201CForget this server\u201D and check the new one."));
        setStep(Step::refused);
        return;
    }
    // The changed case has returned above, so the same address here also means the same
    // fingerprint.
    const bool same = !current_.isLocal() && current_.baseUrl == baseUrl;
    identityText_->setText(
        (same ? QStringLiteral("You use this server already. ") : QString()) +
        QStringLiteral("Compare this SHA-256 fingerprint with the one the server printed when it started. "
                       "Trust the server only if they are the same."));
    // This enables the main button, which was disabled while connecting; a disabled button would
    // not take the focus.
    setStep(Step::confirming);
    main_->setFocus();
}

// Writes the local choice at once, so the old server is given up even if the user cancels
// afterwards; done then announces that. The new certificate is not accepted by this, it just
// becomes open to confirmation.
void ServerDialog::forgetServer() {
    if (step_ != Step::refused) return;
    setStep(Step::saving);
    const ServerChoice local;
    runAsyncOn(
        workerPool(), this, [local] { local.save(); },
        [this] {
            // Must come before showIdentity, which compares against current_. With the old server
            // still there, the same certificate would be refused again.
            current_ = ServerChoice{};
            forgotten_ = true;
            if (probed_) showIdentity(probedUrl_, *probed_);
        },
        [this](const std::exception_ptr& error) {
            // current_ is untouched on failure, so the refused step and its warning are still
            // right.
            setStep(Step::refused);
            setError(QStringLiteral("Could not forget the server: ") + quorvel::errorText(error));
        });
}

void ServerDialog::save(const ServerChoice& choice) {
    // Saving starts from editing for this computer and from confirming for a server. A failure
    // returns to that step, so the user can try again.
    const Step before = step_;
    setStep(Step::saving);
    runAsyncOn(
        workerPool(), this, [choice] { choice.save(); },
        [this, choice] {
            current_ = choice;
            emit choiceSaved(choice);
            // Set before accept, because accept runs done. After a forgotten server, done would
            // otherwise emit the signal and schedule the restart a second time.
            restartAsked_ = true;
            accept();
            // The timer gets its own copy of the hook and is bound to the application object, so
            // it still fires if the dialog has been deleted by then.
            if (const std::function<void()>& hook = restartHook()) {
                // After the dialog has closed: the restart replaces the screen that opened it.
                QTimer::singleShot(0, QCoreApplication::instance(), hook);
            }
        },
        [this, before](const std::exception_ptr& error) {
            setStep(before);
            setError(QStringLiteral("Could not save the choice: ") + quorvel::errorText(error));
        });
}

// The Cancel button, Escape and the window's close button all come here. The dialog closes from
// the editing step alone; elsewhere the call goes back one step or is ignored.
void ServerDialog::reject() {
    switch (step_) {
        case Step::connecting:
            cancelConnecting();
            return;
        case Step::confirming:
        case Step::refused:
            // Back to the address, which stays as typed.
            setStep(Step::editing);
            address_->setFocus();
            return;
        case Step::saving:
            return;  // the file is being written; closing now would hide its outcome
        case Step::editing:
            break;
    }
    QDialog::reject();
}

// Both accept and reject end here, which makes it the one place to catch a server that was
// forgotten and not replaced. restartAsked_ keeps the announcement to a single time.
void ServerDialog::done(int result) {
    if (forgotten_ && !restartAsked_) {
        // The old server was forgotten and nothing new chosen: the program now works on this computer.
        restartAsked_ = true;
        emit choiceSaved(current_);
        if (const std::function<void()>& hook = restartHook())
            QTimer::singleShot(0, QCoreApplication::instance(), hook);
    }
    QDialog::done(result);
}

// The signal goes out after the controls are updated, so a listener sees the dialog in its new
// state. Setting the current step again emits nothing.
void ServerDialog::setStep(Step step) {
    if (step_ == step) return;
    step_ = step;
    updateControls();
    emit stepChanged(step);
}

// An empty message hides the label. Each call also renews the tie to the address field: a message
// about something else, such as a failed save, clears an earlier one, so the field is not reported
// as wrong.
void ServerDialog::setError(const QString& message, QWidget* about) {
    error_->setText(message);
    error_->setVisible(!message.isEmpty());
    FieldError::tie(address_, about == address_ ? message : QString());
    fitHeight();
}

// Derives visibility, enabling and button texts from step_ and the chosen option, so it can be
// called at any time. A new step needs its case here, and its place in the conditions above the
// switch.
void ServerDialog::updateControls() {
    const bool busy = step_ == Step::connecting || step_ == Step::saving;
    const bool remote = server_->isChecked();
    thisComputer_->setEnabled(!busy);
    server_->setEnabled(!busy);
    address_->setEnabled(remote && !busy);
    connecting_->setVisible(step_ == Step::connecting);
    // While saving, the certificate stays on view if a server is being confirmed or forgotten.
    // Saving this computer hides it, even if one was probed earlier.
    identity_->setVisible(step_ == Step::confirming || step_ == Step::refused ||
                          (step_ == Step::saving && probed_ && remote));
    warning_->setVisible(step_ == Step::refused);
    forget_->setVisible(step_ == Step::refused);
    // Refused, there is nothing to trust: the warning's own action takes the place.
    main_->setVisible(step_ != Step::refused);

    switch (step_) {
        case Step::editing:
            main_->setText(remote ? QStringLiteral("Connect") : QStringLiteral("Use this computer"));
            main_->setEnabled(true);
            cancel_->setText(QStringLiteral("Cancel"));
            break;
        case Step::connecting:
            main_->setText(QStringLiteral("Connect"));
            main_->setEnabled(false);
            cancel_->setText(QStringLiteral("Cancel"));
            // The address field or main button that had the focus is now disabled, so the focus
            // goes to the one action left.
            cancel_->setFocus();
            break;
        case Step::confirming:
            main_->setText(QStringLiteral("Trust and use this server"));
            main_->setEnabled(true);
            cancel_->setText(QStringLiteral("Cancel"));
            break;
        case Step::refused:
            main_->setEnabled(false);
            cancel_->setText(QStringLiteral("Cancel"));
            break;
        case Step::saving:
            main_->setEnabled(false);
            break;
    }
    // The texts may have changed in the switch, so the names read by screen readers are copied
    // after it.
    main_->setAccessibleName(main_->text());
    cancel_->setAccessibleName(cancel_->text());
    forget_->setAccessibleName(forget_->text());
    fitHeight();
}

// Called whenever a message or step changes what is shown, and keeps the width as the user left
// it.
void ServerDialog::fitHeight() {
    // Wrapped lines need the height for this width; a window does not grow or shrink for them by itself.
    if (!layout()) return;
    // Applies pending changes, such as a label just shown, so that the measurement below counts
    // them.
    layout()->activate();
    const int needed =
        layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width()) : sizeHint().height();
    // Before the dialog is shown there is nothing to correct, and an equal height skips a needless
    // resize. The minimum size hint is the lower bound.
    if (isVisible() && needed != height()) resize(width(), std::max(needed, minimumSizeHint().height()));
}

}  // namespace quorvel

/*
 * Holds the user at a modal window until the update service installs an update, the update is set
 * aside after a failure, or the owner calls release(). The service keeps all the state: the
 * buttons only call it or close the dialog, and its progress and error signals lead to refresh(),
 * which sets every changing widget from scratch. Closing is guarded by released_, which release()
 * alone sets; both reject() and closeEvent() test it.
 */
#include "vantrey_update_checker/src/forced_update_dialog.h"

#include "vantrey_update_checker/src/update_banner.h"
#include "vantrey_update_checker/src/update_service.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace quorvel {

// CustomizeWindowHint drops the default title-bar hints, so with only the title asked for there is
// no close button. The service is held by reference and must outlive the dialog.
ForcedUpdateDialog::ForcedUpdateDialog(UpdateService& service, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), service_(service) {
    setObjectName(QStringLiteral("ForcedUpdateDialog"));
    setWindowTitle(QStringLiteral("Update required"));
    setModal(true);
    setMinimumWidth(400);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 20);
    column->setSpacing(12);

    auto* title = new QLabel(QStringLiteral("Update required"), this);
    title->setProperty("role", "titleLarge");
    column->addWidget(title);

    auto* text =
        new QLabel(QStringLiteral("This version is no longer supported. Please update to continue."), this);
    text->setProperty("role", "body");
    text->setWordWrap(true);
    column->addWidget(text);

    // The banner is hidden while this dialog stands, so a failed attempt is told here.
    errorLabel_ = new QLabel(this);
    errorLabel_->setObjectName(QStringLiteral("ForcedUpdateError"));
    errorLabel_->setProperty("danger", true);
    errorLabel_->setStyleSheet(QStringLiteral("color: #C62828;"));
    errorLabel_->setWordWrap(true);
    errorLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(errorLabel_);

    auto* actions = new QHBoxLayout();
    continue_ = new QPushButton(QStringLiteral("Continue without updating"), this);
    continue_->setObjectName(QStringLiteral("ForcedUpdateContinue"));
    continue_->setProperty("variant", "text");
    // Keeps Enter from going on without the update; the Update button is the default.
    continue_->setAutoDefault(false);
    actions->addWidget(continue_);
    actions->addStretch(1);
    downloadLabel_ = new QLabel(this);
    downloadLabel_->setObjectName(QStringLiteral("ForcedUpdateProgress"));
    actions->addWidget(downloadLabel_);
    button_ = new QPushButton(QStringLiteral("Update"), this);
    button_->setObjectName(QStringLiteral("ForcedUpdateButton"));
    button_->setDefault(true);
    button_->setAutoDefault(true);
    actions->addWidget(button_);
    column->addSpacing(8);
    column->addLayout(actions);

    connect(button_, &QPushButton::clicked, this, [this] { service_.performUpdate(); });
    // Closes first and emits second, so a listener of setAside() finds the dialog already
    // finished.
    connect(continue_, &QPushButton::clicked, this, [this] {
        release();
        emit setAside();
    });
    connect(&service_, &UpdateService::progressChanged, this, &ForcedUpdateDialog::refresh);
    connect(&service_, &UpdateService::errorChanged, this, &ForcedUpdateDialog::refresh);
    // Hides the error, progress and continue widgets that do not apply yet, before the first show.
    refresh();
}

// Derives three states from two optionals. Progress means downloading: only the percentage shows,
// even if an error is still set. An error without progress shows its text, "Retry" and the way on
// without updating. With neither, only "Update" remains.
void ForcedUpdateDialog::refresh() {
    const std::optional<double> progress = service_.progress();
    const std::optional<QString> error = service_.error();
    errorLabel_->setText(error.value_or(QString()));
    errorLabel_->setAccessibleName(errorLabel_->text());
    errorLabel_->setVisible(error.has_value() && !progress);

    const bool downloading = progress.has_value();
    if (downloading)
        downloadLabel_->setText(QStringLiteral("Downloading… %1").arg(UpdateBanner::percentText(*progress)));
    downloadLabel_->setAccessibleName(downloadLabel_->text());
    downloadLabel_->setVisible(downloading);
    button_->setText(error ? QStringLiteral("Retry") : QStringLiteral("Update"));
    button_->setAccessibleName(button_->text());
    button_->setVisible(!downloading);
    continue_->setVisible(error.has_value() && !downloading);
    // The button was hidden during the download and lost the focus; after a failure it gets it
    // back, so Enter retries.
    if (!downloading && isVisible()) button_->setFocus();
    fitContents();
}

// Does nothing while hidden, when the width is not final; showEvent() calls it again.
void ForcedUpdateDialog::fitContents() {
    if (!isVisible()) return;
    // Grows to the wrapped texts' height at the current width, so an error shown later is not cut off.
    layout()->activate();
    const int wanted = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width())
                                                     : layout()->totalSizeHint().height();
    // Only grows: the dialog does not shrink when an error disappears, nor undo a larger size.
    if (wanted > height()) resize(width(), wanted);
}

void ForcedUpdateDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    fitContents();
}

void ForcedUpdateDialog::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange)
        QTimer::singleShot(0, this, &ForcedUpdateDialog::fitContents);  // once the new style has laid it out
}

// The flag comes before done(), so that a close event arriving from here on is let through.
void ForcedUpdateDialog::release() {
    released_ = true;
    done(QDialog::Accepted);
}

void ForcedUpdateDialog::reject() {
    // Escape and the window manager's close land here; only release() ends the dialog.
    if (released_) QDialog::reject();
}

// Does not pass the event to QDialog; ignoring it keeps the window open. After release() it stays
// accepted.
void ForcedUpdateDialog::closeEvent(QCloseEvent* event) {
    if (!released_) event->ignore();
}

}  // namespace quorvel

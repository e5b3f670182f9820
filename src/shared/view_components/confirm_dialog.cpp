/*
 * Asks a question with two buttons and reports the answer through a callback. The buttons end in
 * QDialog's accept or reject, and ask() turns the resulting finished signal into true or false.
 * The options decide both the look of the confirm button and which button answers Enter.
 */
#include "shared/view_components/confirm_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorvel {

ConfirmDialog::ConfirmDialog(QWidget* parent, const Options& options)
    : QDialog(parent),
      cancel_(new QPushButton(options.cancelText, this)),
      confirm_(new QPushButton(options.confirmText, this)) {
    setWindowTitle(options.title);
    setModal(true);
    setMinimumWidth(320);
    setMaximumWidth(560);

    auto* title = new QLabel(options.title, this);
    title->setProperty("role", "titleLarge");
    auto* text = new QLabel(options.text, this);
    text->setProperty("role", "muted");
    text->setWordWrap(true);

    cancel_->setProperty("variant", "text");
    if (options.tone == Options::Tone::dangerFilled) {
        confirm_->setProperty("variant", "dangerFilled");
    } else {
        confirm_->setProperty("variant", "text");
        confirm_->setProperty("danger", options.tone == Options::Tone::danger);
    }
    // Enter answers with the default button; a button reached with Tab answers Enter itself.
    QPushButton* answersEnter = options.defaultsToCancel() ? cancel_ : confirm_;
    // A danger tone picks Cancel even when destructive is false; the confirm button is the default
    // only for a normal tone with destructive off.
    answersEnter->setDefault(true);
    if (answersEnter == confirm_) cancel_->setAutoDefault(false);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(confirm_, &QPushButton::clicked, this, &QDialog::accept);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    buttons->addWidget(cancel_);
    buttons->addWidget(confirm_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 16);
    layout->setSpacing(16);
    layout->addWidget(title);
    layout->addWidget(text);
    layout->addLayout(buttons);
    answersEnter->setFocus();
}

// The dialog deletes itself after closing, so the returned pointer must not be used beyond that.
ConfirmDialog* ConfirmDialog::ask(QWidget* parent, const Options& options,
                                  std::function<void(bool)> onAnswer) {
    auto* dialog = new ConfirmDialog(parent, options);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Listening to finished covers acceptance and rejection in one place; any result other than
    // Accepted counts as false. An empty callback is allowed.
    connect(dialog, &QDialog::finished, dialog, [onAnswer = std::move(onAnswer)](int result) {
        if (onAnswer) onAnswer(result == QDialog::Accepted);
    });
    dialog->open();
    return dialog;
}

}  // namespace quorvel

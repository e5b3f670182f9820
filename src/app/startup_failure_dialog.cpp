/*
 * Builds the dialog shown when the data file cannot be opened. The constructor turns the file's
 * state into a sentence through the static explanation(), which also works without a dialog, and
 * lays it out above the path and a single Quit button.
 */
#include "app/startup_failure_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorvel {

QString StartupFailureDialog::explanation(StoreFileCheck::State state, const QString& detail) {
    switch (state) {
        case StoreFileCheck::State::newerVersion:
            return QStringLiteral(
                "The data file was written by a newer version of Quorvel. Install that version or a later "
                "one to open it.");
        case StoreFileCheck::State::damaged:
            return QStringLiteral(
                "The data file is damaged and cannot be read. Restore it from a backup, or move it away to "
                "start with an empty one.");
        // A file that looks sound has no fixed sentence and leaves the switch for the general text
        // below. There is no default label, so a compiler can warn when a new state is not
        // handled.
        case StoreFileCheck::State::usable:
            break;
    }
    // Only this text uses detail: "access denied" gives "The data file cannot be opened: access
    // denied".
    return QStringLiteral("The data file cannot be opened: %1").arg(detail);
}

StartupFailureDialog::StartupFailureDialog(const QString& path, StoreFileCheck::State state,
                                           const QString& detail, QWidget* parent)
    : QDialog(parent),
      explanation_(new QLabel(explanation(state, detail), this)),
      path_(new QLabel(path, this)),
      quit_(new QPushButton(QStringLiteral("Quit"), this)) {
    setWindowTitle(QStringLiteral("Quorvel"));
    setMinimumWidth(420);
    setMaximumWidth(640);

    auto* title = new QLabel(QStringLiteral("Quorvel cannot open its data"), this);
    title->setProperty("role", "titleLarge");
    explanation_->setWordWrap(true);
    auto* where = new QLabel(QStringLiteral("File:"), this);
    where->setProperty("role", "muted");
    // Selectable, so that the path can be copied into a file manager or a terminal.
    path_->setWordWrap(true);
    path_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // This line is shown for every state, so the dialog must come up before anything writes to the
    // file.
    auto* untouched = new QLabel(QStringLiteral("The file has not been changed."), this);
    untouched->setProperty("role", "muted");

    quit_->setDefault(true);
    // Quit ends the dialog as Escape and the window's close button do, with the result Rejected.
    connect(quit_, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    buttons->addWidget(quit_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 16);
    layout->setSpacing(12);
    layout->addWidget(title);
    layout->addWidget(explanation_);
    layout->addWidget(where);
    layout->addWidget(path_);
    layout->addWidget(untouched);
    layout->addLayout(buttons);
}

}  // namespace quorvel

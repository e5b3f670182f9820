/*
 * Shows one card per refused change and rebuilds the whole list whenever the monitor reports a new
 * state. The cards hold no state of their own: rebuild reads the monitor's changes, has card make
 * the buttons, then restores the tab order and the keyboard focus. Dismiss goes straight to the
 * monitor, while Re-apply is only signalled. The receiver has to call reapplyFinished when it is
 * done, because until then the change stays in reapplying_ and its buttons stay disabled.
 */
#include "shared/view_components/undone_changes_dialog.h"

#include "shared/store/remote/rejection_text.h"
#include "shared/view_components/tab_order.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quorvel {

namespace {

// "your change to “Groceries”", for the buttons' spoken names.
QString changeOf(const RemoteDocumentStore::Rejection& rejection) {
    // The subject stored with the rejection comes first, then one worked out from its writes. With
    // neither, the spoken name is just "Dismiss your change".
    const QString subject =
        rejection.subject.isEmpty() ? RejectionText::subjectOf(rejection.writes) : rejection.subject;
    return subject.isEmpty() ? QStringLiteral("your change") : QStringLiteral("your change to ") + subject;
}

}  // namespace

UndoneChangesDialog::UndoneChangesDialog(SyncMonitor* monitor, QWidget* parent)
    : QDialog(parent),
      monitor_(monitor),
      list_(new QVBoxLayout()),
      empty_(new QLabel(kEmpty, this)),
      close_(nullptr) {
    setObjectName(QStringLiteral("UndoneChangesDialog"));
    setWindowTitle(kTitle);
    setModal(true);
    setMinimumWidth(440);
    setMaximumWidth(600);

    auto* title = new QLabel(kTitle, this);
    title->setProperty("role", "titleLarge");
    auto* intro = new QLabel(QStringLiteral("The server refused these changes, so they were undone here. "
                                            "Re-apply one to write it again on top of the current version."),
                             this);
    intro->setProperty("role", "muted");
    intro->setWordWrap(true);
    empty_->setObjectName(QStringLiteral("UndoneChangesEmpty"));
    empty_->setWordWrap(true);

    // Made without a parent because the scroll area takes ownership in setWidget. The stretch sits
    // in listColumn, outside list_, so rebuild can empty list_ and add cards at its end without
    // meeting it; it keeps a few cards at the top.
    auto* listHost = new QWidget();
    listHost->setObjectName(QStringLiteral("UndoneChangesList"));
    list_->setContentsMargins(0, 0, 0, 0);
    list_->setSpacing(8);
    auto* listColumn = new QVBoxLayout(listHost);
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->addLayout(list_);
    listColumn->addStretch(1);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("UndoneChangesScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(
        QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    scroll->setWidget(listHost);
    // Keeps the scroll area itself from being a Tab stop between the buttons.
    scroll->setFocusPolicy(Qt::NoFocus);

    // Made after the list, so that a screen reader reads it after the changes, as Tab reaches it.
    close_ = new QPushButton(QStringLiteral("Close"), this);
    close_->setObjectName(QStringLiteral("UndoneChangesClose"));
    close_->setDefault(true);
    connect(close_, &QPushButton::clicked, this, &QDialog::accept);
    buttons_ = new QHBoxLayout();
    buttons_->addStretch(1);
    buttons_->addWidget(close_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 16);
    layout->setSpacing(12);
    layout->addWidget(title);
    layout->addWidget(intro);
    layout->addWidget(empty_);
    layout->addWidget(scroll, 1);
    layout->addLayout(buttons_);

    // The monitor may be null, and the list is then empty. The first rebuild has to come after
    // close_ and buttons_ are set, as it uses both.
    if (monitor_) connect(monitor_, &SyncMonitor::stateChanged, this, [this] { rebuild(); });
    rebuild();
    close_->setFocus();
}

// Expects row.text to be filled in already, and sets the row's button pointers. list_ must be
// inside listColumn by now, or parentWidget would give no parent for the card.
QWidget* UndoneChangesDialog::card(const RemoteDocumentStore::Rejection& rejection, Row& row) {
    auto* card = new QFrame(list_->parentWidget());
    card->setObjectName(QStringLiteral("UndoneChange"));
    card->setProperty("role", "card");
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 12, 12, 8);
    column->setSpacing(4);
    auto* text = new QLabel(row.text, card);
    text->setObjectName(QStringLiteral("UndoneChangeText"));
    text->setWordWrap(true);
    column->addWidget(text);

    // The id is kept in the dialog, not in the card, so a change still being re-applied comes back
    // disabled however often the list is rebuilt.
    const bool busy = reapplying_.contains(rejection.mutationId);
    const QString change = changeOf(rejection);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    row.dismiss = new QPushButton(QStringLiteral("Dismiss"), card);
    row.dismiss->setObjectName(QStringLiteral("UndoneChangeDismiss"));
    row.dismiss->setProperty("variant", "text");
    row.dismiss->setAutoDefault(false);
    row.dismiss->setAccessibleName(QStringLiteral("Dismiss ") + change);
    row.dismiss->setEnabled(!busy);
    buttons->addWidget(row.dismiss);
    const qint64 id = rejection.mutationId;
    // Captures the id by value, as the rejection is only a reference that ends with the rebuild.
    // The card is not removed here; that follows from the monitor's next state change.
    connect(row.dismiss, &QPushButton::clicked, this, [this, id] {
        if (monitor_) monitor_->settle(id);
    });
    // Otherwise row.reapply stays null, which the tab chain and the focus code below allow for.
    if (SyncMonitor::canReapply(rejection)) {
        row.reapply =
            new QPushButton(busy ? QStringLiteral("Re-applying\u2026") : QStringLiteral("Re-apply"), card);
        row.reapply->setObjectName(QStringLiteral("UndoneChangeReapply"));
        row.reapply->setProperty("variant", "tonal");
        row.reapply->setAutoDefault(false);
        row.reapply->setAccessibleName(QStringLiteral("Re-apply ") + change);
        row.reapply->setEnabled(!busy);
        buttons->addWidget(row.reapply);
        connect(row.reapply, &QPushButton::clicked, this, [this, rejection] {
            if (reapplying_.contains(rejection.mutationId)) return;
            // The id goes in before the rebuild, so that the new card is drawn busy, and before
            // the signal, so that a receiver that finishes at once finds it to remove. The
            // captured rejection outlives the rebuild because the clicked button is only deleted
            // later.
            reapplying_.insert(rejection.mutationId);
            rebuild();
            emit reapplyRequested(rejection);
        });
    }
    column->addLayout(buttons);
    return card;
}

void UndoneChangesDialog::rebuild() {
    // Keep the keyboard where it was: on the same change's button, else the next change's, else Close.
    QWidget* focused = focusWidget();
    qint64 focusedId = -1;
    bool focusedReapply = false;
    for (const Row& row : rows_) {
        if (focused && (focused == row.reapply || focused == row.dismiss)) {
            focusedId = row.mutationId;
            focusedReapply = focused == row.reapply;
        }
    }
    // The place of the focused card in the old list, needed if its change is gone afterwards; -1
    // when the focus was on no card button. Has to be taken before rows_ is cleared.
    const int focusedIndex = [&] {
        for (std::size_t i = 0; i < rows_.size(); ++i)
            if (rows_[i].mutationId == focusedId) return static_cast<int>(i);
        return -1;
    }();

    while (QLayoutItem* item = list_->takeAt(0)) {
        if (QWidget* old = item->widget()) {
            // Out of the dialog at once (its buttons leave the tab order); deleted later, as one of them may
            // be the button whose click brought us here.
            old->hide();
            old->setParent(nullptr);
            old->deleteLater();
        }
        // takeAt hands over the layout item, and deleting that does not delete its widget.
        delete item;
    }
    rows_.clear();
    const std::vector<RemoteDocumentStore::Rejection> undone =
        monitor_ ? monitor_->undoneChanges() : std::vector<RemoteDocumentStore::Rejection>{};
    std::vector<QWidget*> chain;
    for (const RemoteDocumentStore::Rejection& rejection : undone) {
        Row row;
        row.mutationId = rejection.mutationId;
        row.text = RejectionText::describe(rejection);
        list_->addWidget(card(rejection, row));
        // Dismiss before Re-apply, as they stand in the card. A null Re-apply is skipped by
        // chainTabOrder.
        chain.push_back(row.dismiss);
        chain.push_back(row.reapply);
        rows_.push_back(row);
    }
    chainTabOrder(chain);
    // New buttons join the window's tab chain at its end, after Close, and setTabOrder cannot move a widget
    // to the very end (Qt 6.4): taken out and put back, Close goes there.
    const bool closeFocused = focused == close_;
    close_->setParent(nullptr);
    close_->setParent(this);
    buttons_->addWidget(close_);
    // Changing the parent hides a widget and takes its focus, so both are restored here.
    close_->show();
    if (closeFocused) close_->setFocus();
    empty_->setVisible(rows_.empty());

    if (focusedIndex < 0) return;
    // With changes 10, 11, 12 and the focus on 11 (index 1), settling 11 leaves 10, 12: index 0 is
    // passed over and 12 at index 1 gets the focus. Had 12 been settled from its own card, no row
    // would reach index 2 and Close would keep it.
    QWidget* next = close_;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const Row& row = rows_[i];
        if (row.mutationId == focusedId) {
            next = focusedReapply && row.reapply ? row.reapply : row.dismiss;
            // A change being re-applied has disabled buttons, which cannot take the focus.
            if (!next->isEnabled()) next = close_;
            break;
        }
        if (static_cast<int>(i) >= focusedIndex) {
            next = row.reapply ? row.reapply : row.dismiss;
            break;
        }
    }
    next->setFocus();
}

void UndoneChangesDialog::reapplyFinished(qint64 mutationId) {
    // An id that was not being re-applied through this dialog changes nothing. After a failure the
    // change is still listed, and the rebuild enables its buttons again.
    if (reapplying_.remove(mutationId)) rebuild();
}

}  // namespace quorvel

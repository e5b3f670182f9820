#pragma once

#include "shared/store/remote/sync_monitor.h"

#include <QDialog>
#include <QPointer>
#include <QSet>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace quorvel {

// The changes the server refused and this computer undid, reached from the sync status line: one card per
// change with its sentence, "Re-apply" where writing it again can make sense, and "Dismiss". A change stays
// listed until one of the two settles it; the list follows the monitor while the dialog is open.
class UndoneChangesDialog : public QDialog {
    Q_OBJECT
  public:
    static inline const QString kTitle = QStringLiteral("Undone changes");
    static inline const QString kEmpty = QStringLiteral("No undone changes.");

    explicit UndoneChangesDialog(SyncMonitor* monitor, QWidget* parent = nullptr);

    // One listed change as shown.
    struct Row {
        qint64 mutationId = 0;
        QString text;
        QPushButton* reapply = nullptr;  // null where it cannot be written again
        QPushButton* dismiss = nullptr;
    };
    const std::vector<Row>& rows() const { return rows_; }
    QPushButton* closeButton() const { return close_; }
    // The line shown when nothing is listed (hidden otherwise).
    QLabel* emptyLabel() const { return empty_; }

    // A re-apply asked for through the dialog has ended (the change leaves the list when it worked).
    void reapplyFinished(qint64 mutationId);

  signals:
    void reapplyRequested(const quorvel::RemoteDocumentStore::Rejection& rejection);

  private:
    void rebuild();
    QWidget* card(const RemoteDocumentStore::Rejection& rejection, Row& row);

    QPointer<SyncMonitor> monitor_;
    QVBoxLayout* list_;
    QLabel* empty_;
    QPushButton* close_;
    QHBoxLayout* buttons_;
    std::vector<Row> rows_;
    QSet<qint64> reapplying_;
};

}  // namespace quorvel

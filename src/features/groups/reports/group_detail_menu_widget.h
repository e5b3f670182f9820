#pragma once

#include "shared/services/app_services.h"

#include <QPointer>
#include <QString>
#include <QToolButton>

#include <vector>

class QMenu;

namespace quorvel {

class ConfirmDialog;
class GroupDetailScreen;
class ProgressSpinner;

// The group page's header menu: members, the PDF report, and archive / unarchive / delete with their
// confirmations. Works on the page it is given: its pending load, what it shows and its close().
class GroupDetailMenuWidget : public QToolButton {
    Q_OBJECT
  public:
    struct Entry {
        QString value;
        QString title;
        QString subtitle;
    };

    GroupDetailMenuWidget(AppServices services, GroupDetailScreen* screen, QString groupId, QString groupName,
                          bool archived, QWidget* parent = nullptr);

    // The entries in menu order: members, export, archive, delete; an archived group's only unarchive and
    // export. Anyone but an admin is offered to leave instead of archiving, unarchiving or deleting.
    static std::vector<Entry> entriesFor(bool archived, bool admin = true);
    const std::vector<Entry>& entries() const { return entries_; }
    QMenu* popup() const { return menu_; }

    // `_handleMenuSelection`: any value not in the menu does nothing.
    void handleMenuSelection(const QString& value);
    void showArchiveDialog();
    void showUnarchiveDialog();
    void showDeleteDialog();
    void showLeaveDialog();
    // `_exportGroupPdf`: waits for the page's load, renders the report off the UI thread, offers to save it.
    void exportGroupPdf();

    bool exporting() const { return exporting_; }
    // The confirmation open last, while it is open.
    ConfirmDialog* currentDialog() const { return dialog_; }

  signals:
    // The report is ready and its save dialog open.
    void exportReady();

  protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void buildMenu();
    // Offers the admin's entries once the page's load shows the user is one.
    void followRole();
    void refreshIcons();
    // How the confirm button looks and whether Enter answers Cancel.
    enum class Answer { reversible, destructive, deletes };
    void confirmThenWrite(const QString& title, const QString& text, const QString& confirm, Answer answer,
                          std::function<void()> write, const QString& success, const QString& failurePrefix);
    void renderReport();
    void setExporting(bool exporting);
    void showMessage(const QString& text) const;

    AppServices services_;
    QPointer<GroupDetailScreen> screen_;
    QString groupId_;
    QString groupName_;
    bool archived_;
    bool admin_ = false;  // until the page's load says otherwise
    std::vector<Entry> entries_;
    QMenu* menu_ = nullptr;
    ProgressSpinner* spinner_ = nullptr;
    QPointer<ConfirmDialog> dialog_;
    bool exporting_ = false;
};

}  // namespace quorvel

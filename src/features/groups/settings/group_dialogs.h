#pragma once

#include "features/groups/settings/group_form_dialog.h"
#include "shared/models/currency.h"
#include "shared/services/app_services.h"
#include "shared/store/value.h"
#include "shared/view_components/confirm_dialog.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <vector>

class QWidget;

namespace quorvel {

class GroupRepository;
struct UserCurrencyChoices;

// The currency state the group list shares with its dialogs: the user's default currency, enabled codes and
// custom currencies, refreshed by the dialogs when they load them.
struct GroupListCurrencyState {
    QString defaultCurrency = QStringLiteral("GBP");
    QStringList enabledCodes;
    std::vector<Currency> customCurrencies;
};

// The group list's create, edit, archive and delete dialogs. Each call loads what it needs off the UI thread,
// shows its dialog over `screen` (unless the screen has gone by then), writes through GroupRepository and
// reports messages through the frame's messenger. `done` runs on the UI thread with true when stored data
// changed (the list then drops that group's cached summary).
class GroupDialogs : public QObject {
    Q_OBJECT
  public:
    using Done = std::function<void(bool changed)>;

    GroupDialogs(QWidget* screen, AppServices services, GroupListCurrencyState* state);

    void createGroup(Done done = {});
    // groupData: the group's document data as stored.
    void editGroup(const QString& groupId, const ValueMap& groupData, Done done = {});
    void archiveGroup(const QString& groupId, const QString& name, Done done = {});
    void deleteGroup(const QString& groupId, const QString& name, Done done = {});
    // The signed-in user archives himself: the group leaves his list and stays for the others.
    void leaveGroup(const QString& groupId, const QString& name, Done done = {});

    // The dialog opened last while it is open (for tests and the screenshots).
    QDialog* currentDialog() const { return qobject_cast<QDialog*>(lastDialog_.data()); }

  signals:
    // The dialogs refreshed the shared currency state; the list rebuilds.
    void currencyStateChanged();

  private:
    GroupRepository groups() const;
    QDate today() const;
    // Loads the user's currencies, refreshes the shared state, then runs `then` while the screen exists.
    void loadCurrencyChoices(std::function<void(const UserCurrencyChoices&)> then);
    GroupFormDialog::Lists currencyLists() const;
    void confirmThenWrite(const ConfirmDialog::Options& options, std::function<void()> write,
                          const QString& success, const QString& failurePrefix, Done done);
    void show(GroupFormDialog* dialog);
    void showMessage(const QString& text) const;

    QPointer<QWidget> lastDialog_;
    QPointer<QWidget> screen_;
    AppServices services_;
    GroupListCurrencyState* state_;
};

}  // namespace quorvel

/*
 * Runs the group list's dialogs from opening to the stored result. Creating and editing first load
 * the user's currencies on a worker thread, put the enabled codes and custom currencies into the
 * shared state and build the lists from it; their dialogs stay open until a write succeeds or the
 * user gives up. Archiving, deleting and leaving share one path that asks first and writes after
 * the question has closed. Writes run on the worker pool with copied data, while dialogs and
 * messages stay on the UI thread.
 */
#include "features/groups/settings/group_dialogs.h"

#include "features/groups/list/group_list_housekeeping.h"
#include "features/groups/settings/available_currencies.h"
#include "features/groups/settings/group_create_dialog.h"
#include "features/groups/settings/group_edit_dialog.h"
#include "features/groups/settings/group_settings_writer.h"
#include "shared/services/group_repository.h"
#include "shared/services/user_repository.h"
#include "shared/view_components/confirm_dialog.h"
#include "shared/view_components/outside_click_dismissal.h"
#include "shared/view_components/run_async.h"
#include "shared/view_components/snack_bar_messenger.h"

#include <QDebug>
#include <QWidget>

namespace quorvel {

namespace {

// Calls done exactly once, whichever way the dialog ends.
struct DoneOnce {
    GroupDialogs::Done done;
    bool called = false;
    // Set before a create or edit write starts and not cleared on failure, since a failed write
    // may have stored part of the data. A create that fails and is then cancelled gives changed =
    // false and writeAttempted = true, so done receives true.
    bool writeAttempted = false;

    void operator()(bool changed) {
        if (called) return;
        called = true;
        if (done) done(changed || writeAttempted);
    }
};

}  // namespace

GroupDialogs::GroupDialogs(QWidget* screen, AppServices services, GroupListCurrencyState* state)
    : QObject(screen), screen_(screen), services_(std::move(services)), state_(state) {}

GroupRepository GroupDialogs::groups() const { return GroupRepository(services_.database, services_.auth); }

QDate GroupDialogs::today() const { return services_.clock->nowDateTime().toLocalTime().date(); }

void GroupDialogs::loadCurrencyChoices(std::function<void(const UserCurrencyChoices&)> then) {
    UserRepository users(services_.database, services_.auth, services_.clock);
    runAsyncOn(
        GroupListHousekeeping::workerPool(), this, [users] { return loadUserCurrencyChoices(users); },
        [this, then = std::move(then)](UserCurrencyChoices choices) {
            if (!screen_) return;
            // The state has to be filled before `then` runs, because the callers build their
            // dialogs' lists from it through currencyLists().
            state_->enabledCodes = choices.enabledCodes;
            state_->customCurrencies = choices.customCurrencies;
            emit currencyStateChanged();
            then(choices);
        });
}

GroupFormDialog::Lists GroupDialogs::currencyLists() const {
    return {availableCurrencies(state_->enabledCodes, state_->customCurrencies),
            allCurrencies(state_->customCurrencies)};
}

void GroupDialogs::createGroup(Done done) {
    loadCurrencyChoices([this, done = std::move(done)](const UserCurrencyChoices& choices) {
        auto* dialog = new GroupCreateDialog(screen_, choices.defaultCurrency, currencyLists(), today());
        lastDialog_ = dialog;
        // Both handlers below hold the same object, so the finished handler sees a writeAttempted
        // set by the submitted one.
        auto finish = std::make_shared<DoneOnce>(DoneOnce{done});
        // Kept outside the submitted handler so the id of a partly created group lasts from one
        // press of "Create" to the next.
        auto createdId = std::make_shared<QString>();
        connect(dialog, &QDialog::finished, this,
                [finish](int result) { (*finish)(result == QDialog::Accepted); });
        connect(dialog, &GroupFormDialog::submitted, this, [this, dialog, finish, createdId] {
            if (dialog->form().trimmedName().isEmpty()) {
                dialog->reject();  // nothing to create
                return;
            }
            dialog->setBusy(true);
            finish->writeAttempted = true;
            GroupSettingsWriter writer(groups());
            // Copied on the UI thread, so the worker never reads the form the dialog is editing.
            const GroupForm form = dialog->form();
            runAsyncOn(
                GroupListHousekeeping::workerPool(), dialog,
                [writer, form, createdId]() mutable { writer.create(form, *createdId); },
                [dialog] {
                    dialog->setBusy(false);
                    dialog->accept();
                },
                [dialog](const std::exception_ptr& error) {
                    // The dialog stays open; a second "Create" completes the group made so far.
                    qWarning().noquote() << "GroupDialogs.createGroup:" << errorText(error);
                    dialog->setBusy(false);
                    dialog->showFailure(QStringLiteral("Error creating group: ") + errorText(error));
                });
        });
        show(dialog);
    });
}

void GroupDialogs::editGroup(const QString& groupId, const ValueMap& groupData, Done done) {
    loadCurrencyChoices([this, groupId, groupData, done = std::move(done)](const UserCurrencyChoices&) {
        // The stored data is turned into form values up front; the fixed rates go to the dialog
        // separately, because the form keeps rates as typed text.
        GroupForm form;
        form.name = Group::nameOf(groupData);
        form.type = Group::typeOf(groupData);
        const GroupDates dates = Group::datesOf(groupData);
        form.startDate = GroupSettingsWriter::fromStored(dates.start);
        form.endDate = GroupSettingsWriter::fromStored(dates.end);
        form.selectedCurrencies = Group::currenciesOf(groupData);
        form.categories = Group::categoriesOf(groupData);
        form.balanceDisplay = Group::balanceDisplayOf(groupData);

        auto* dialog = new GroupEditDialog(screen_, std::move(form), Group::exchangeRatesOf(groupData),
                                           state_->defaultCurrency, currencyLists(), today());
        lastDialog_ = dialog;
        auto finish = std::make_shared<DoneOnce>(DoneOnce{done});
        connect(dialog, &QDialog::finished, this,
                [finish](int result) { (*finish)(result == QDialog::Accepted); });
        connect(dialog, &GroupFormDialog::submitted, this, [this, dialog, groupId, finish] {
            // Rejecting reports done(false) unless an earlier attempt in this dialog had already
            // started a write; then it reports true.
            if (dialog->form().trimmedName().isEmpty()) {
                dialog->reject();  // nothing is saved
                return;
            }
            dialog->setBusy(true);
            finish->writeAttempted = true;
            GroupSettingsWriter writer(groups());
            const GroupForm form = dialog->form();
            // A copy for the same reason as the form: the shared state is changed on the UI
            // thread.
            const QString defaultCurrency = state_->defaultCurrency;
            runAsyncOn(
                GroupListHousekeeping::workerPool(), dialog,
                [writer, groupId, form, defaultCurrency]() mutable {
                    writer.save(groupId, form, defaultCurrency);
                },
                [dialog] {
                    dialog->setBusy(false);
                    dialog->accept();
                },
                [dialog](const std::exception_ptr& error) {
                    qWarning().noquote() << "GroupDialogs.editGroup:" << errorText(error);
                    dialog->setBusy(false);
                    dialog->showFailure(QStringLiteral("Error saving group: ") + errorText(error));
                });
        });
        show(dialog);
    });
}

void GroupDialogs::archiveGroup(const QString& groupId, const QString& name, Done done) {
    ConfirmDialog::Options options;
    options.title = QStringLiteral("Archive group");
    options.text = QStringLiteral("Archive \"") + name +
                   QStringLiteral("\"? It will become read-only. You can unarchive it later.");
    options.confirmText = QStringLiteral("Archive");
    options.destructive = true;
    // The repository is made now and travels inside the closure, so the write does not reach back
    // into this object from the worker.
    confirmThenWrite(
        options, [groups = groups(), groupId]() mutable { groups.archiveGroup(groupId); },
        QStringLiteral("Group archived"), QStringLiteral("Error archiving group: "), std::move(done));
}

void GroupDialogs::deleteGroup(const QString& groupId, const QString& name, Done done) {
    ConfirmDialog::Options options;
    options.title = QStringLiteral("Delete group");
    // The restore period is taken from GroupListHousekeeping and not written out here, so the
    // message follows it if it changes.
    options.text = QStringLiteral("Delete \"") + name +
                   QStringLiteral("\"? It will be moved to Recently Deleted and can be restored within ") +
                   GroupListHousekeeping::retentionText() + QLatin1Char('.');
    options.confirmText = QStringLiteral("Delete");
    options.tone = ConfirmDialog::Options::Tone::dangerFilled;
    confirmThenWrite(
        options, [groups = groups(), groupId]() mutable { groups.deleteGroup(groupId); },
        QStringLiteral("Group deleted"), QStringLiteral("Error deleting group: "), std::move(done));
}

void GroupDialogs::leaveGroup(const QString& groupId, const QString& name, Done done) {
    ConfirmDialog::Options options;
    options.title = QStringLiteral("Leave group");
    options.text = QStringLiteral("Leave \"") + name +
                   QStringLiteral(
                       "\"? It will no longer be in your list. Your expense history stays in the "
                       "group, and an admin can restore you.");
    options.confirmText = QStringLiteral("Leave");
    options.destructive = true;
    const std::shared_ptr<AuthService> auth = services_.auth;
    confirmThenWrite(
        options,
        [groups = groups(), groupId, auth]() mutable {
            // Looked up when the write runs, not when the question opens, so it is the user signed
            // in at that moment. Having no auth service counts as signed out; the exception ends
            // in the failure callback, which shows "Error leaving group: " with its text.
            const std::optional<AuthUser> me = auth ? auth->currentUser() : std::nullopt;
            if (!me) throw AuthError(QStringLiteral("no-current-user"), QStringLiteral("Not signed in"));
            groups.archiveMember(groupId, me->uid);
        },
        QStringLiteral("You left the group"), QStringLiteral("Error leaving group: "), std::move(done));
}

// done receives false when the screen is gone, the question is declined or the write fails, and
// true only after a successful write. Unlike in creating and editing, a failed write counts as no
// change here.
void GroupDialogs::confirmThenWrite(const ConfirmDialog::Options& options, std::function<void()> write,
                                    const QString& success, const QString& failurePrefix, Done done) {
    if (!screen_) {
        if (done) done(false);
        return;
    }
    auto* dialog = new ConfirmDialog(screen_, options);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    lastDialog_ = dialog;
    connect(dialog, &QDialog::finished, this, [this, write, success, failurePrefix, done](int result) {
        if (result != QDialog::Accepted) {
            if (done) done(false);
            return;
        }
        // Bound to this object and not to the dialog, which deletes itself once it has closed.
        runAsyncOn(
            GroupListHousekeeping::workerPool(), this, write,
            [this, success, done] {
                showMessage(success);
                if (done) done(true);
            },
            [this, failurePrefix, done](const std::exception_ptr& error) {
                showMessage(failurePrefix + errorText(error));
                if (done) done(false);
            });
    });
    OutsideClickDismissal::open(dialog);
}

void GroupDialogs::show(GroupFormDialog* dialog) {
    // The dialog frees itself when it closes; lastDialog_ is a QPointer and then turns null, so
    // currentDialog() returns null as well.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    OutsideClickDismissal::open(dialog);
}

void GroupDialogs::showMessage(const QString& text) const {
    // When no messenger is found for the screen the text is dropped; the write and done are not
    // affected.
    if (SnackBarMessenger* messenger = SnackBarMessenger::of(screen_)) messenger->show(text);
}

}  // namespace quorvel

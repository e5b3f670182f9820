/*
 * Builds a signed-in account, a store and a window in which group dialogs can be opened and their
 * writes inspected. The dialogs get a recording wrapper around the store, so their commits are
 * noted and can be made to fail. The world's own set-up and reads use the store directly and leave
 * no trace in that record. Widgets are then found by the name a user would know them by.
 */
#pragma once

#include "features/groups/settings/group_dialogs.h"
#include "shared/store/sqlite_document_store.h"
#include "shared/view_components/navigator.h"
#include "shared/view_components/snack_bar_messenger.h"
#include "support/auth_test_support.h"
#include "support/forwarding_database.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <atomic>
#include <mutex>

namespace quorvel::testing {

// The real store, with every committed batch noted and the option to fail chosen commits.
class RecordingDatabase : public ForwardingDatabase {
  public:
    using ForwardingDatabase::ForwardingDatabase;

    void commit(const std::vector<WriteOperation>& writes) override {
        {
            std::lock_guard lock(mutex_);
            // Each attempt is counted, failed ones included, so a chosen failure happens once. The
            // initial -1 never equals the count.
            if (failCommit_ == commitsSeen_++)
                throw StoreError(QStringLiteral("unavailable"), QStringLiteral("disk is gone"));
        }
        // Runs without the lock, so other calls on this object are not blocked meanwhile. A batch
        // is recorded only if this returns, so failed commits leave no entry.
        ForwardingDatabase::commit(writes);
        std::lock_guard lock(mutex_);
        commits_.push_back(writes);
    }

    // Commits to group documents since the last reset, in order.
    std::vector<std::vector<WriteOperation>> groupCommits() const {
        std::lock_guard lock(mutex_);
        std::vector<std::vector<WriteOperation>> result;
        for (const auto& batch : commits_) {
            // The first write decides for the whole batch, and the prefix also takes in documents
            // nested below a group.
            if (!batch.empty() && batch.front().documentPath.startsWith(QStringLiteral("groups/")))
                result.push_back(batch);
        }
        return result;
    }
    // Also cancels a failure still pending, so call this before failCommit, not after.
    void resetRecord() {
        std::lock_guard lock(mutex_);
        commits_.clear();
        commitsSeen_ = 0;
        failCommit_ = -1;
    }
    // The n-th commit from now (0-based) fails.
    void failCommit(int n) {
        std::lock_guard lock(mutex_);
        // After three commits, failCommit(1) stores 4: the next commit has number 3 and passes,
        // the one after it fails.
        failCommit_ = commitsSeen_ + n;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::vector<WriteOperation>> commits_;
    int commitsSeen_ = 0;
    int failCommit_ = -1;
};

// The widget of type T under root whose accessible name (or, failing that, text) is name.
template <typename T>
T* findNamed(QWidget* root, const QString& name) {
    if (!root) return nullptr;
    // Every accessible name is tried before any button text, so a later widget with the accessible
    // name wins over an earlier button with that text. Hidden widgets are found too, but root
    // itself is not searched.
    for (T* widget : root->findChildren<T*>()) {
        if (widget->accessibleName() == name) return widget;
    }
    // Resolved at compile time, because T need not have a text() method.
    if constexpr (std::is_base_of_v<QAbstractButton, T>) {
        for (T* widget : root->findChildren<T*>()) {
            if (widget->text() == name) return widget;
        }
    }
    return nullptr;
}

// A signed-in account on a temporary database, and a window with a navigator, a message bar and a stand-in
// for the group list over which the dialogs open.
class GroupDialogsWorld {
  public:
    GroupDialogsWorld() {
        auth = world.service();
        auth->createUserWithEmailAndPassword(QStringLiteral("ada@example.com"),
                                             QStringLiteral("correct horse 1"));
        // Relies on account creation leaving the new user signed in.
        uid = auth->currentUser()->uid;
        // Opens the same file as the account service, with the same clock.
        store = SqliteDocumentStore::open(world.databasePath(), world.clock);
        db = std::make_shared<RecordingDatabase>(store);

        frame.resize(1000, 760);
        auto* layout = new QVBoxLayout(&frame);
        layout->setContentsMargins(0, 0, 0, 0);
        navigator = new Navigator(&frame);
        layout->addWidget(navigator);
        listScreen = new QWidget();
        navigator->setHome(listScreen);
        messenger = new SnackBarMessenger(&frame);
        frame.show();
        dialogs = new GroupDialogs(listScreen, AppServices{db, auth, world.clock}, &state);
    }

    void setUserCurrencies(const QString& defaultCurrency, const QStringList& enabled,
                           const ValueList& custom = {}) {
        // Written past the recording wrapper, so it neither counts as a commit nor uses up a
        // chosen failure.
        store->doc(QStringLiteral("users/") + uid)
            .set({{"defaultCurrency", defaultCurrency},
                  {"enabledCurrencies", enabled},
                  {"customCurrencies", custom}});
        // Kept in step by hand with the document just written.
        state.defaultCurrency = defaultCurrency;
    }

    ValueMap group(const QString& id) const {
        return store->doc(QStringLiteral("groups/") + id).get().data();
    }
    std::vector<DocumentSnapshot> groups() const {
        return store->collection(QStringLiteral("groups")).get().docs;
    }

    // Declared first and so destroyed last: the temporary folder outlasts the store and services
    // that use it.
    AuthTestWorld world;
    std::shared_ptr<LocalAuthService> auth;
    QString uid;
    std::shared_ptr<SqliteDocumentStore> store;
    std::shared_ptr<RecordingDatabase> db;
    // Declared after the services, so the window and its child widgets are destroyed while those
    // still exist.
    QWidget frame;
    Navigator* navigator = nullptr;
    QWidget* listScreen = nullptr;
    SnackBarMessenger* messenger = nullptr;
    GroupListCurrencyState state;
    GroupDialogs* dialogs = nullptr;
};

}  // namespace quorvel::testing

/*
 * Checks the stream of unread notifications on a SQLite store with a local sign-in service. The
 * tests write documents under a user's own path and wait for the listener, because lists are
 * delivered some time after a write. The listener stays open, so later writes and updates must
 * each bring a new list.
 */
#include "shared/services/app_notification_repository.h"

#include "support/auth_test_support.h"
#include "support/wait_until.h"

#include "shared/store/sqlite_document_store.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

class AppNotificationRepositoryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(world_.dir.isValid());
        db_ = SqliteDocumentStore::open(world_.databasePath(), world_.clock);
        auth_ = std::shared_ptr<LocalAuthService>(world_.service());
    }

    // The minute goes into a createdAt of 09:mm, so it must lie between 0 and 59, and a higher one
    // is newer. The id serves as the title, so titles() shows which documents arrived. Extra
    // fields go in last: {"isRead", true} takes the place of the default false.
    void notify(const QString& uid, const QString& id, int minute, ValueMap extra = {}) {
        ValueMap fields{
            {"type", "info"},
            {"title", id},
            {"body", "b"},
            {"isRead", false},
            {"createdAt", Timestamp::fromDateTime(QDateTime(QDate(2025, 1, 1), QTime(9, minute)))}};
        for (const auto& [key, value] : extra) fields.insert(key, value);
        db_->doc("users/" + uid + "/notifications/" + id).set(fields);
    }

    static QStringList titles(const std::vector<AppNotification>& list) {
        QStringList result;
        for (const AppNotification& n : list) result.append(n.title);
        return result;
    }

    // Declared first and so destroyed last, after the store and the service made from it.
    testing::AuthTestWorld world_;
    std::shared_ptr<SqliteDocumentStore> db_;
    std::shared_ptr<LocalAuthService> auth_;
};

TEST_F(AppNotificationRepositoryTest, StreamingNeedsASignedInUser) {
    AppNotificationRepository repository(db_, auth_);
    QObject context;
    // Nobody has signed in, and the error must come from the call itself, not through the
    // callback.
    EXPECT_THROW(repository.streamUnread(&context, [](const std::vector<AppNotification>&) {}), AuthError);
}

TEST_F(AppNotificationRepositoryTest, UnreadNotificationsNewestFirstWithoutArchivedOrDeleted) {
    const AuthUser me = auth_->createUserWithEmailAndPassword("me@x.io", "correct horse battery");
    notify(me.uid, "older", 1);
    notify(me.uid, "newer", 5);
    // This one and the next two are newer than both expected entries, so one that slipped through
    // would stand at the front of the list.
    notify(me.uid, "read", 6, {{"isRead", true}});
    notify(me.uid, "archived", 7, {{"isArchived", true}});
    notify(me.uid, "deleted", 8, {{"isDeleted", true}});
    notify("someone-else", "theirs", 9);

    AppNotificationRepository repository(db_, auth_);
    QObject context;
    std::vector<AppNotification> latest;
    bool delivered = false;
    ListenerRegistration registration =
        repository.streamUnread(&context, [&](const std::vector<AppNotification>& list) {
            latest = list;
            delivered = true;
        });
    ASSERT_TRUE(waitUntil([&] { return delivered; }));
    EXPECT_EQ(titles(latest), (QStringList{"newer", "older"}));

    notify(me.uid, "newest", 30);
    ASSERT_TRUE(waitUntil([&] { return latest.size() == 3; }));
    EXPECT_EQ(titles(latest), (QStringList{"newest", "newer", "older"}));
    db_->doc("users/" + me.uid + "/notifications/newest").update({{"isArchived", true}});
    ASSERT_TRUE(waitUntil([&] { return latest.size() == 2; }));
}

}  // namespace
}  // namespace quorvel

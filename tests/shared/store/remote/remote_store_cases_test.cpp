/*
 * Runs the shared document store cases against a client store with a real server behind it.
 * `prepare` has to come first, because it creates the world and the account that `open` uses.
 * `settle` then turns a queue that does not drain, or a refused write, into a test failure.
 */
#include "shared/store/document_store_cases.h"

#include "remote_store_world.h"

namespace {

using namespace quorvel;

// The client store of a signed-in member, on a real server on loopback: writes go through the server, reads
// come back through the client.
class RemoteBackend : public quorvel::testing::DocumentStoreBackend {
  public:
    void prepare() override {
        world_ = std::make_unique<remotetest::RemoteStoreWorld>();
        world_->server().start();
        account_ = world_->signUp(QStringLiteral("mira"));
        // `signUp` only records a failed reply and carries on, so an empty uid is caught here
        // before a store is opened with it.
        ASSERT_FALSE(account_.uid.isEmpty());
    }
    // The clock passed in is not used. Each call opens the same cache path, since account and
    // program name stay the same.
    std::shared_ptr<DocumentDatabase> open(std::shared_ptr<Clock>) override { return world_->open(account_); }
    void damage(const QStringList&) override { ADD_FAILURE() << "a store behind a server cannot be damaged"; }
    void damageAndAnnounce(const QString&) override {
        ADD_FAILURE() << "a store behind a server cannot be damaged";
    }
    void settle(DocumentDatabase& db) override {
        auto& store = dynamic_cast<RemoteDocumentStore&>(db);
        ASSERT_TRUE(waitUntil([&] { return store.pendingCount() == 0; }, 30000))
            << store.pendingCount() << " writes never reached the server";
        // An empty queue alone does not show that the writes were accepted, so each refusal is
        // reported with its code and message.
        for (const RemoteDocumentStore::Rejection& refused : store.rejectedBatches())
            ADD_FAILURE() << "the server refused a write: " << refused.code.toStdString() << ": "
                          << refused.message.toStdString();
    }
    QString writer() const override { return account_.uid; }
    bool remote() const override { return true; }

  private:
    std::unique_ptr<remotetest::RemoteStoreWorld> world_;
    remotetest::Account account_;
};

INSTANTIATE_TEST_SUITE_P(Remote, DocumentStoreCasesTest,
                         ::testing::Values(quorvel::testing::DocumentStoreBackendParam{
                             "Remote", [] { return std::make_unique<RemoteBackend>(); }}),
                         quorvel::testing::documentStoreBackendName);

}  // namespace

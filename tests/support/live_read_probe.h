#pragma once

#include "shared/store/document_database.h"
#include "support/wait_until.h"

#include <QObject>
#include <QString>

#include <memory>

namespace quorvel::testing {

// A live read of a document of its own in a SQLite store, started after the live reads of the code under
// test. The store's watcher delivers what a commit changed in the order of the commits, and the live reads
// of one look in the order they were started; so once the probe has taken in a write of its document, every
// earlier live read has been delivered every commit made before it. The screen under test has then reacted
// to those writes, and a test can assert what it did not do.
class LiveReadProbe {
  public:
    explicit LiveReadProbe(const std::shared_ptr<DocumentDatabase>& store)
        : document_(store->doc(QStringLiteral("testProbes/probe"))) {
        registration_ = document_.listen(&context_, [this](const DocumentSnapshot& snapshot) {
            seen_ = static_cast<int>(snapshot.get(QStringLiteral("mark")).toInt());
        });
    }

    // Writes the probe's document and waits for its delivery.
    [[nodiscard]] bool catchUp(int limitMs = 10000) {
        const int mark = ++written_;
        document_.set({{QStringLiteral("mark"), mark}});
        return waitUntil([this, mark] { return seen_ == mark; }, limitMs);
    }

  private:
    QObject context_;
    DocumentReference document_;
    int written_ = 0;
    int seen_ = 0;
    ListenerRegistration registration_;
};

}  // namespace quorvel::testing

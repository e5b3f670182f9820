#pragma once

#include "shared/platform/clock.h"
#include "shared/store/sqlite_document_store.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace quorvel {

// A fresh document store in a temporary SQLite file, with a clock the test sets.
class RecordStoreFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        db_ = SqliteDocumentStore::open(dir_.filePath(QStringLiteral("records.db")), clock_);
    }

    // Writes data at path and reads it back as the database stores it.
    ValueMap storeAndRead(const QString& path, const ValueMap& data) {
        db_->doc(path).set(data);
        DocumentSnapshot snapshot = db_->doc(path).get();
        EXPECT_TRUE(snapshot.exists()) << path.toStdString();
        return snapshot.data();
    }

    QTemporaryDir dir_;
    std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
    std::shared_ptr<SqliteDocumentStore> db_;
};

}  // namespace quorvel

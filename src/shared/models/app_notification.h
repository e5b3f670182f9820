#pragma once

#include "shared/store/value.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace quorvel {

// An in-app notification of the signed-in user ("users"/{uid}/"notifications"/{id}), written by a
// component outside the program.
struct AppNotification {
    QString id;
    QString type;
    QString title;
    QString body;
    bool isRead = false;
    bool isArchived = false;
    bool isDeleted = false;
    std::optional<QDateTime> deletedAt;
    std::optional<QDateTime> archivedAt;
    std::optional<QDateTime> createdAt;
    ValueMap data;

    static AppNotification fromJson(const QString& id, const ValueMap& json);
    // The document form; "createdAt" is a server timestamp when the record has none.
    ValueMap toJson() const;

    bool operator==(const AppNotification&) const = default;
};

}  // namespace quorvel

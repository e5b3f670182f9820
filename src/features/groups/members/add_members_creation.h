#pragma once

#include "shared/services/app_services.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace quorvel {

// One person of the "Create new members" dialog, trimmed.
struct GuestEntry {
    QString name;
    QString email;  // empty: none
};

// What creating new members did.
struct GuestCreationResult {
    QStringList addedNames;
    QStringList failedNames;

    // The snack bar: "Sam added", "3 members added", or "2 added. Failed: Lee".
    QString message() const;
    // The screen closes unless every entry failed.
    bool closesScreen() const { return !addedNames.isEmpty(); }
};

class AddMembersCreation {
  public:
    // The error shown under an entry's name, empty when it passes: "Name is required", or "Enter a valid
    // email address" for an address that does not start like one (which replaces a name error).
    static QString entryError(const QString& name, const QString& email);
    // The address part of it alone: "Enter a valid email address", or empty.
    static QString emailError(const QString& email);

    // For each entry in order, one after another: a pending user and its id into the group's "members", in
    // one batch, so that a failed entry leaves no guest outside the group. A failure counts the entry as
    // failed and goes on with the next. Synchronous.
    static GuestCreationResult createNewMembers(const AppServices& services, const QString& groupId,
                                                const std::vector<GuestEntry>& entries);
};

}  // namespace quorvel

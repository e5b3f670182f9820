/*
 * Checks entries typed for new members and creates them in the group. The checks return the text
 * to display, empty meaning valid; createNewMembers() does not repeat them, so they belong before
 * it.
 */
#include "features/groups/members/add_members_creation.h"

#include "shared/services/user_repository.h"

#include <QDebug>
#include <QRegularExpression>

namespace quorvel {

// A single failure selects the first form, even when nothing was added: "0 added. Failed: Lee".
QString GuestCreationResult::message() const {
    if (!failedNames.isEmpty()) {
        return QString::number(addedNames.size()) + QStringLiteral(" added. Failed: ") +
               failedNames.join(QStringLiteral(", "));
    }
    if (addedNames.size() == 1) return addedNames.front() + QStringLiteral(" added");
    return QString::number(addedNames.size()) + QStringLiteral(" members added");
}

QString AddMembersCreation::entryError(const QString& name, const QString& email) {
    if (QString error = emailError(email); !error.isEmpty()) return error;
    if (name.trimmed().isEmpty()) return QStringLiteral("Name is required");
    return {};
}

QString AddMembersCreation::emailError(const QString& email) {
    static const QRegularExpression pattern(QStringLiteral("^[^@]+@[^@]+\\.[^@]+"));
    const QString address = email.trimmed();
    bool badAddress = !address.isEmpty() && !pattern.match(address).hasMatch();
    // A line break in an address could later add a header to an invitation mail.
    for (const QChar c : address) badAddress = badAddress || c.category() == QChar::Other_Control;
    return badAddress ? QStringLiteral("Enter a valid email address") : QString();
}

GuestCreationResult AddMembersCreation::createNewMembers(const AppServices& services, const QString& groupId,
                                                         const std::vector<GuestEntry>& entries) {
    UserRepository users(services.database, services.auth, services.clock);
    GuestCreationResult result;
    for (const GuestEntry& entry : entries) {
        // The try block sits inside the loop, so an exception costs just this entry; the names
        // added before it stay in the result.
        try {
            users.createGuestInGroup(entry.email, groupId, entry.name);
            result.addedNames << entry.name;
        } catch (const std::exception& error) {
            qDebug().noquote() << "AddMembersScreen._createNewMembers:" << error.what();
            result.failedNames << entry.name;
        }
    }
    return result;
}

}  // namespace quorvel

/*
 * Turns a typed name and address into a sent mail and a matching store update. invite() runs the
 * whole path: trim, check, look up the current user, send, then write. The checks and builders it
 * uses are static and keep no state between calls, so a form can apply the same address rule
 * before anything is sent.
 */
#include "features/groups/members/member_invitation.h"

#include "features/groups/members/group_members_data.h"
#include "shared/models/field_readers.h"
#include "shared/services/user_repository.h"

#include <QRegularExpression>

#include <stdexcept>

namespace quorvel {

namespace {

// Line breaks and other control characters become spaces, so a text stays one line in any header or line.
QString oneLine(const QString& text) {
    QString result;
    result.reserve(text.size());
    for (const QChar c : text)
        result += (c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
                   c == QChar::ParagraphSeparator)
                      ? QLatin1Char(' ')
                      : c;
    // simplified() trims the ends and collapses runs of spaces: "Trip\r\nRome" first gets two
    // spaces, then ends as "Trip Rome". Text made only of control characters comes out empty.
    return result.simplified();
}

bool hasControlCharacters(const QString& text) {
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator)
            return true;
    }
    return false;
}

}  // namespace

MemberInvitation::MemberInvitation(AppServices services, MailerSettings mailer)
    : services_(std::move(services)), mailer_(std::move(mailer)) {}

QString MemberInvitation::nameError(const QString& name) {
    return name.trimmed().isEmpty() ? QStringLiteral("Enter a name") : QString();
}

QString MemberInvitation::emailError(const QString& email) {
    // Blank input gets its own message here, because the pattern check below would report it as an
    // invalid address.
    if (email.trimmed().isEmpty()) return QStringLiteral("Enter an email");
    if (!isValidEmail(email)) return QStringLiteral("Enter a valid email address");
    return {};
}

bool MemberInvitation::isValidEmail(const QString& email) {
    static const QRegularExpression pattern(QStringLiteral("^[^@]+@[^@]+\\.[^@]+"));
    return pattern.match(email).hasMatch() && !hasControlCharacters(email);
}

ValueMap MemberInvitation::updateFields(const User& member, const QString& name, const QString& email) {
    ValueMap fields;
    // Only a guest's name and address are the inviter's to correct; a registered user's profile is their own.
    if (member.isPending && email != member.email) {
        fields.insert(QStringLiteral("email"), email);
        fields.insert(QStringLiteral("emailNormalised"), email.toLower());
    }
    // Compared with the label rather than the stored name, so a label left unedited in the form is
    // not saved as a display name.
    if (member.isPending && name != memberLabel(member)) fields.insert(QStringLiteral("displayName"), name);
    fields.insert(QStringLiteral("inviteSentAt"), Value::serverTimestamp());
    return fields;
}

MailMessage MemberInvitation::invitationMail(const QString& email, const QString& name,
                                             const QString& groupName, const QString& inviterName) {
    const QString group = oneLine(groupName);
    // The emptiness test runs on the cleaned text, so a name of only spaces or line breaks also
    // becomes "A member".
    const QString inviter =
        oneLine(inviterName).isEmpty() ? QStringLiteral("A member") : oneLine(inviterName);
    MailMessage mail;
    mail.to = email;
    mail.subject = QStringLiteral("You're invited to join \"%1\" on Quorvel").arg(group);
    // The four-argument arg() fills all places in one pass, so a group or person named "%4" is
    // printed as it is, not replaced by the address.
    mail.body =
        QStringLiteral(
            "Hello %1,\n\n"
            "%2 has added you to the group \"%3\" on Quorvel, where the group shares its expenses.\n\n"
            "To join, install Quorvel and register with this e-mail address: %4\n"
            "Once you have verified the address, your place in the group, with its expenses and "
            "payments, moves into your new account.\n\n"
            "If you did not expect this invitation, you can ignore this message.\n")
            .arg(oneLine(name), inviter, group, email);
    return mail;
}

void MemberInvitation::invite(const User& member, const QString& name, const QString& email,
                              const QString& groupName) const {
    const QString trimmedEmail = email.trimmed();
    const QString trimmedName = name.trimmed();
    // Checked again here, whatever the form did, and before any mail or write; a blank name throws
    // too.
    if (!isValidEmail(trimmedEmail)) throw std::invalid_argument("Enter a valid email address");
    if (trimmedName.isEmpty()) throw std::invalid_argument("Enter a name");

    UserRepository users(services_.database, services_.auth, services_.clock);
    const std::optional<User> me = users.getCurrentUser();
    // With no current user the name stays empty and the mail falls back to "A member".
    const QString inviter = me ? memberLabel(*me) : QString();
    Mailer(mailer_, services_.clock).send(invitationMail(trimmedEmail, trimmedName, groupName, inviter));

    // Runs only once send() has returned without throwing, so "inviteSentAt" is not set for a mail
    // that failed. If this update throws, the mail has already gone out.
    services_.database->doc(QStringLiteral("users/") + member.id)
        .update(updateFields(member, trimmedName, trimmedEmail));
}

}  // namespace quorvel

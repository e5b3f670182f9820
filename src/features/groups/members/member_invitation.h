#pragma once

#include "shared/models/user.h"
#include "shared/platform/mailer.h"
#include "shared/services/app_services.h"

#include <QString>

namespace quorvel {

// Inviting a member: the invitation mail through the program's mailer, then the member's document records
// the invitation ("inviteSentAt") with any corrected name and address. Synchronous; run it off the UI thread.
class MemberInvitation {
  public:
    MemberInvitation(AppServices services, MailerSettings mailer);

    // The form's messages; empty when the text passes.
    static QString nameError(const QString& name);
    static QString emailError(const QString& email);
    // One or more characters other than "@", "@", such characters, a dot and such characters, at the start;
    // no line breaks or other control characters anywhere (they could add mail headers).
    static bool isValidEmail(const QString& email);

    // The fields an invitation writes: for a pending (guest) member "email" and "emailNormalised" when the
    // address changed and "displayName" when the name differs from the member's label; always "inviteSentAt".
    // A registered user's name and address are never overwritten.
    static ValueMap updateFields(const User& member, const QString& name, const QString& email);
    // The mail: the group's name, who invited, and how to join (register with this address).
    static MailMessage invitationMail(const QString& email, const QString& name, const QString& groupName,
                                      const QString& inviterName);

    // Sends the mail to the trimmed address, then updates the member's document. Throws when the address is
    // not valid (nothing is sent), when the mail cannot go out (the document stays unchanged), or when the
    // update fails.
    void invite(const User& member, const QString& name, const QString& email,
                const QString& groupName) const;

  private:
    AppServices services_;
    MailerSettings mailer_;
};

}  // namespace quorvel

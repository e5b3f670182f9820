#pragma once

#include "shared/auth/email_action_link.h"
#include "shared/platform/mailer.h"

namespace quorvel {

// The mails the account services send.
class AccountMail {
  public:
    // The mail carrying a verification or reset link to `email`; it says how long the link works.
    static MailMessage actionLink(EmailActionLink::Mode mode, const QString& email, const QString& link);
};

}  // namespace quorvel

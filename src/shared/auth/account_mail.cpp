/*
 * Builds the text of account mails as a MailMessage value and sends nothing itself. One function
 * picks the verification or the reset wording by mode.
 */
#include "shared/auth/account_mail.h"

namespace quorvel {

MailMessage AccountMail::actionLink(EmailActionLink::Mode mode, const QString& email, const QString& link) {
    if (mode == EmailActionLink::Mode::VerifyEmail) {
        // Passing both values to one arg() call fills the places in a single pass, so a "%2F"
        // inside the link is not taken for a placeholder.
        return MailMessage{
            email, QStringLiteral("Verify your email for Quorvel"),
            QStringLiteral("Hello,\n\nFollow this link to verify your email address (%1):\n\n%2\n\n"
                           "The link works once and expires in 3 days. If you didn't ask to verify this "
                           "address, you can ignore this email.\n\nThanks,\nYour Quorvel team\n")
                .arg(email, link)};
    }
    // The hour named here, like the 3 days above, has to agree with AccountPolicy::linkLifetime.
    return MailMessage{
        email, QStringLiteral("Reset your password for Quorvel"),
        QStringLiteral(
            "Hello,\n\nFollow this link to reset the Quorvel password for your %1 account:\n\n%2\n\n"
            "The link works once and expires in 1 hour. If you didn't ask to reset your password, "
            "you can ignore this email.\n\nThanks,\nYour Quorvel team\n")
            .arg(email, link)};
}

}  // namespace quorvel

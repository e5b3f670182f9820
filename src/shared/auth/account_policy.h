#pragma once

#include "shared/auth/auth_account_store.h"
#include "shared/auth/email_action_link.h"

#include <QString>

#include <optional>

namespace quorvel {

// The rules every account service of the program applies, on the desktop and on the server alike: which
// addresses and passwords it takes, how often a caller may fail or ask for mail, and how long mailed links
// and sign-ins last. Times are microseconds, like every time of the account services.
class AccountPolicy {
  public:
    static constexpr qint64 kSecond = 1'000'000;
    static constexpr qint64 kMinute = 60 * kSecond;
    static constexpr qint64 kHour = 60 * kMinute;
    static constexpr qint64 kDay = 24 * kHour;

    // How many attempts of one kind one subject (an address, an account, a caller) may make in a window.
    struct AttemptLimit {
        const char* kind;  // the name the attempts are stored under
        int count;
        qint64 window;

        QString kindName() const { return QString::fromLatin1(kind); }
        // Whether the subject has used up its attempts in the window that ends `now`.
        bool reached(AccountStore& store, const QString& subject, qint64 now) const;
        // Counts one attempt and says whether it is within the limit. A refused one leaves no trace, so
        // hammering does not grow the table; of attempts racing past the first check, the ones counted after
        // the first `count` are refused, so parallel callers get no extra tries.
        bool claim(AccountStore& store, const QString& subject, qint64 now) const;
    };

    // Failed sign-ins per address; a success or a password reset clears them.
    static constexpr AttemptLimit kFailedSignIns{"sign-in", 5, 15 * kMinute};
    // Verification mails a signed-in account may ask for.
    static constexpr AttemptLimit kVerificationMails{"verification-mail", 3, 10 * kMinute};
    // Reset mails per address, counted for unknown addresses too so that a refusal tells nothing.
    static constexpr AttemptLimit kResetMails{"reset-mail", 3, kHour};
    // Sign-ups per address and per network caller; only a server has callers to tell apart.
    static constexpr AttemptLimit kSignUpsPerAddress{"sign-up", 3, kHour};
    static constexpr AttemptLimit kSignUpsPerCaller{"sign-up-caller", 20, kHour};

    // Removing an account needs a sign-in at most this old.
    static constexpr qint64 kRecentSignInWindow = 5 * kMinute;
    // How long a sign-in that stopped at the second factor may still be finished.
    static constexpr qint64 kSecondFactorWindow = 5 * kMinute;

    // How long a mailed link works; the mail's text says the same.
    static qint64 linkLifetime(EmailActionLink::Mode mode);

    // The address trimmed, or none when it is not a plain something@domain.tld with nothing that could break
    // a mail header or an SMTP command.
    static std::optional<QString> plainAddress(const QString& email);
    // What makes an address unique: trimmed and lower-cased.
    static QString addressKey(const QString& trimmedEmail);

    // Why a request is turned down: the code callers check and the message they show.
    struct Refusal {
        QString code;
        QString message;
    };
    static Refusal badAddress();
    static Refusal weakPassword();
    static Refusal passwordTooLong();

    // Why an account service does not take a password it is asked to store, or none. Too long a one would
    // only make the password hash slow.
    static constexpr int kMinPasswordLength = 6;
    static constexpr qsizetype kMaxPasswordLength = 1024;
    static std::optional<Refusal> passwordRefusal(const QString& password);

    // The stricter rule the sign-in screen asks of a new account's password before sending it: the message of
    // the first part it breaks, or none. Lengths count UTF-16 units.
    static std::optional<QString> newPasswordProblem(const QString& password);
    // The rule in a line, for the help text under the field.
    static QString newPasswordHint();
};

}  // namespace quorvel

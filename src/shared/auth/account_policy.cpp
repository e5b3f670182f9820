/*
 * Decides which addresses and passwords are accepted and whether a caller has attempts left. The
 * address and password checks are pure functions of their input; the attempt limits keep their
 * counts in the AccountStore they are given and take the time from the caller.
 */
#include "shared/auth/account_policy.h"

#include <QRegularExpression>

#include <algorithm>

namespace quorvel {

namespace {

constexpr qsizetype kMaxAddressLength = 254;
constexpr qsizetype kMinNewPasswordLength = 10;

bool isUpper(QChar c) { return c >= QLatin1Char('A') && c <= QLatin1Char('Z'); }
bool isLower(QChar c) { return c >= QLatin1Char('a') && c <= QLatin1Char('z'); }
bool isDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

}  // namespace

bool AccountPolicy::AttemptLimit::reached(AccountStore& store, const QString& subject, qint64 now) const {
    // The window slides: with 5 per 15 minutes, a sixth try is possible once the oldest of the
    // five leaves the window.
    return store.countAttempts(kindName(), subject, now - window) >= count;
}

bool AccountPolicy::AttemptLimit::claim(AccountStore& store, const QString& subject, qint64 now) const {
    if (reached(store, subject, now)) return false;
    store.recordAttempt(kindName(), subject, now);
    // Counting again after recording catches parallel callers. With 2 of 3 used, two callers can
    // both pass the first check; one whose recount finds 4 is refused.
    return store.countAttempts(kindName(), subject, now - window) <= count;
}

qint64 AccountPolicy::linkLifetime(EmailActionLink::Mode mode) {
    return mode == EmailActionLink::Mode::VerifyEmail ? 3 * kDay : kHour;
}

std::optional<QString> AccountPolicy::plainAddress(const QString& email) {
    static const QRegularExpression pattern(QStringLiteral(
        "^[^\\s@<>()\\[\\],;:\"\\\\]+@[^\\s@<>()\\[\\],;:\"\\\\.]+(\\.[^\\s@<>()\\[\\],;:\"\\\\.]+)+$"));
    const QString trimmed = email.trimmed();
    if (trimmed.size() > kMaxAddressLength) return std::nullopt;
    // The pattern's \s covers tabs and line breaks, but not controls such as NUL, which are caught
    // here.
    const bool control = std::any_of(trimmed.cbegin(), trimmed.cend(),
                                     [](QChar ch) { return ch.category() == QChar::Other_Control; });
    if (control || !pattern.match(trimmed).hasMatch()) return std::nullopt;
    return trimmed;
}

// Only lower-cases; the caller trims first, or the same address would get two keys.
QString AccountPolicy::addressKey(const QString& trimmedEmail) { return trimmedEmail.toLower(); }

AccountPolicy::Refusal AccountPolicy::badAddress() {
    return {QStringLiteral("invalid-email"), QStringLiteral("The email address is badly formatted.")};
}

AccountPolicy::Refusal AccountPolicy::weakPassword() {
    return {QStringLiteral("weak-password"),
            QStringLiteral("Password should be at least %1 characters.").arg(kMinPasswordLength)};
}

AccountPolicy::Refusal AccountPolicy::passwordTooLong() {
    return {QStringLiteral("invalid-argument"), QStringLiteral("The password is too long.")};
}

std::optional<AccountPolicy::Refusal> AccountPolicy::passwordRefusal(const QString& password) {
    // Both bounds are inclusive: 6 and 1024 units are accepted.
    if (password.size() < kMinPasswordLength) return weakPassword();
    if (password.size() > kMaxPasswordLength) return passwordTooLong();
    return std::nullopt;
}

std::optional<QString> AccountPolicy::newPasswordProblem(const QString& password) {
    const auto any = [&password](auto&& test) {
        return std::any_of(password.cbegin(), password.cend(), test);
    };
    // The 10 is also written out in this message and in newPasswordHint, so the three change
    // together.
    if (password.size() < kMinNewPasswordLength)
        return QStringLiteral("Password must be at least 10 characters");
    if (!any(isUpper)) return QStringLiteral("Password must include an uppercase letter");
    if (!any(isLower)) return QStringLiteral("Password must include a lowercase letter");
    if (!any(isDigit)) return QStringLiteral("Password must include a number");
    // Letters and digits mean ASCII here, so "é" or a space counts as the special character.
    if (!any([](QChar c) { return !isUpper(c) && !isLower(c) && !isDigit(c); }))
        return QStringLiteral("Password must include a special character");
    return std::nullopt;
}

QString AccountPolicy::newPasswordHint() {
    return QStringLiteral("10+ characters · upper & lower case · number · special character");
}

}  // namespace quorvel

/*
 * Carries out the operator's account commands on a server's accounts. Action codes go to the
 * session service, whose ServiceError is turned into AuthError so that callers handle one error
 * type. The other operations read and write the service's account store directly, and those that
 * name an account first look it up by email address.
 */
#include "server_account_operator.h"

#include "shared/auth/auth_crypto.h"
#include "shared/auth/device_key.h"
#include "shared/auth/totp.h"
#include "shared/models/field_readers.h"

namespace quorvel::admin {

namespace {

// The server's refusals read like the program's own.
template <typename F>
auto asAuthError(F&& work) {
    // Works for callbacks with and without a result, as returning a void expression is allowed
    // here. Only what is thrown while `work` runs is translated, so the whole service call belongs
    // inside the callback; other exceptions pass through unchanged.
    try {
        return work();
    } catch (const server::ServiceError& error) {
        throw AuthError(error.code(), error.message());
    }
}

}  // namespace

ServerAccountOperator::ServerAccountOperator(std::unique_ptr<server::SessionService> sessions,
                                             QString deviceKeyPath)
    : sessions_(std::move(sessions)), deviceKeyPath_(std::move(deviceKeyPath)) {}

ActionCodeInfo ServerAccountOperator::checkActionCode(const QString& code) {
    return asAuthError([&] {
        const auto [mode, email] = sessions_->checkActionCode(code);
        return ActionCodeInfo{mode, email};
    });
}

void ServerAccountOperator::applyEmailVerification(const QString& code) {
    asAuthError([&] { sessions_->applyVerification(code); });
}

void ServerAccountOperator::confirmPasswordReset(const QString& code, const QString& newPassword) {
    asAuthError([&] { sessions_->applyPasswordReset(code, newPassword); });
}

std::vector<AccountSummary> ServerAccountOperator::listAccounts() {
    // A reference to the service's own store, valid as long as sessions_ lives.
    AccountStore& accounts = sessions_->accounts();
    std::vector<AccountSummary> summaries;
    for (const AccountRecord& account : accounts.allAccounts()) {
        // A missing email or display name becomes an empty string. The factor count takes one
        // lookup per account, so listing 500 accounts makes 500 of them.
        summaries.push_back(AccountSummary{account.uid, account.email.value_or(QString()),
                                           account.emailVerified, account.displayName.value_or(QString()),
                                           account.providers, account.disabled,
                                           static_cast<int>(accounts.totpFactorsOf(account.uid).size()),
                                           Timestamp::fromMicros(account.createdAt)});
    }
    return summaries;
}

AccountRecord ServerAccountOperator::accountByEmail(const QString& email) {
    // The address is normalised before the lookup, which goes by the email key and not by the
    // address as typed. The caller gets a copy, so changes to it reach the store only through
    // updateAccount.
    if (auto account = sessions_->accounts().accountByEmailKey(fields::normaliseEmail(email)))
        return *account;
    throw AuthError(QStringLiteral("user-not-found"), QStringLiteral("No account has this email address."));
}

TotpEnrolment ServerAccountOperator::enrolTotp(const QString& email, const QString& factorName) {
    // Looked up first: an unknown address throws before a secret is made or anything is stored.
    const AccountRecord account = accountByEmail(email);
    const QByteArray secret = AuthCrypto::randomBytes(Totp::kSecretBytes);
    TotpFactorRecord factor;
    factor.enrolmentId = AuthCrypto::newUserId();
    factor.uid = account.uid;
    factor.displayName = factorName;
    // The store gets the sealed secret; the plain one leaves this method only inside the otpauth
    // address returned below.
    factor.sealedSecret = DeviceKey::loadOrCreate(deviceKeyPath_).seal(secret);
    factor.createdAt = sessions_->nowMicros();
    // Stored before the address is returned, so if the insert throws, the operator is not handed a
    // code for a factor that does not exist.
    sessions_->accounts().insertTotpFactor(factor);
    return TotpEnrolment{factor.enrolmentId, Totp::otpauthUri(LocalAuthSettings{}.totpIssuer,
                                                              account.email.value_or(account.uid), secret)};
}

void ServerAccountOperator::setAccountDisabled(const QString& email, bool disabled) {
    AccountRecord account = accountByEmail(email);
    // The whole record is written back with this one field changed, so the rest keeps the values
    // just read.
    account.disabled = disabled;
    sessions_->accounts().updateAccount(account);
}

}  // namespace quorvel::admin

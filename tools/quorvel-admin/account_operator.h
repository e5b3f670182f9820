#pragma once

#include "shared/auth/local_auth_service.h"

#include <vector>

namespace quorvel::admin {

// The operator's account actions, on the program's own database or on a server's.
class AccountOperator {
  public:
    virtual ~AccountOperator() = default;

    // What a link's code is for; throws when it is not valid (any more).
    virtual ActionCodeInfo checkActionCode(const QString& code) = 0;
    virtual void applyEmailVerification(const QString& code) = 0;
    // Sets the new password and ends every session of the account.
    virtual void confirmPasswordReset(const QString& code, const QString& newPassword) = 0;
    virtual std::vector<AccountSummary> listAccounts() = 0;
    virtual TotpEnrolment enrolTotp(const QString& email, const QString& factorName) = 0;
    virtual void setAccountDisabled(const QString& email, bool disabled) = 0;
};

// The program's own database, through its account service.
class LocalAccountOperator : public AccountOperator {
  public:
    explicit LocalAccountOperator(LocalAuthService& auth) : auth_(auth) {}

    ActionCodeInfo checkActionCode(const QString& code) override { return auth_.checkActionCode(code); }
    void applyEmailVerification(const QString& code) override { auth_.applyEmailVerificationCode(code); }
    void confirmPasswordReset(const QString& code, const QString& newPassword) override {
        auth_.confirmPasswordReset(code, newPassword);
    }
    std::vector<AccountSummary> listAccounts() override { return auth_.listAccounts(); }
    TotpEnrolment enrolTotp(const QString& email, const QString& factorName) override {
        return auth_.enrolTotp(email, factorName);
    }
    void setAccountDisabled(const QString& email, bool disabled) override {
        auth_.setAccountDisabled(email, disabled);
    }

  private:
    LocalAuthService& auth_;
};

}  // namespace quorvel::admin

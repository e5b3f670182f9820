#pragma once

#include "account_operator.h"

#include "session_service.h"

#include <memory>

namespace quorvel::admin {

// A PostgreSQL-backed server's accounts, through the server's own account service on its tables; second
// factors are sealed with the key in the server's data folder, as the server opens them.
class ServerAccountOperator : public AccountOperator {
  public:
    ServerAccountOperator(std::unique_ptr<server::SessionService> sessions, QString deviceKeyPath);

    ActionCodeInfo checkActionCode(const QString& code) override;
    void applyEmailVerification(const QString& code) override;
    void confirmPasswordReset(const QString& code, const QString& newPassword) override;
    std::vector<AccountSummary> listAccounts() override;
    TotpEnrolment enrolTotp(const QString& email, const QString& factorName) override;
    void setAccountDisabled(const QString& email, bool disabled) override;

  private:
    // Throws AuthError "user-not-found".
    AccountRecord accountByEmail(const QString& email);

    std::unique_ptr<server::SessionService> sessions_;
    QString deviceKeyPath_;
};

}  // namespace quorvel::admin

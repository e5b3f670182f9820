#pragma once

#include "account_operator.h"

#include "shared/store/document_database.h"

#include <QStringList>
#include <QTextStream>

namespace quorvel::admin {

// The operator's commands, each returning the process exit code.
class AdminCommands {
  public:
    AdminCommands(AccountOperator& auth, QTextStream& out, QTextStream& err);

    // A link from an account mail, or a saved .eml file holding one.
    int applyLink(const QString& urlOrFile);
    int listAccounts();
    int enrolTotp(const QString& email, const QString& factorName);
    int setDisabled(const QString& email, bool disabled);
    // Sends a push message with a notification part to every device token of the account's user, written
    // through `db`.
    int push(const std::shared_ptr<DocumentDatabase>& db, const QString& email, const QString& title,
             const QString& body);

  private:
    std::optional<QString> readNewPassword();

    AccountOperator& auth_;
    QTextStream& out_;
    QTextStream& err_;
};

}  // namespace quorvel::admin

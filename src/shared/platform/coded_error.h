#pragma once

#include <QString>

#include <stdexcept>

namespace quorvel {

// A failure with a code callers check and a message they may show; what() reads "code: message". Each layer
// throws its own kind of it, so a caller still catches the failures of one layer apart from another's.
class CodedError : public std::runtime_error {
  public:
    CodedError(QString code, QString message)
        : std::runtime_error((code + QStringLiteral(": ") + message).toStdString()),
          code_(std::move(code)),
          message_(std::move(message)) {}

    const QString& code() const { return code_; }
    const QString& message() const { return message_; }

  private:
    QString code_;
    QString message_;
};

}  // namespace quorvel

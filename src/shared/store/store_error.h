#pragma once

#include <QString>

#include <stdexcept>

namespace quorvel {

// A failed store operation. The code is one the callers check: "invalid-argument", "not-found",
// "data-loss" (a stored row that cannot be decoded), "unavailable" (the file cannot be used), "internal".
class StoreError : public std::runtime_error {
  public:
    StoreError(QString code, QString message)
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

#pragma once

#include "shared/platform/clock.h"

#include <QString>

#include <memory>
#include <stdexcept>

namespace quorvel {

struct MailMessage {
    QString to;
    QString subject;
    QString body;  // plain text
};

class MailError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct MailerSettings {
    // "smtp://host:587" or "smtps://host:465"; empty writes .eml files to the outbox instead.
    QString smtpUrl;
    QString smtpUser;
    // A file holding the SMTP password, so that it is kept out of the settings file.
    QString smtpPasswordFile;
    QString from = QStringLiteral("Quorvel <noreply@localhost>");
    QString outboxDirectory;
    int timeoutSeconds = 30;

    // From AppConfig: "mail/smtpUrl", "mail/smtpUser", "mail/smtpPasswordFile", "mail/from",
    // "mail/outboxDir" (default <data dir>/outbox), "mail/timeoutSeconds".
    static MailerSettings fromAppConfig();
};

// Sends plain-text mail: over SMTP when a server is configured, otherwise into the outbox folder as .eml
// files readable only by the OS user (they may carry one-time links).
class Mailer {
  public:
    Mailer(MailerSettings settings, std::shared_ptr<Clock> clock);

    // Throws MailError when the mail cannot be delivered or written.
    void send(const MailMessage& message) const;
    // The RFC 5322 form of the message, lines ending in CRLF.
    QByteArray format(const MailMessage& message) const;

    const MailerSettings& settings() const { return settings_; }

  private:
    void sendSmtp(const MailMessage& message, const QByteArray& raw) const;
    void writeToOutbox(const QByteArray& raw) const;

    MailerSettings settings_;
    std::shared_ptr<Clock> clock_;
};

}  // namespace quorvel

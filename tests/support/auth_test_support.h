#pragma once

#include "shared/auth/email_action_link.h"
#include "shared/auth/local_auth_service.h"
#include "shared/platform/clock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

#include <sodium.h>

namespace quorvel::testing {

// A throw-away account world: one database file, config folders per program copy, an outbox, a clock.
class AuthTestWorld {
  public:
    AuthTestWorld() : clock(std::make_shared<ManualClock>()) {}

    QString databasePath() const { return dir.filePath(QStringLiteral("quorvel.db")); }
    QString configDirectory(const QString& name = QStringLiteral("config")) const {
        return dir.filePath(name);
    }
    QString outboxDirectory() const { return dir.filePath(QStringLiteral("outbox")); }

    LocalAuthSettings settings() const {
        LocalAuthSettings s;
        // The cheapest argon2id cost keeps the tests quick; the algorithm is the same.
        s.passwordCost = {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN};
        s.deviceKeyPath = dir.filePath(QStringLiteral("device.key"));
        s.actionLinkBaseUrl = QStringLiteral("https://quorvel.test/auth/action");
        return s;
    }
    MailerSettings mailerSettings() const {
        MailerSettings m;
        m.outboxDirectory = outboxDirectory();
        return m;
    }
    std::unique_ptr<LocalAuthService> service(const QString& config = QStringLiteral("config")) const {
        return std::make_unique<LocalAuthService>(databasePath(), configDirectory(config), clock, settings(),
                                                  mailerSettings());
    }

    // The mails written since the last call, removed from the outbox.
    QStringList takeMails() const {
        QStringList mails;
        QDir outbox(outboxDirectory());
        for (const QString& name : outbox.entryList({QStringLiteral("*.eml")}, QDir::Files, QDir::Name)) {
            QFile file(outbox.filePath(name));
            if (file.open(QIODevice::ReadOnly)) mails << QString::fromUtf8(file.readAll());
            file.remove();
        }
        return mails;
    }
    // The one action code of the only mail written since the last call.
    QString takeOnlyMailCode() const {
        const QStringList mails = takeMails();
        if (mails.size() != 1) return {};
        const auto link = EmailActionLink::findInText(mails.front());
        return link ? link->code : QString();
    }

    QTemporaryDir dir;
    std::shared_ptr<ManualClock> clock;
};

inline void deliverQueuedEvents() { QCoreApplication::processEvents(); }

}  // namespace quorvel::testing

namespace quorvel::testing {

// The error a call throws; an empty code when it does not throw.
template <typename F>
AuthError authErrorOf(F&& call) {
    try {
        call();
    } catch (const AuthError& error) {
        return error;
    }
    return AuthError(QString(), QString());
}

}  // namespace quorvel::testing

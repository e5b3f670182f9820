/*
 * Carries out the operator's account commands through the AccountOperator interface, so the same
 * code serves a local database or a server. Results go to the out stream, prompts and refusals to
 * the err stream, and each command returns 0 when done or 1 when it refuses. Exceptions from the
 * account operator are not caught here and reach the caller. New passwords come from standard
 * input, not from an argument.
 */
#include "admin_commands.h"

#include "shared/models/field_readers.h"
#include "shared/notifications/push_channel.h"

#include <QFile>
#include <QFileInfo>

#include <termios.h>
#include <unistd.h>
#include <cstdio>
#include <iostream>
#include <string>

namespace quorvel::admin {

namespace {

// Reads one line from standard input, without echo when it is a terminal.
std::optional<QString> readSecretLine() {
    // With piped input either call fails, the terminal is left alone, and the line is read all the
    // same.
    termios saved{};
    const bool terminal = ::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        termios quiet = saved;
        quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    // A last line without a line break still counts; only end of input with nothing read gives a
    // failure.
    std::string line;
    const bool ok = static_cast<bool>(std::getline(std::cin, line));
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        // The user's Enter was not echoed, so the cursor is moved on here, on the error stream to
        // keep standard output for results.
        std::fputc('\n', stderr);
    }
    // Checked only after the old settings are back, so that end of input cannot leave the terminal
    // without echo.
    if (!ok) return std::nullopt;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return QString::fromStdString(line);
}

}  // namespace

// Keeps references only, so the operator and both streams must outlive this object.
AdminCommands::AdminCommands(AccountOperator& auth, QTextStream& out, QTextStream& err)
    : auth_(auth), out_(out), err_(err) {}

// Asks twice at a terminal, where typing is not visible; piped input gives the password in a
// single line.
std::optional<QString> AdminCommands::readNewPassword() {
    const bool terminal = ::isatty(STDIN_FILENO);
    if (terminal) {
        // Flushed because the stream is buffered and the prompt must be visible before the read
        // blocks.
        err_ << "New password: " << Qt::flush;
    }
    auto password = readSecretLine();
    if (!password) return std::nullopt;
    if (terminal) {
        err_ << "Repeat the new password: " << Qt::flush;
        // End of input at the repeat gives an empty optional, which differs from any password and
        // is refused as well.
        if (readSecretLine() != password) {
            err_ << "The passwords differ.\n";
            return std::nullopt;
        }
    }
    return password;
}

int AdminCommands::applyLink(const QString& urlOrFile) {
    std::optional<EmailActionLink> link;
    // An existing file, such as a saved message, is searched for a link; anything else is taken as
    // the link itself.
    if (QFileInfo(urlOrFile).isFile()) {
        QFile file(urlOrFile);
        if (!file.open(QIODevice::ReadOnly)) {
            err_ << "Cannot read " << urlOrFile << ": " << file.errorString() << '\n';
            return 1;
        }
        link = EmailActionLink::findInText(QString::fromUtf8(file.readAll()));
    } else {
        link = EmailActionLink::fromUrl(urlOrFile);
    }
    if (!link) {
        err_ << "No verification or password-reset link found in " << urlOrFile << '\n';
        return 1;
    }
    // Throws on a code that is no longer valid, so the operator is not asked for a password in
    // vain. The mode also comes from this answer, not from the link.
    const ActionCodeInfo info = auth_.checkActionCode(link->code);
    if (info.mode == EmailActionLink::Mode::VerifyEmail) {
        auth_.applyEmailVerification(link->code);
        out_ << "Verified " << info.email << '\n';
        return 0;
    }
    err_ << "Setting a new password for " << info.email << ".\n";
    const auto password = readNewPassword();
    if (!password) {
        err_ << "No new password given; nothing changed.\n";
        return 1;
    }
    auth_.confirmPasswordReset(link->code, *password);
    out_ << "Password changed for " << info.email << '\n';
    return 0;
}

int AdminCommands::listAccounts() {
    // The columns must keep the order of the fields written below, as both are separated by tabs.
    out_ << "uid\temail\tverified\tproviders\tdisabled\ttotp\tcreated\n";
    for (const AccountSummary& a : auth_.listAccounts()) {
        out_ << a.uid << '\t' << a.email << '\t' << (a.emailVerified ? "yes" : "no") << '\t'
             << a.providers.join(QLatin1Char(',')) << '\t' << (a.disabled ? "yes" : "no") << '\t'
             << a.totpFactors << '\t' << a.createdAt.toDateTime().toUTC().toString(Qt::ISODate) << '\n';
    }
    return 0;
}

int AdminCommands::enrolTotp(const QString& email, const QString& factorName) {
    const TotpEnrolment enrolment = auth_.enrolTotp(email, factorName);
    // Goes to the error stream so that standard output holds the address alone and can be piped
    // on, for example to a tool that draws a QR code.
    err_ << "Scan this address with the authenticator app (enrolment " << enrolment.enrolmentId << "):\n";
    out_ << enrolment.otpauthUri << '\n';
    return 0;
}

int AdminCommands::setDisabled(const QString& email, bool disabled) {
    auth_.setAccountDisabled(email, disabled);
    out_ << (disabled ? "Disabled " : "Enabled ") << email.trimmed() << '\n';
    return 0;
}

int AdminCommands::push(const std::shared_ptr<DocumentDatabase>& db, const QString& email,
                        const QString& title, const QString& body) {
    // Both sides are normalised, so differences in writing that normaliseEmail evens out do not
    // hide the account.
    const QString wanted = fields::normaliseEmail(email);
    std::optional<QString> uid;
    for (const AccountSummary& account : auth_.listAccounts()) {
        if (fields::normaliseEmail(account.email) == wanted) uid = account.uid;
    }
    // An empty address is refused even when something matched, since an account without an e-mail
    // address could compare equal to it.
    if (wanted.isEmpty() || !uid) {
        err_ << "No account with the e-mail address " << email.trimmed() << '\n';
        return 1;
    }
    const PushChannel channel(db);
    const QStringList tokens = channel.tokensOfUser(*uid);
    if (tokens.isEmpty()) {
        err_ << email.trimmed() << " has no device to push to: the program has not been signed in to this "
             << "account yet\n";
        return 1;
    }
    PushMessage message;
    message.notification = PushNotification{title, body};
    // Each device has its own token, so the same message is sent once for each of them.
    for (const QString& token : tokens) channel.send(*uid, token, message);
    out_ << "Sent to " << tokens.size() << (tokens.size() == 1 ? " device" : " devices") << " of "
         << email.trimmed() << '\n';
    return 0;
}

}  // namespace quorvel::admin

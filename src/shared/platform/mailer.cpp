/*
 * Turns a message into mail text and sends it to an SMTP server through libcurl, or saves it in
 * the outbox folder when no server URL is set. send() formats first and then picks one of the two
 * ways, so both carry the same kind of bytes. A line break in a header value and a failure on
 * either way come out as MailError. For SMTP, readUpload() feeds the text to libcurl from an
 * UploadSource on the stack of sendSmtp().
 */
#include "shared/platform/mailer.h"

#include "shared/platform/app_config.h"
#include "shared/platform/private_file.h"

#include <QDir>
#include <QLocale>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <curl/curl.h>

#include <cstring>

namespace quorvel {

namespace {

// Header values come from our own texts and validated addresses; refuse anything that could add a header.
QString headerValue(const QString& value) {
    // A subject such as "Hi\r\nBcc: someone" would otherwise become two header lines.
    if (value.contains(QLatin1Char('\r')) || value.contains(QLatin1Char('\n'))) {
        throw MailError("Mail header contains a line break");
    }
    return value;
}

// The SMTP envelope takes the address alone: "Quorvel <noreply@localhost>" gives
// "noreply@localhost". Text without angle brackets is used as it is, trimmed.
QString bareAddress(const QString& from) {
    static const QRegularExpression angle(QStringLiteral("<([^>]+)>"));
    auto match = angle.match(from);
    return match.hasMatch() ? match.captured(1) : from.trimmed();
}

QString rfc2822Date(const QDateTime& at) {
    // The C locale gives the English day and month names the format demands. Converting to UTC
    // makes the fixed "+0000" true: 14:30 at two hours ahead is written as 12:30.
    return QLocale::c().toString(at.toUTC(), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss")) +
           QStringLiteral(" +0000");
}

// Points to the mail text without owning it, so the text must outlive the transfer.
struct UploadSource {
    const QByteArray* data;
    qsizetype offset = 0;
};

// libcurl calls this until it returns 0. With 40000 bytes and room for 16384 a call, it hands over
// 16384, 16384 and 7232 bytes, then 0.
size_t readUpload(char* buffer, size_t size, size_t count, void* userData) {
    auto* source = static_cast<UploadSource*>(userData);
    const size_t room = size * count;
    const size_t left = static_cast<size_t>(source->data->size() - source->offset);
    const size_t n = std::min(room, left);
    std::memcpy(buffer, source->data->constData() + source->offset, n);
    source->offset += static_cast<qsizetype>(n);
    return n;
}

}  // namespace

MailerSettings MailerSettings::fromAppConfig() {
    MailerSettings s;
    s.smtpUrl = AppConfig::string(QStringLiteral("mail/smtpUrl"), {});
    s.smtpUser = AppConfig::string(QStringLiteral("mail/smtpUser"), {});
    s.smtpPasswordFile = AppConfig::string(QStringLiteral("mail/smtpPasswordFile"), {});
    // The defaults set in the struct serve as fallbacks here and for the time-out.
    s.from = AppConfig::string(QStringLiteral("mail/from"), s.from);
    s.outboxDirectory =
        AppConfig::string(QStringLiteral("mail/outboxDir"),
                          QDir(AppConfig::dataDirectory()).filePath(QStringLiteral("outbox")));
    s.timeoutSeconds = AppConfig::value(QStringLiteral("mail/timeoutSeconds"), s.timeoutSeconds).toInt();
    return s;
}

Mailer::Mailer(MailerSettings settings, std::shared_ptr<Clock> clock)
    : settings_(std::move(settings)), clock_(std::move(clock)) {}

QByteArray Mailer::format(const MailMessage& message) const {
    const QDateTime now = clock_->nowDateTime();
    const QString messageId = QStringLiteral("<%1.%2@quorvel>")
                                  .arg(now.toMSecsSinceEpoch())
                                  .arg(QRandomGenerator::global()->generate64(), 0, 16);
    QString head;
    head += QStringLiteral("From: ") + headerValue(settings_.from) + QStringLiteral("\r\n");
    head += QStringLiteral("To: ") + headerValue(message.to) + QStringLiteral("\r\n");
    head += QStringLiteral("Subject: ") + headerValue(message.subject) + QStringLiteral("\r\n");
    head += QStringLiteral("Date: ") + rfc2822Date(now) + QStringLiteral("\r\n");
    head += QStringLiteral("Message-ID: ") + messageId + QStringLiteral("\r\n");
    head += QStringLiteral("MIME-Version: 1.0\r\n");
    head += QStringLiteral("Content-Type: text/plain; charset=UTF-8\r\n");
    head += QStringLiteral("Content-Transfer-Encoding: 8bit\r\n\r\n");
    QString body = message.body;
    // Going through plain "\n" first keeps existing CRLF pairs from turning into "\r\r\n":
    // "a\r\nb\nc" becomes "a\nb\nc" and then "a\r\nb\r\nc", to which the next step adds the final
    // line end.
    body.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    body.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    if (!body.endsWith(QStringLiteral("\r\n"))) body += QStringLiteral("\r\n");
    return (head + body).toUtf8();
}

void Mailer::send(const MailMessage& message) const {
    // Runs before the choice of path, so a refused header value throws before anything is written
    // or sent.
    const QByteArray raw = format(message);
    if (settings_.smtpUrl.isEmpty()) {
        writeToOutbox(raw);
    } else {
        sendSmtp(message, raw);
    }
}

void Mailer::writeToOutbox(const QByteArray& raw) const {
    // The UTC time down to the millisecond makes the names sort by age, and the random part
    // separates mails of the same millisecond.
    const QString name = clock_->nowDateTime().toUTC().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz")) +
                         QLatin1Char('-') + QString::number(QRandomGenerator::global()->generate64(), 16) +
                         QStringLiteral(".eml");
    try {
        PrivateFile::write(QDir(settings_.outboxDirectory).filePath(name), raw);
    } catch (const std::exception& e) {
        throw MailError(std::string("Cannot write the mail to the outbox: ") + e.what());
    }
}

void Mailer::sendSmtp(const MailMessage& message, const QByteArray& raw) const {
    QByteArray password;
    if (!settings_.smtpPasswordFile.isEmpty()) {
        try {
            // Trimming drops the line break an editor leaves at the end of the file. The password
            // is read before the curl handle exists, so a throw here has nothing to release.
            password = PrivateFile::read(settings_.smtpPasswordFile).value_or(QByteArray()).trimmed();
        } catch (const std::exception& e) {
            throw MailError(e.what());
        }
    }
    CURL* curl = curl_easy_init();
    if (!curl) throw MailError("Cannot start the mail client");
    const QByteArray url = settings_.smtpUrl.toUtf8();
    const QByteArray from = QStringLiteral("<%1>").arg(bareAddress(settings_.from)).toUtf8();
    const QByteArray to = QStringLiteral("<%1>").arg(message.to).toUtf8();
    const QByteArray user = settings_.smtpUser.toUtf8();
    // libcurl keeps the pointer to this list instead of copying it, so it is freed only after the
    // transfer. The same holds for source and errorText, which must stay in scope until then.
    curl_slist* recipients = curl_slist_append(nullptr, to.constData());
    UploadSource source{&raw};
    char errorText[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.constData());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, readUpload);
    curl_easy_setopt(curl, CURLOPT_READDATA, &source);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(raw.size()));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(settings_.timeoutSeconds));
    // Keeps libcurl from using signals for time-outs, which would be a hazard in a program with
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    // Credentials never travel in the clear: STARTTLS is required whenever a password is sent.
    if (!user.isEmpty()) {
        curl_easy_setopt(curl, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, password.constData());
        curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    } else {
        // Without a user name no credentials are sent, so encryption is tried but the mail also
        // goes out if the server does not offer it.
        curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_TRY));
    }
    const CURLcode rc = curl_easy_perform(curl);
    // The list and the handle are released before the result is checked, so the throw below leaks
    // neither.
    curl_slist_free_all(recipients);
    curl_easy_cleanup(curl);
    if (rc != CURLE_OK) {
        throw MailError(std::string("Mail delivery failed: ") +
                        (errorText[0] ? errorText : curl_easy_strerror(rc)));
    }
}

}  // namespace quorvel

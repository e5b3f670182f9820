/*
 * Tests both ways a Mailer can deliver: as .eml files in an outbox folder when no SMTP URL is set,
 * and over SMTP when one is. The SMTP tests talk to FakeSmtpServer, which serves one connection on
 * its own thread and hands over the recorded conversation once that ends. The settings in those
 * tests still name an outbox, so the tests can check that no mail falls back to it. Refused or
 * failed mail shows up as a MailError.
 */
#include "shared/platform/mailer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <future>
#include <thread>

using namespace quorvel;

namespace {

// The body has bare line feeds, which must leave as CRLF, and a link with "=" and "&" that has to
// arrive unencoded.
const MailMessage kMessage{QStringLiteral("ann@example.com"), QStringLiteral("Hello there"),
                           QStringLiteral("First line\nhttps://quorvel.test/a?mode=x&oobCode=abc\n")};

// A minimal SMTP server for one conversation: records the envelope and the data, accepts everything.
class FakeSmtpServer {
  public:
    // Holds the trimmed command lines and, apart from them, the raw message with its closing dot
    // line. The data stays empty if the client never completes DATA.
    struct Conversation {
        QStringList commands;
        QByteArray data;
    };

    FakeSmtpServer() {
        std::promise<quint16> portPromise;
        auto portFuture = portPromise.get_future();
        // The socket objects are created on the thread that uses them, as Qt expects. Port 0 lets
        // the system pick a free port, and the constructor waits for that number, so a client can
        // connect as soon as the object exists.
        thread_ = std::thread([this, portPromise = std::move(portPromise)]() mutable {
            QTcpServer server;
            server.listen(QHostAddress::LocalHost, 0);
            portPromise.set_value(server.serverPort());
            Conversation conversation;
            // If no client comes within 20 seconds, an empty conversation is still delivered, so a
            // waiting test fails instead of hanging.
            if (server.waitForNewConnection(20'000)) {
                std::unique_ptr<QTcpSocket> socket(server.nextPendingConnection());
                talk(*socket, conversation);
            }
            result_.set_value(conversation);
        });
        port = portFuture.get();
    }
    ~FakeSmtpServer() { thread_.join(); }

    // Blocks until the client is done. A promise gives out its future only once, so call this a
    // single time per server.
    Conversation conversation() { return result_.get_future().get(); }

    quint16 port = 0;

  private:
    // Empty means that the client left or was silent for 10 seconds; a real line, even a blank
    // one, still has its line ending.
    static QByteArray readLine(QTcpSocket& socket) {
        while (!socket.canReadLine()) {
            if (!socket.waitForReadyRead(10'000)) return {};
        }
        return socket.readLine();
    }
    static void reply(QTcpSocket& socket, const QByteArray& line) {
        socket.write(line + "\r\n");
        // The thread runs no event loop, so the bytes have to be pushed out by waiting here.
        socket.waitForBytesWritten(5'000);
    }
    static void talk(QTcpSocket& socket, Conversation& conversation) {
        reply(socket, "220 fake.smtp ready");
        while (true) {
            const QByteArray line = readLine(socket);
            if (line.isEmpty()) return;
            const QByteArray command = line.trimmed();
            conversation.commands << QString::fromUtf8(command);
            // Four letters are enough to tell the commands apart: "MAIL FROM:<...>" gives "MAIL",
            // which gets the general 250 reply.
            const QByteArray verb = command.left(4).toUpper();
            if (verb == "EHLO" || verb == "HELO") {
                // A single 250 line announces no extensions, so the client is offered neither
                // STARTTLS nor AUTH.
                reply(socket, "250 fake.smtp");
            } else if (verb == "DATA") {
                reply(socket, "354 go ahead");
                QByteArray data;
                // The end marker spans two lines, the CRLF of the last text line and then ".\r\n",
                // so the collected data is tested and not the newest line.
                while (!data.endsWith("\r\n.\r\n")) {
                    const QByteArray part = readLine(socket);
                    if (part.isEmpty()) return;
                    data += part;
                }
                conversation.data = data;
                reply(socket, "250 queued");
            } else if (verb == "QUIT") {
                reply(socket, "221 bye");
                return;
            } else {
                reply(socket, "250 ok");
            }
        }
    }

    std::thread thread_;
    std::promise<Conversation> result_;
};

class MailerTest : public ::testing::Test {
  protected:
    MailerSettings outboxSettings() const {
        MailerSettings s;
        s.outboxDirectory = dir.filePath(QStringLiteral("outbox"));
        s.from = QStringLiteral("Quorvel <noreply@quorvel.test>");
        return s;
    }
    // A folder that does not exist gives an empty list, so this also works when no mail was ever
    // written.
    QStringList outboxFiles() const {
        return QDir(dir.filePath(QStringLiteral("outbox"))).entryList({QStringLiteral("*.eml")}, QDir::Files);
    }

    QTemporaryDir dir;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
};

TEST_F(MailerTest, WithoutAServerTheMailGoesToTheOutboxForTheUserOnly) {
    Mailer mailer(outboxSettings(), clock);
    mailer.send(kMessage);

    const QStringList files = outboxFiles();
    ASSERT_EQ(files.size(), 1);
    const QString path = QDir(dir.filePath(QStringLiteral("outbox"))).filePath(files[0]);
    EXPECT_EQ(QFileInfo(path).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString mail = QString::fromUtf8(file.readAll());
    // The date is the starting time of the ManualClock, which this test leaves unset. Comparing
    // the start of the file also fixes the order of the headers.
    EXPECT_TRUE(
        mail.startsWith(QStringLiteral("From: Quorvel <noreply@quorvel.test>\r\nTo: ann@example.com\r\n"
                                       "Subject: Hello there\r\nDate: Wed, 01 Jan 2025 00:00:00 +0000\r\n")))
        << mail.toStdString();
    EXPECT_TRUE(mail.contains(QStringLiteral("Content-Type: text/plain; charset=UTF-8\r\n")));
    EXPECT_TRUE(
        mail.endsWith(QStringLiteral("\r\n\r\nFirst line\r\nhttps://quorvel.test/a?mode=x&oobCode=abc\r\n")));
}

TEST_F(MailerTest, EveryMailGetsItsOwnFile) {
    Mailer mailer(outboxSettings(), clock);
    mailer.send(kMessage);
    // Same message, same clock time: a file name built from those alone would collide and leave
    // one file.
    mailer.send(kMessage);
    EXPECT_EQ(outboxFiles().size(), 2);
}

TEST_F(MailerTest, ALineBreakInAHeaderIsRefused) {
    Mailer mailer(outboxSettings(), clock);
    MailMessage injected = kMessage;
    // Written out as it stands, this subject would end its header and add a Bcc line, so the mail
    // must be refused before anything is stored.
    injected.subject = QStringLiteral("Hi\r\nBcc: victim@example.com");
    EXPECT_THROW(mailer.send(injected), MailError);
    EXPECT_TRUE(outboxFiles().isEmpty());
}

TEST_F(MailerTest, WithAServerTheMailGoesOutOverSmtp) {
    FakeSmtpServer server;
    MailerSettings s = outboxSettings();
    s.smtpUrl = QStringLiteral("smtp://127.0.0.1:%1").arg(server.port);
    s.timeoutSeconds = 10;
    Mailer(s, clock).send(kMessage);

    const auto conversation = server.conversation();
    // The configured sender has a display name, but the envelope takes only the address between
    // the angle brackets.
    EXPECT_TRUE(conversation.commands.contains(QStringLiteral("MAIL FROM:<noreply@quorvel.test>")))
        << conversation.commands.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(conversation.commands.contains(QStringLiteral("RCPT TO:<ann@example.com>")));
    EXPECT_TRUE(conversation.data.contains("Subject: Hello there\r\n"));
    EXPECT_TRUE(conversation.data.contains("https://quorvel.test/a?mode=x&oobCode=abc"));
    EXPECT_TRUE(outboxFiles().isEmpty());
}

TEST_F(MailerTest, CredentialsAreNeverSentWithoutTls) {
    FakeSmtpServer server;  // offers no STARTTLS
    const QString passwordFile = dir.filePath(QStringLiteral("smtp.password"));
    QFile file(passwordFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("hunter2\n");
    file.close();
    MailerSettings s = outboxSettings();
    s.smtpUrl = QStringLiteral("smtp://127.0.0.1:%1").arg(server.port);
    s.smtpUser = QStringLiteral("mailer");
    s.smtpPasswordFile = passwordFile;
    s.timeoutSeconds = 10;

    EXPECT_THROW(Mailer(s, clock).send(kMessage), MailError);
    const auto conversation = server.conversation();
    // The commands are joined so that AUTH is found anywhere in a line; contains() on the list
    // would match only whole entries.
    EXPECT_FALSE(conversation.commands.join(QLatin1Char('\n')).contains(QStringLiteral("AUTH")));
    EXPECT_TRUE(conversation.data.isEmpty());
}

TEST_F(MailerTest, AnUnreachableServerIsAnError) {
    MailerSettings s = outboxSettings();
    // Port 1 on the local machine normally has no listener, so the connection is refused at once;
    // the 5 seconds only limit the wait if it is not.
    s.smtpUrl = QStringLiteral("smtp://127.0.0.1:1");
    s.timeoutSeconds = 5;
    EXPECT_THROW(Mailer(s, clock).send(kMessage), MailError);
    EXPECT_TRUE(outboxFiles().isEmpty());
}

}  // namespace

/*
 * Runs the server as a child process that a test can end, kill, freeze and start again over the
 * same data folder. start() collects the banner from standard output, and the port, base URL and
 * fingerprint come from that text, so they are meaningful only after a successful start. The
 * folder, port and banner outlive the process object, which lets a restarted server be reached at
 * the same address.
 */
#pragma once

// A real quorvel-server process on loopback with its own data folder. Test programs that use it get the
// server from support/test_programs.h.

#include "support/test_programs.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include <signal.h>

namespace quorvel::testing {

// Owns the process but not the folder: destruction kills the server and leaves its data in place.
class ServerProcess {
  public:
    explicit ServerProcess(QString dataDirectory) : dataDirectory_(std::move(dataDirectory)) {}
    ~ServerProcess() { kill(); }

    // Starts the server (on a free port the first time, the same port after) and waits for its banner.
    void start() {
        // The assertions below are fatal, but in GoogleTest that only returns from this function;
        // the caller carries on unless it checks for the failure.
        process_ = std::make_unique<QProcess>();
        // Separate channels keep error output out of the banner that is parsed below.
        process_->setProcessChannelMode(QProcess::SeparateChannels);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        process_->setProcessEnvironment(environment);
        // port_ is 0 at first, which lets the system choose a free port. The banner then tells
        // which one, and the next start passes that number again. Extra arguments take effect only
        // if set before this call.
        process_->start(
            quorvel::testing::serverProgram(),
            QStringList{QStringLiteral("--data-dir"), dataDirectory_, QStringLiteral("--listen"),
                        QStringLiteral("127.0.0.1:%1").arg(port_), QStringLiteral("--pwhash-ops"),
                        QStringLiteral("1"), QStringLiteral("--pwhash-mem"), QStringLiteral("8192")} +
                extraArguments_);
        ASSERT_TRUE(process_->waitForStarted(10000));
        QByteArray out;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // A read can end in the middle of a line, so the final newline is awaited too; otherwise a
        // fingerprint could be cut short.
        while (!out.contains("fingerprint:") || !out.endsWith('\n')) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline)
                << "no banner: " << out.toStdString() << process_->readAllStandardError().toStdString();
            ASSERT_EQ(process_->state(), QProcess::Running) << process_->readAllStandardError().toStdString();
            // The short wait lets the deadline and the process state be checked again even when
            // nothing is printed.
            process_->waitForReadyRead(200);
            out += process_->readAllStandardOutput();
        }
        banner_ = QString::fromUtf8(out);
        const auto match =
            QRegularExpression(QStringLiteral("Listening on https://127\\.0\\.0\\.1:(\\d+)")).match(banner_);
        ASSERT_TRUE(match.hasMatch()) << banner_.toStdString();
        port_ = match.captured(1).toInt();
        ASSERT_FALSE(fingerprint().isEmpty()) << banner_.toStdString();
    }

    // SIGKILL: no clean-up of any kind.
    void kill() {
        if (!process_) return;
        if (process_->state() != QProcess::NotRunning) {
            ::kill(static_cast<pid_t>(process_->processId()), SIGKILL);
            // Waiting reaps the process, so its port and files are normally released before a
            // restart. SIGKILL also ends a server frozen by pause().
            process_->waitForFinished(10000);
        }
        process_.reset();
    }
    // SIGTERM; the exit code, or -1 when it did not end in time.
    int terminate() {
        // Needs a process from start(). If the time runs out, process_ is kept, so kill() or the
        // destructor can still end it. A paused server does not act on SIGTERM and runs into that
        // limit.
        process_->terminate();
        if (!process_->waitForFinished(20000)) return -1;
        // Read before the reset, which discards the buffer. start() has already taken the banner,
        // so this holds only what came after it.
        finalOutput_ = QString::fromUtf8(process_->readAllStandardOutput());
        // A server ended by a signal or a crash also gives -1.
        const int code = process_->exitStatus() == QProcess::NormalExit ? process_->exitCode() : -1;
        process_.reset();
        return code;
    }
    const QString& finalOutput() const { return finalOutput_; }
    void setExtraArguments(QStringList arguments) { extraArguments_ = std::move(arguments); }
    // SIGSTOP cannot be caught: the server keeps its sockets open but answers nothing, while
    // running() stays true.
    void pause() { ::kill(static_cast<pid_t>(process_->processId()), SIGSTOP); }
    bool running() const { return process_ && process_->state() == QProcess::Running; }

    int port() const { return port_; }
    QString baseUrl() const { return QStringLiteral("https://127.0.0.1:%1").arg(port_); }
    const QString& banner() const { return banner_; }
    // The SHA-256 fingerprint of the server's certificate, as its banner prints it.
    QString fingerprint() const {
        // Empty when the banner has no such line, which start() treats as a failure.
        return QRegularExpression(QStringLiteral("fingerprint: ([0-9A-F:]+)")).match(banner_).captured(1);
    }
    const QString& dataDirectory() const { return dataDirectory_; }
    QString certificate() const { return QDir(dataDirectory_).filePath(QStringLiteral("server.crt")); }
    QByteArray certificatePem() const {
        QFile file(certificate());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QString database() const { return QDir(dataDirectory_).filePath(QStringLiteral("quorvel.db")); }

  private:
    QString dataDirectory_;
    std::unique_ptr<QProcess> process_;
    int port_ = 0;
    QString banner_;
    QString finalOutput_;
    QStringList extraArguments_;
};

}  // namespace quorvel::testing

#pragma once

#include "support/wait_until.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace quorvel::testing {

struct AdminToolRun {
    int exitCode = -1;
    QString out;
    QString err;
};

// The real quorvel-admin built next to the tests; empty when it is not there.
inline QString adminToolPath() {
    const QString tool =
        QFileInfo(QCoreApplication::applicationDirPath() + QStringLiteral("/../tools/quorvel-admin"))
            .absoluteFilePath();
    return QFileInfo(tool).isExecutable() ? tool : QString();
}

// Runs the tool with its XDG data folder at home/data and a config folder of its own. The event loop keeps
// turning meanwhile, so a listening copy in the test process can react to what the tool writes.
inline AdminToolRun runAdminTool(const QString& tool, const QDir& home, const QStringList& args,
                                 const QByteArray& input = {}) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("toolconfig")));
    process.setProcessEnvironment(env);
    process.start(tool, args);
    process.write(input);
    process.closeWriteChannel();
    waitUntil([&] { return process.state() == QProcess::NotRunning; }, 60'000);
    if (process.state() != QProcess::NotRunning) process.kill();
    process.waitForFinished(5000);
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

}  // namespace quorvel::testing

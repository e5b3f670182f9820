#include "shared/platform/desktop_opener.h"

#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>

namespace quorvel {

namespace {

constexpr int kQueryTimeoutMs = 5000;

// The desktop file xdg-mime names for the type; empty when there is none or the tool is missing.
QString defaultHandler(const DesktopOpener::Tools& tools, const QString& type) {
    QProcess query;
    query.start(tools.xdgMime, {QStringLiteral("query"), QStringLiteral("default"), type});
    if (!query.waitForStarted(kQueryTimeoutMs) || !query.waitForFinished(kQueryTimeoutMs)) {
        query.kill();
        query.waitForFinished(kQueryTimeoutMs);
        return {};
    }
    if (query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0) return {};
    return QString::fromUtf8(query.readAllStandardOutput()).trimmed();
}

QString shownName(const QUrl& url) {
    return url.isLocalFile() ? QFileInfo(url.toLocalFile()).fileName() : url.toString();
}

}  // namespace

QString DesktopOpener::handlerTypeFor(const QUrl& url) {
    if (url.isLocalFile()) return QMimeDatabase().mimeTypeForFile(url.toLocalFile()).name();
    return QStringLiteral("x-scheme-handler/") + url.scheme().toLower();
}

DesktopOpener::Result DesktopOpener::open(const QUrl& url) { return open(url, Tools{}); }

DesktopOpener::Result DesktopOpener::open(const QUrl& url, const Tools& tools) {
    const QString type = handlerTypeFor(url);
    if (defaultHandler(tools, type).isEmpty()) {
        return {false, QStringLiteral("noAppToOpen"),
                QStringLiteral("no program on this computer opens %1 (%2)").arg(shownName(url), type)};
    }
    auto* opener = new QProcess();
    opener->start(tools.xdgOpen, {url.isLocalFile() ? url.toLocalFile() : url.toString()});
    if (!opener->waitForStarted(kQueryTimeoutMs)) {
        delete opener;
        return {false, QStringLiteral("openFailed"),
                QStringLiteral("%1 could not be opened: xdg-open is missing").arg(shownName(url))};
    }
    if (!opener->waitForFinished(static_cast<int>(tools.handOver.count()))) {
        // Still running: on some desktops xdg-open waits for the program it started. The process object is
        // left to the end of the run on purpose: destroying it would end that program too.
        return {true, {}, {}};
    }
    const bool opened = opener->exitStatus() == QProcess::NormalExit && opener->exitCode() == 0;
    const int code = opener->exitCode();
    delete opener;
    if (opened) return {true, {}, {}};
    return {false, QStringLiteral("openFailed"),
            QStringLiteral("%1 could not be opened (xdg-open ended with %2)").arg(shownName(url)).arg(code)};
}

}  // namespace quorvel

/*
 * Chooses where a save starts and puts the bytes on disk through QSaveFile. Each failing step,
 * from open to commit, becomes a std::runtime_error naming the path and Qt's reason.
 */
#include "shared/platform/pdf_share.h"

#include <QDir>
#include <QSaveFile>
#include <QStandardPaths>

#include <stdexcept>

namespace quorvel {

QString PdfShare::suggestedPath(const QString& fileName) {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Many accounts have no documents folder; a dialog pointed at a missing one would start somewhere else.
    if (folder.isEmpty() || !QDir(folder).exists()) folder = QDir::homePath();
    return QDir(folder).filePath(fileName);
}

void PdfShare::writeAtomically(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error(
            QStringLiteral("Could not write %1: %2").arg(path, file.errorString()).toStdString());
    if (file.write(bytes) != bytes.size()) {
        // Taken before cancelWriting(), which sets an error text of its own and would hide why the
        // write fell short.
        const QString reason = file.errorString();
        file.cancelWriting();
        throw std::runtime_error(QStringLiteral("Could not write %1: %2").arg(path, reason).toStdString());
    }
    // Until commit() succeeds, `path` still holds its earlier content.
    if (!file.commit())
        throw std::runtime_error(
            QStringLiteral("Could not save %1: %2").arg(path, file.errorString()).toStdString());
}

}  // namespace quorvel

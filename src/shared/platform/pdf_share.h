#pragma once

#include <QByteArray>
#include <QString>

namespace quorvel {

// The file side of sharing a PDF on the desktop: where the save dialog starts, and writing the bytes so that
// a reader never sees half a document.
class PdfShare {
  public:
    // `fileName` in the user's documents folder (the home folder when there is none or it does not exist).
    static QString suggestedPath(const QString& fileName);

    // Writes `bytes` to `path` through a temporary file renamed into place on success: a full disk or any
    // other failure leaves an existing file as it was and no partial file behind. Throws std::runtime_error
    // with the reason on failure. Blocking; run it off the UI thread.
    static void writeAtomically(const QString& path, const QByteArray& bytes);
};

}  // namespace quorvel

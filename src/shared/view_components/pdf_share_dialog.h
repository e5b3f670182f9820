#pragma once

#include <QByteArray>
#include <QFileDialog>
#include <QString>
#include <QUrl>

#include <functional>

class QThreadPool;

namespace quorvel {

// "Sharing" a PDF on the desktop: a save dialog that starts in the documents folder with the report's file
// name, then the bytes are written atomically off the UI thread and the file opens in the desktop's default
// viewer. A snack bar says where the file went ("Open folder"), or, when no viewer opened it, gives its path
// to copy. Nothing is written when the dialog is cancelled.
class PdfShareDialog : public QFileDialog {
    Q_OBJECT
  public:
    enum class Outcome { saved, cancelled, failed };
    struct Result {
        Outcome outcome = Outcome::cancelled;
        QString path;   // where it was saved
        QString error;  // why it failed
    };
    using Done = std::function<void(const Result&)>;
    using Opener = std::function<bool(const QUrl&)>;

    // Opens the dialog without blocking and returns it (it deletes itself when closed). `done` runs on the UI
    // thread once the file is written, or the dialog cancelled, while `parent` still exists. The write runs
    // on `pool`.
    static PdfShareDialog* share(QWidget* parent, QThreadPool* pool, const QByteArray& bytes,
                                 const QString& fileName, Done done = {});

    // How a saved file (and its folder) is opened; the desktop's default application unless replaced (tests
    // do). Called off the UI thread; false when nothing opened it.
    static void setOpener(Opener opener);

    // The snack bar's texts after a save.
    static QString savedText(const QString& path);
    static QString noViewerText(const QString& path);

  private:
    PdfShareDialog(QWidget* parent, const QString& fileName);
};

}  // namespace quorvel

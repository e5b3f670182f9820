/*
 * Saving a report runs in steps that pass between the UI thread and the caller's pool. Choosing a
 * path in the dialog starts the write on the pool; once that succeeds, a second pool task opens
 * the file, and its outcome decides which snack bar appears before the caller's callback gets the
 * result. A failed write goes straight to the callback without a snack bar. Two shared flags keep
 * the save and the report from happening twice.
 */
#include "shared/view_components/pdf_share_dialog.h"

#include "shared/platform/desktop_opener.h"
#include "shared/platform/pdf_share.h"
#include "shared/view_components/run_async.h"
#include "shared/view_components/snack_bar_messenger.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QPointer>
#include <QThreadPool>

namespace quorvel {

namespace {

bool openWithDesktop(const QUrl& url) { return DesktopOpener::open(url).opened; }

PdfShareDialog::Opener& opener() {
    static PdfShareDialog::Opener current = &openWithDesktop;
    return current;
}

// Where the report went, so it can be found again; when no viewer took it, its path to copy.
void tellSaved(QThreadPool* pool, QWidget* parent, const QString& path, bool opened) {
    // Without a parent, or with no messenger in reach, the user is told nothing here; the caller's
    // callback still runs.
    SnackBarMessenger* messenger = parent ? SnackBarMessenger::of(parent) : nullptr;
    if (!messenger) return;
    const QString shown = QDir::toNativeSeparators(path);
    if (opened) {
        const QString folder = QFileInfo(path).absolutePath();
        // The opening may wait on the desktop: on the report's own pool, never Qt's shared one painting uses.
        messenger->show(PdfShareDialog::savedText(path), 8, QStringLiteral("Open folder"),
                        [pool, folder] { pool->start([folder] { opener()(QUrl::fromLocalFile(folder)); }); });
        return;
    }
    messenger->show(PdfShareDialog::noViewerText(path), 12, QStringLiteral("Copy path"),
                    [shown] { QGuiApplication::clipboard()->setText(shown); });
}

}  // namespace

QString PdfShareDialog::savedText(const QString& path) {
    return QStringLiteral("Report saved to %1").arg(QDir::toNativeSeparators(path));
}

QString PdfShareDialog::noViewerText(const QString& path) {
    return QStringLiteral("Report saved to %1, but no PDF viewer could open it.")
        .arg(QDir::toNativeSeparators(path));
}

void PdfShareDialog::setOpener(Opener replacement) {
    // An empty function brings the desktop opener back, so opener() never hands out one that
    // cannot be called.
    opener() = replacement ? std::move(replacement) : Opener(&openWithDesktop);
}

PdfShareDialog::PdfShareDialog(QWidget* parent, const QString& fileName)
    : QFileDialog(parent, QStringLiteral("Save PDF report")) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    setAcceptMode(QFileDialog::AcceptSave);
    setFileMode(QFileDialog::AnyFile);
    setNameFilter(QStringLiteral("PDF documents (*.pdf)"));
    // A name typed without an ending gets this one: "march" is returned as "march.pdf".
    setDefaultSuffix(QStringLiteral("pdf"));
    const QString suggested = PdfShare::suggestedPath(fileName);
    setDirectory(QFileInfo(suggested).absolutePath());
    selectFile(suggested);
}

PdfShareDialog* PdfShareDialog::share(QWidget* parent, QThreadPool* pool, const QByteArray& bytes,
                                      const QString& fileName, Done done) {
    auto* dialog = new PdfShareDialog(parent, fileName);
    QPointer<QWidget> told(parent);
    // The owner decides whether results are delivered: once the parent is gone, they are dropped.
    // Without a parent the application object takes its place.
    QObject* owner = parent ? static_cast<QObject*>(parent) : QCoreApplication::instance();
    // Held by pointer because the lambdas are copied: every copy must see the same flag.
    auto finished = std::make_shared<bool>(false);
    auto chosen = std::make_shared<bool>(false);
    auto report = [done, finished](const Result& result) {
        if (*finished) return;
        *finished = true;
        if (done) done(result);
    };
    // The context is the owner and not the dialog, which deletes itself on closing while the write
    // may still be running.
    QObject::connect(dialog, &QFileDialog::fileSelected, owner,
                     [pool, owner, bytes, report, chosen, told](const QString& path) {
                         if (*chosen) return;
                         *chosen = true;
                         // The bytes are captured by value, so the task does not depend on the
                         // caller's array. If the owner goes during the write, the file is still
                         // written, but it is neither opened nor reported.
                         runAsyncOn(
                             pool, owner, [path, bytes] { PdfShare::writeAtomically(path, bytes); },
                             [pool, owner, path, report, told] {
                                 // Opening can wait on the desktop for a moment: off the UI thread.
                                 runAsyncOn(
                                     pool, owner, [path] { return opener()(QUrl::fromLocalFile(path)); },
                                     [pool, path, report, told](bool opened) {
                                         tellSaved(pool, told, path, opened);
                                         report({Outcome::saved, path, {}});
                                     },
                                     [pool, path, report, told](const std::exception_ptr&) {
                                         // An opener that throws counts as one that opened
                                         // nothing: the file is already on disk, so the outcome
                                         // stays saved.
                                         tellSaved(pool, told, path, false);
                                         report({Outcome::saved, path, {}});
                                     });
                             },
                             [path, report](const std::exception_ptr& error) {
                                 // Only an error from the write arrives here, since the opening
                                 // has its own handler above.
                                 report({Outcome::failed, path, errorText(error)});
                             });
                     });
    // Closing the dialog after a file was chosen does not undo the save under way.
    QObject::connect(dialog, &QDialog::rejected, owner, [report, chosen] {
        // Cancelled is reported only when no path was chosen.
        if (!*chosen) report({Outcome::cancelled, {}, {}});
    });
    dialog->open();
    return dialog;
}

}  // namespace quorvel

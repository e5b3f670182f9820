/*
 * Runs a window-modal save dialog and, once a path is picked, writes the PDF through the thread
 * pool, opens it and reports the outcome. share() returns while the dialog is still up; two shared
 * flags tie its signal handlers and the callbacks of the write together, so that `done` hears one
 * outcome at most.
 */
#include "shared/platform/pdf_share_dialog.h"

#include "shared/platform/pdf_share.h"
#include "shared/view_components/run_async.h"

#include <QApplication>
#include <QDesktopServices>
#include <QPointer>

namespace quorvel {

namespace {

PdfShareDialog::Opener& opener() {
    static PdfShareDialog::Opener current = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    return current;
}

}  // namespace

void PdfShareDialog::setOpener(Opener replacement) {
    // An empty replacement brings the desktop's own opener back.
    opener() =
        replacement ? std::move(replacement) : [](const QUrl& url) { return QDesktopServices::openUrl(url); };
}

PdfShareDialog::PdfShareDialog(QWidget* parent, const QString& fileName)
    : QFileDialog(parent, QStringLiteral("Save PDF report")) {
    // The dialog deletes itself on closing, so the pointer share() returns must not be used after
    // that.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    setAcceptMode(QFileDialog::AcceptSave);
    setFileMode(QFileDialog::AnyFile);
    setNameFilter(QStringLiteral("PDF documents (*.pdf)"));
    setDefaultSuffix(QStringLiteral("pdf"));
    const QString suggested = PdfShare::suggestedPath(fileName);
    setDirectory(QFileInfo(suggested).absolutePath());
    selectFile(suggested);
}

PdfShareDialog* PdfShareDialog::share(QWidget* parent, QThreadPool* pool, const QByteArray& bytes,
                                      const QString& fileName, Done done) {
    auto* dialog = new PdfShareDialog(parent, fileName);
    // The handlers' context is the parent, not the dialog, which may be gone before the write
    // ends; without a parent the application stands in.
    QObject* owner = parent ? static_cast<QObject*>(parent) : QCoreApplication::instance();
    // Held by shared_ptr because the lambdas are copied and must all see one flag.
    auto finished = std::make_shared<bool>(false);
    auto chosen = std::make_shared<bool>(false);
    auto report = [done, finished](const Result& result) {
        if (*finished) return;
        *finished = true;
        if (done) done(result);
    };
    QObject::connect(dialog, &QFileDialog::fileSelected, owner,
                     [pool, owner, bytes, report, chosen](const QString& path) {
                         if (*chosen) return;
                         *chosen = true;
                         runAsyncOn(
                             pool, owner, [path, bytes] { PdfShare::writeAtomically(path, bytes); },
                             [path, report] {
                                 opener()(QUrl::fromLocalFile(path));
                                 report({Outcome::saved, path, {}});
                             },
                             [path, report](const std::exception_ptr& error) {
                                 // Nothing is opened after a failed write; the result carries the
                                 // chosen path and the error's text.
                                 report({Outcome::failed, path, errorText(error)});
                             });
                     });
    // Closing the dialog after a file was chosen does not undo the save under way.
    QObject::connect(dialog, &QDialog::rejected, owner, [report, chosen] {
        if (!*chosen) report({Outcome::cancelled, {}, {}});
    });
    dialog->open();
    return dialog;
}

}  // namespace quorvel

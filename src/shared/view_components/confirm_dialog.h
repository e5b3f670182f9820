#pragma once

#include <QDialog>

#include <functional>

class QPushButton;

namespace quorvel {

// A yes/no question. Its answer is true only when the confirm button is pressed; the cancel button, Escape or
// closing the window answer false.
class ConfirmDialog : public QDialog {
    Q_OBJECT
  public:
    struct Options {
        QString title;
        QString text;
        QString cancelText = QStringLiteral("Cancel");
        QString confirmText = QStringLiteral("OK");
        // The confirm button: a plain text button, red text, or red filled for an answer that removes data.
        enum class Tone { normal, danger, dangerFilled } tone = Tone::normal;
        // An answer that removes, archives or signs out. Such a dialog, and any red one, answers Enter with
        // Cancel: only a deliberate press of the confirm button goes on.
        bool destructive = false;
        bool defaultsToCancel() const { return destructive || tone != Tone::normal; }
    };

    ConfirmDialog(QWidget* parent, const Options& options);

    // Opens the dialog over parent without blocking; onAnswer runs once with the answer.
    static ConfirmDialog* ask(QWidget* parent, const Options& options, std::function<void(bool)> onAnswer);

    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* confirmButton() const { return confirm_; }

  private:
    QPushButton* cancel_;
    QPushButton* confirm_;
};

}  // namespace quorvel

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
        bool destructive = false;  // the confirm button in the error colour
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

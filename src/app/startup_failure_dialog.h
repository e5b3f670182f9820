#pragma once

#include "shared/store/store_file_check.h"

#include <QDialog>

class QLabel;
class QPushButton;

namespace quorvel {

// Shown instead of the main window when the data file cannot be opened: what happened, where the file is, and
// that it was left as it is. Its only way on is to quit.
class StartupFailureDialog : public QDialog {
    Q_OBJECT
  public:
    // detail: the store's own message, shown when the file itself looks sound (for example a missing right).
    StartupFailureDialog(const QString& path, StoreFileCheck::State state, const QString& detail,
                         QWidget* parent = nullptr);

    // What the dialog says happened; also written to the log for a start without a window.
    static QString explanation(StoreFileCheck::State state, const QString& detail);

    QLabel* explanationLabel() const { return explanation_; }
    QLabel* pathLabel() const { return path_; }
    QPushButton* quitButton() const { return quit_; }

  private:
    QLabel* explanation_;
    QLabel* path_;
    QPushButton* quit_;
};

}  // namespace quorvel

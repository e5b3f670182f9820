#pragma once

#include <QPointer>
#include <QWidget>

class QFrame;
class QLabel;
class QPropertyAnimation;
class QPushButton;

namespace quorvel {

class ForcedUpdateDialog;
class UpdateService;

// The bar above every page that offers a published update: blue with "Update" while one is available, red
// with the error and "Retry" after a failed attempt, the download's percentage while it runs. When the
// update is forced there is no bar; the forced-update dialog opens instead, one at a time. Where the program
// cannot install updates itself (no publisher key) the bar offers the release page and nothing is forced.
class UpdateBanner : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kTransitionMs = 200;
    static inline const QColor kInfoColor = QColor(0x15, 0x65, 0xC0);
    static inline const QColor kErrorColor = QColor(0xC6, 0x28, 0x28);

    explicit UpdateBanner(UpdateService& service, QWidget* parent = nullptr);

    // The rounded percentage, "42%".
    static QString percentText(double progress);

    // Whether the bar is shown (or on its way in).
    bool barShown() const { return barWanted_; }
    bool showsError() const { return showsError_; }
    QString text() const;
    // The button's label, empty while a download runs.
    QString buttonText() const;
    // The percentage beside the progress indicator, empty when no download runs.
    QString percent() const;
    ForcedUpdateDialog* forcedDialog() const;

  private:
    void refresh();
    void showBar(bool shown);
    void maybeShowForcedDialog();

    UpdateService& service_;
    QFrame* bar_;
    QLabel* icon_;
    QLabel* text_;
    QWidget* spinner_;
    QLabel* percent_;
    QPushButton* button_;
    QPropertyAnimation* animation_;
    QPointer<ForcedUpdateDialog> dialog_;
    bool dialogOpen_ = false;
    bool dialogScheduled_ = false;
    bool barWanted_ = false;
    // The user went on after a forced update failed: the bar stands in for the dialog from then on.
    bool forcedSetAside_ = false;
    bool showsError_ = false;
    QColor barColor_;
};

}  // namespace quorvel

#pragma once

#include <QStackedWidget>
#include <QString>

class QLabel;
class QPixmap;
class QPushButton;
class QVBoxLayout;

namespace quorvel {

class ProgressSpinner;

// A screen's body: a spinner while its data loads, a failure page when the load failed, or one of the
// screen's own content pages (added with addWidget). The failure page is a centred, wrapping message; a
// screen may put a picture above it and an action (such as "Retry") under it.
class LoadStateStack : public QStackedWidget {
    Q_OBJECT
  public:
    // `spaceBelowSpinner` is the room under the spinner against one part above it: 1 centres it.
    explicit LoadStateStack(QWidget* parent = nullptr, int spaceBelowSpinner = 1);

    ProgressSpinner* spinner() const { return spinner_; }
    QLabel* errorMessage() const { return errorMessage_; }
    QLabel* errorPicture() const { return errorPicture_; }

    // The picture above the message; none until one is set.
    void setErrorPicture(const QPixmap& picture);
    // A button under the message, centred; the stack takes it over.
    void setErrorAction(QPushButton* button);
    // A line under the spinner saying what the wait is for (muted, centred, wrapping); made on first ask.
    QLabel* loadingCaption();

    void showLoading();
    void showError();
    void showError(const QString& message);

    bool isLoading() const;
    bool isShowingError() const;

  private:
    QWidget* loadingPage_;
    QVBoxLayout* loadingLayout_;
    ProgressSpinner* spinner_;
    QLabel* loadingCaption_ = nullptr;
    QWidget* errorPage_;
    QVBoxLayout* errorLayout_;
    QLabel* errorPicture_;
    QLabel* errorMessage_;
};

}  // namespace quorvel

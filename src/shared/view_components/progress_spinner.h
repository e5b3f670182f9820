#pragma once

#include <QWidget>

namespace quorvel {

// A small circular progress indicator. All spinners turn on one shared timer, so that a long list of them
// costs one timer, and a spinner outside the visible area paints nothing.
class ProgressSpinner : public QWidget {
    Q_OBJECT
  public:
    explicit ProgressSpinner(int diameter = 16, QWidget* parent = nullptr);
    ~ProgressSpinner() override;

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void follow(bool on);

    int diameter_;
    bool following_ = false;
    QMetaObject::Connection tick_;
};

}  // namespace quorvel

#pragma once

#include <QScrollArea>
#include <QString>

#include <vector>

class QLabel;

namespace quorvel {

enum class AppIcon;

// One point of the welcome guide: an icon, a short title and its explanation.
struct EmptyStatePoint {
    AppIcon icon;
    QString title;
    QString text;
};

// The welcome shown on an empty group list: what groups are for, three points, and how to start.
class EmptyStateGuide : public QScrollArea {
    Q_OBJECT
  public:
    explicit EmptyStateGuide(QWidget* parent = nullptr);

    static const std::vector<EmptyStatePoint>& points();

  protected:
    void changeEvent(QEvent* event) override;

  private:
    QWidget* pointRow(const EmptyStatePoint& point, QWidget* parent);
    void refreshIcons();

    QLabel* groupIcon_;
    QLabel* tapIcon_;
    std::vector<QLabel*> pointIcons_;
};

}  // namespace quorvel

#pragma once

#include <QWidget>

namespace quorvel {

// Stands in for a screen that is not part of the program yet: its header (or a plain title) and one line.
class PlaceholderScreen : public QWidget {
    Q_OBJECT
  public:
    PlaceholderScreen(const QString& title, const QString& text, bool withHeader = true,
                      QWidget* parent = nullptr);
};

}  // namespace quorvel

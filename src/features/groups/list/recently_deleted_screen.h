#pragma once

#include "features/groups/list/recently_deleted.h"
#include "shared/services/app_services.h"

#include <QWidget>

class QLabel;
class QPushButton;
class QStackedWidget;
class QThreadPool;
class QVBoxLayout;

namespace quorvel {

class AppHeader;
class ProgressSpinner;

// "Recently Deleted": the user's groups waiting for their purge, each with the days left, and "Restore" for
// the group's admins. Opened from the group list's menu; reads when it opens and after each restore.
class RecentlyDeletedScreen : public QWidget {
    Q_OBJECT
  public:
    enum class Content { loading, error, empty, list };

    explicit RecentlyDeletedScreen(AppServices services, QWidget* parent = nullptr);

    // The pool the screen's reads and restores run on, apart from Qt's shared pool.
    static QThreadPool* workerPool();

    Content content() const;
    AppHeader* header() const { return header_; }
    const std::vector<DeletedGroup>& groups() const { return groups_; }
    // The "Restore" button of a group's row; null when the row offers none.
    QPushButton* restoreButton(const QString& groupId) const;
    QLabel* noteLabel() const { return note_; }

    void load();
    void restore(const QString& groupId);

  signals:
    // A load finished and the screen shows its result.
    void loaded();
    // The group is listed again.
    void restored(const QString& groupId);

  private:
    void show(const std::vector<DeletedGroup>& groups);
    QWidget* rowFor(const DeletedGroup& group);
    void message(const QString& text) const;

    AppServices services_;
    QString userId_;
    std::vector<DeletedGroup> groups_;
    AppHeader* header_ = nullptr;
    QLabel* note_ = nullptr;
    QStackedWidget* body_ = nullptr;
    ProgressSpinner* spinner_ = nullptr;
    QLabel* message_ = nullptr;
    QWidget* listScroll_ = nullptr;
    QWidget* listPage_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
};

}  // namespace quorvel

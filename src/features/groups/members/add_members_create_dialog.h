#pragma once

#include "features/groups/members/add_members_creation.h"

#include <QDialog>

#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace quorvel {

// "Create new members": one or more people who are not in the program yet, each with a name and an optional
// address. The confirm button checks every entry; when all pass, the dialog closes and hands them over.
class AddMembersCreateDialog : public QDialog {
    Q_OBJECT
  public:
    struct EntryWidgets {
        QWidget* box = nullptr;
        QLineEdit* name = nullptr;
        QLabel* error = nullptr;
        QLineEdit* email = nullptr;
        QToolButton* remove = nullptr;
        QWidget* divider = nullptr;
    };

    explicit AddMembersCreateDialog(QWidget* parent);

    int entryCount() const { return static_cast<int>(entries_.size()); }
    const EntryWidgets& entry(int index) const { return entries_[static_cast<std::size_t>(index)]; }
    QPushButton* addAnotherButton() const { return addAnother_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* confirmButton() const { return confirm_; }

    void addEntry();
    void removeEntry(int index);

  signals:
    // Every entry passed; trimmed names and addresses, in order.
    void confirmed(const std::vector<GuestEntry>& entries);

  private:
    void confirm();
    void refresh();
    void fitLater();
    // Where the dialog may be: its window's area on the screen.
    QRect room() const;
    // The most height the entries may take for the whole dialog to fit that area.
    int scrollRoom() const;
    // Moves the dialog back into that area.
    void keepInside();

    // Space kept free between the dialog and the edges of its window.
    static constexpr int kOuterMargin = 16;
    QLabel* title_ = nullptr;

    std::vector<EntryWidgets> entries_;
    QVBoxLayout* entriesLayout_;
    QScrollArea* scroll_;
    QPushButton* addAnother_;
    QPushButton* cancel_;
    QPushButton* confirm_;
};

}  // namespace quorvel

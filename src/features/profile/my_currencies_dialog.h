#pragma once

#include <QDialog>
#include <QSet>
#include <QStringList>

class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace quorvel {

// "My Currencies": every currency of the catalogue with a tick box, a search over them and the count of those
// ticked. "Done" accepts the dialog with the ticked codes; "Cancel", Escape or a click outside change
// nothing.
class MyCurrenciesDialog : public QDialog {
    Q_OBJECT
  public:
    MyCurrenciesDialog(const QStringList& chosen, QWidget* parent = nullptr);

    // The ticked codes, in catalogue order.
    QStringList chosenCodes() const;

    QLineEdit* searchField() const { return search_; }
    QListWidget* list() const { return list_; }
    QLabel* countLabel() const { return count_; }
    QLabel* emptyLabel() const { return empty_; }
    QPushButton* clearButton() const { return clear_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* doneButton() const { return done_; }
    // The codes the list shows now, in order.
    QStringList visibleCodes() const;

    // Ticks or unticks a code, as its box does.
    void setChosen(const QString& code, bool chosen);

    // "3 chosen", "None chosen".
    static QString countText(int count);

  private:
    void rebuild();
    void onItemChanged(QListWidgetItem* item);
    void refreshCount();

    QSet<QString> chosen_;
    bool rebuilding_ = false;
    QLineEdit* search_;
    QListWidget* list_;
    QLabel* empty_;
    QLabel* count_;
    QPushButton* clear_;
    QPushButton* cancel_;
    QPushButton* done_;
};

}  // namespace quorvel

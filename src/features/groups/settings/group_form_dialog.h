#pragma once

#include "features/groups/settings/group_form.h"
#include "shared/models/currency.h"

#include <QDate>
#include <QDialog>

#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace quorvel {

class GroupCurrencySectionWidget;
class TripDatesWidget;

// What the create and edit dialogs share: the title, the scrolling form with "Group name", "Group type", the
// trip dates (only for trips) and the currency section, and the "Cancel" / done buttons. Enter presses the
// done button; Escape and "Cancel" close the dialog without storing anything.
class GroupFormDialog : public QDialog {
    Q_OBJECT
  public:
    struct Lists {
        std::vector<Currency> available;  // the user's enabled currencies
        std::vector<Currency> all;        // every currency, custom ones included
    };

    const GroupForm& form() const { return form_; }
    QLineEdit* nameField() const { return name_; }
    QComboBox* typeField() const { return type_; }
    TripDatesWidget* tripDates() const { return tripDates_; }
    GroupCurrencySectionWidget* currencySection() const { return currencies_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* doneButton() const { return done_; }

    // While storing, the buttons are disabled and the dialog cannot be dismissed; a new try clears the
    // failure shown.
    void setBusy(bool busy);
    // Says why storing failed, above the buttons and with the done button for a screen reader; the form
    // stays as typed for another try.
    void showFailure(const QString& text);
    QLabel* failureLabel() const { return failure_; }
    bool isBusy() const { return busy_; }

    void reject() override;

    // A word-wrapped label drawn in a theme text role ("caption", "sectionCaption", "body").
    static QLabel* label(const QString& text, const char* role, QWidget* parent);

  signals:
    // The done button was pressed; the form holds what to store.
    void submitted();

  protected:
    GroupFormDialog(QWidget* parent, const QString& title, const QString& doneText, GroupForm form,
                    Lists lists, QDate today);

    // Where subclasses add their own sections, below the currencies.
    QVBoxLayout* sections() const { return sections_; }
    GroupForm& mutableForm() { return form_; }
    // Runs after the selected currencies or the type changed.
    virtual void formChanged() {}

    static QWidget* labelled(const QString& label, QWidget* field, QWidget* parent);
    // Tab and a screen reader go down the form as it is shown, then to "Cancel" and the done button; call it
    // after sections or their rows are built or rebuilt.
    void followLayoutForKeyboard();
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // recenter: also place it over the middle of the window it belongs to (only when it opens, so that a
    // dialog the user moved stays where it is).
    void fitToParent(bool recenter);

    GroupForm form_;
    QLineEdit* name_;
    QComboBox* type_;
    TripDatesWidget* tripDates_;
    GroupCurrencySectionWidget* currencies_;
    QVBoxLayout* sections_;
    QScrollArea* scroll_;
    QLabel* failure_;
    QPushButton* cancel_;
    QPushButton* done_;
    bool busy_ = false;
    bool fitPending_ = false;
};

}  // namespace quorvel

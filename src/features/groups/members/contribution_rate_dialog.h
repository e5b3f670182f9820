#pragma once

#include "features/groups/members/contribution_rate_form.h"
#include "shared/models/user.h"

#include <QDialog>

#include <functional>
#include <map>
#include <optional>
#include <vector>

class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QVBoxLayout;

namespace quorvel {

class NumberFieldMessage;

// "Contribution rate — <member>": full share, or a reduced contribution by one of three models. "Save" closes
// the dialog and hands the form over (see saved); clicking outside, Escape and "Cancel" save nothing.
class ContributionRateDialog : public QDialog {
    Q_OBJECT
  public:
    // others: the group's other members, in order.
    ContributionRateDialog(QWidget* parent, const User& member, const std::optional<MemberRate>& current,
                           std::vector<User> others);

    const ContributionRateForm& form() const { return form_; }
    QRadioButton* fullShareButton() const { return fullShare_; }
    QRadioButton* reducedButton() const { return reduced_; }
    QRadioButton* typeButton(MemberRateType type) const { return typeButtons_.at(type); }
    QLineEdit* valueField() const { return value_; }
    QLabel* valueLabel() const { return valueLabel_; }
    QComboBox* overflowModeField() const { return overflowMode_; }
    QComboBox* overflowMemberField() const { return overflowMember_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* saveButton() const { return save_; }
    // The member the "Overflow goes to" list shows; none when it lists nobody.
    std::optional<QString> overflowShown() const;

  signals:
    void saved(const ContributionRateForm& form, const std::optional<QString>& overflowMember);

  private:
    QWidget* radioTile(QRadioButton* button, const QString& title, const QString& subtitle,
                       std::function<void()> choose);
    void relayout();
    void fit();

    ContributionRateForm form_;
    std::vector<User> others_;
    QVBoxLayout* options_;
    QRadioButton* fullShare_;
    QRadioButton* reduced_;
    QButtonGroup* shareChoice_;
    QButtonGroup* typeChoice_;
    QWidget* fullTile_;
    QWidget* reducedTile_;
    QWidget* divider_;
    std::map<MemberRateType, QRadioButton*> typeButtons_;
    std::map<MemberRateType, QWidget*> typeTiles_;
    QWidget* valueBox_;
    QLabel* valueLabel_;
    QLineEdit* value_;
    NumberFieldMessage* valueMessage_ = nullptr;
    QWidget* budgetBox_;
    QComboBox* overflowMode_;
    QWidget* overflowMemberBox_;
    QComboBox* overflowMember_;
    QPushButton* cancel_;
    QPushButton* save_;
};

}  // namespace quorvel

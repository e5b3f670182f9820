/*
 * Builds every tile, field and list of the dialog once, then shows only those that fit the current
 * choices. form_ holds those choices: what the user does writes to it, and a change that affects
 * which parts are visible goes on to relayout(). That method sets the radio buttons from the form,
 * fills options_ again in display order and ends in fit(), which adapts the height. The
 * constructor calls relayout() last because it touches widgets that are created all through the
 * constructor. Save copies the form and the listed overflow member into the saved signal, and
 * leaves judging the typed number to the form.
 */
#include "features/groups/members/contribution_rate_dialog.h"

#include "features/groups/members/group_members_data.h"
#include "shared/view_components/number_field_message.h"
#include "shared/view_components/outside_click_dismissal.h"
#include "shared/view_components/tab_order.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

namespace quorvel {

namespace {

struct TypeText {
    MemberRateType type;
    const char* title;
    const char* subtitle;
};

// The order here is the order on screen, and the second subtitle refers to "option 1" by position,
// so moving entries makes that text wrong. Both the constructor and relayout() walk this table, so
// a model without an entry gets no tile and no radio button. The texts are UTF-8 and go through
// fromUtf8.
const TypeText kTypes[] = {
    {MemberRateType::percentageOfShare, "Percentage of equal share",
     "They pay X% of one equal share; shortfall spread among others"},
    {MemberRateType::weightedParticipant, "Weighted participant",
     "They count as a fractional share of the total (e.g. 50 = half). Differs from option 1: the denominator "
     "shrinks rather than redistributing a shortfall."},
    {MemberRateType::budgetCap, "Budget cap", "Cumulative spending limit; overflow redistributed"},
};

// A whole row that chooses its radio button when clicked anywhere.
class ClickRow : public QWidget {
  public:
    ClickRow(std::function<void()> onClick, QWidget* parent) : QWidget(parent), onClick_(std::move(onClick)) {
        setCursor(Qt::PointingHandCursor);
    }

  protected:
    // The widget that took the press also gets the release, even when the pointer has left it, so
    // the rect test lets the user cancel by dragging off the row. Clicks on the tile's labels
    // arrive here too, because a plain QLabel ignores them and they pass to its parent.
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) onClick_();
    }

  private:
    std::function<void()> onClick_;
};

// Puts the field and its caption in one box that becomes the parent of both, so hiding the box
// hides the pair. captionOut may be null; only the value field asks for its caption, whose text
// changes with the model.
QWidget* labelledField(const QString& caption, QWidget* field, QLabel** captionOut, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(24, 2, 24, 6);
    layout->setSpacing(4);
    auto* label = new QLabel(caption, box);
    label->setProperty("role", "fieldLabel");
    label->setBuddy(field);
    layout->addWidget(label);
    field->setParent(box);
    layout->addWidget(field);
    if (captionOut) *captionOut = label;
    return box;
}

}  // namespace

ContributionRateDialog::ContributionRateDialog(QWidget* parent, const User& member,
                                               const std::optional<MemberRate>& current,
                                               std::vector<User> others)
    : QDialog(parent),
      form_(ContributionRateForm::fromRate(current)),
      others_(std::move(others)),
      options_(new QVBoxLayout()),
      fullShare_(new QRadioButton(this)),
      reduced_(new QRadioButton(this)),
      shareChoice_(new QButtonGroup(this)),
      typeChoice_(new QButtonGroup(this)),
      value_(new QLineEdit(this)),
      overflowMode_(new QComboBox(this)),
      overflowMember_(new QComboBox(this)),
      cancel_(new QPushButton(QStringLiteral("Cancel"), this)),
      save_(new QPushButton(QStringLiteral("Save"), this)) {
    const QString title = QStringLiteral("Contribution rate — ") + memberLabel(member);
    setWindowTitle(title);
    setFixedWidth(480);

    auto* heading = new QLabel(title, this);
    heading->setProperty("role", "titleLarge");
    heading->setWordWrap(true);

    fullTile_ = radioTile(fullShare_, QStringLiteral("Full share (default)"),
                          QStringLiteral("No adjustment applied"), [this] {
                              form_.isFullShare = true;
                              relayout();
                          });
    reducedTile_ = radioTile(reduced_, QStringLiteral("Reduced contribution"),
                             QStringLiteral("Choose a model below"), [this] {
                                 form_.isFullShare = false;
                                 relayout();
                             });
    shareChoice_->addButton(fullShare_);
    shareChoice_->addButton(reduced_);
    divider_ = new QFrame(this);
    divider_->setProperty("role", "divider");
    for (const TypeText& text : kTypes) {
        auto* button = new QRadioButton(this);
        typeButtons_[text.type] = button;
        typeChoice_->addButton(button);
        const MemberRateType type = text.type;
        typeTiles_[text.type] =
            radioTile(button, QString::fromUtf8(text.title), QString::fromUtf8(text.subtitle), [this, type] {
                form_.type = type;
                relayout();
            });
    }

    // One text for all three models: switching keeps what was typed.
    value_->setText(form_.valueText);
    value_->setMaxLength(24);  // a refused figure is said under the field, not blocked as it is typed
    value_->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    // Only the text is stored, with no relayout(), since no part of the dialog appears or
    // disappears because of what is typed here.
    connect(value_, &QLineEdit::textChanged, this, [this](const QString& text) { form_.valueText = text; });
    valueBox_ = labelledField(QStringLiteral("Percentage (1–99)"), value_, &valueLabel_, this);
    valueMessage_ = new NumberFieldMessage(value_, form_.valueKind(), valueBox_);
    valueBox_->layout()->addWidget(valueMessage_);

    overflowMode_->addItem(QStringLiteral("Spread equally among others"), kOverflowModeEqual);
    overflowMode_->addItem(QStringLiteral("Assign to a specific member"), kOverflowModeSpecific);
    overflowMode_->setAccessibleName(QStringLiteral("When budget is reached"));
    // findData returns -1 for a mode the list doesn't have, and max turns that into 0, the equal
    // spread.
    overflowMode_->setCurrentIndex(std::max(0, overflowMode_->findData(form_.overflowMode)));
    // activated fires for the user's choice only, so the setCurrentIndex call above doesn't write
    // to the form.
    connect(overflowMode_, &QComboBox::activated, this, [this] {
        form_.overflowMode = overflowMode_->currentData().toString();
        relayout();
    });
    budgetBox_ = labelledField(QStringLiteral("When budget is reached"), overflowMode_, nullptr, this);

    overflowMember_->setAccessibleName(QStringLiteral("Overflow goes to"));
    for (const User& other : others_) {
        const QString label = memberLabel(other);
        // A member with an empty label is listed by id, so no entry is blank. The id is also the
        // entry's data, which findData and overflowShown() rely on.
        overflowMember_->addItem(label.isEmpty() ? other.id : label, other.id);
    }
    // When no member is stored, or the stored one is no longer among the others, the first entry
    // is shown. form_.overflowUid stays as it was until the user picks someone, so the list and
    // the form can differ: with a stored "x" and others "a" and "b", the list shows "a" while the
    // form still holds "x". That is why Save passes on overflowShown() as well.
    const int shown = form_.overflowUid ? overflowMember_->findData(*form_.overflowUid) : -1;
    overflowMember_->setCurrentIndex(shown >= 0 ? shown : 0);
    connect(overflowMember_, &QComboBox::activated, this,
            [this] { form_.overflowUid = overflowMember_->currentData().toString(); });
    overflowMemberBox_ = labelledField(QStringLiteral("Overflow goes to"), overflowMember_, nullptr, this);

    options_->setContentsMargins(0, 0, 0, 0);
    options_->setSpacing(0);

    cancel_->setProperty("variant", "text");
    cancel_->setAutoDefault(false);
    save_->setDefault(true);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(save_, &QPushButton::clicked, this, [this] {
        // Both values are copied before accept(), so nothing that reacts to the closing can alter
        // what saved carries. Receivers of saved find the dialog already closed.
        const ContributionRateForm form = form_;
        const std::optional<QString> member = overflowShown();
        accept();
        emit saved(form, member);
    });
    auto* buttons = new QHBoxLayout();
    buttons->setContentsMargins(24, 0, 24, 0);
    buttons->addStretch(1);
    buttons->addWidget(cancel_);
    buttons->addWidget(save_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 24, 0, 16);
    layout->setSpacing(12);
    auto* headingRow = new QHBoxLayout();
    headingRow->setContentsMargins(24, 0, 24, 0);
    headingRow->addWidget(heading);
    layout->addLayout(headingRow);
    layout->addLayout(options_);
    layout->addLayout(buttons);
    relayout();
}

// Builds one clickable row around an existing radio button and takes over as its parent. choose
// can be reached in two ways, by a click on the row or by the button being toggled on, yet runs
// once per action: a row click calls it directly, and the relayout() inside it checks the button
// with signals blocked.
QWidget* ContributionRateDialog::radioTile(QRadioButton* button, const QString& title,
                                           const QString& subtitle, std::function<void()> choose) {
    auto* row = new ClickRow(choose, this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 6, 24, 6);
    layout->setSpacing(8);
    // Each tile is a row of its own, so the choice is held by a button group; auto-exclusive makes a screen
    // reader offer the button as a radio button.
    button->setAutoExclusive(true);
    button->setAccessibleName(title);
    button->setParent(row);
    // Toggled, not clicked: a screen reader's toggle and the arrow keys choose as a click does.
    connect(button, &QRadioButton::toggled, this, [choose](bool on) {
        // Choosing one button also toggles the previous one off. Acting on that signal too would
        // write the old choice back to the form.
        if (on) choose();
    });
    layout->addWidget(button, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    auto* titleLabel = new QLabel(title, row);
    titleLabel->setProperty("role", "body");
    texts->addWidget(titleLabel);
    if (!subtitle.isEmpty()) {
        auto* sub = new QLabel(subtitle, row);
        sub->setProperty("role", "caption");
        sub->setWordWrap(true);
        texts->addWidget(sub);
    }
    layout->addLayout(texts, 1);
    return row;
}

// Answers from the list even while its box is hidden. The form's rate() drops the member unless
// the mode is the specific one.
std::optional<QString> ContributionRateDialog::overflowShown() const {
    if (overflowMember_->count() == 0) return std::nullopt;
    return overflowMember_->currentData().toString();
}

void ContributionRateDialog::relayout() {
    // The widgets stay; only their places change, so just the layout items go.
    while (options_->count() > 0) delete options_->takeAt(0);
    // A widget taken out of the layout keeps its last position, so everything is hidden first and
    // only what is placed again below is shown.
    for (QWidget* w : {fullTile_, reducedTile_, divider_, valueBox_, budgetBox_, overflowMemberBox_})
        w->hide();
    for (auto& [type, tile] : typeTiles_) tile->hide();

    // The buttons follow the form here; their toggles are for the user's choices only.
    std::vector<std::unique_ptr<QSignalBlocker>> quiet;
    // Without the blockers, setChecked would emit toggled, run choose and enter relayout() again
    // from within itself. They last until the end of the method, which also covers the type
    // buttons checked in the loop further down.
    for (QAbstractButton* button : shareChoice_->buttons())
        quiet.push_back(std::make_unique<QSignalBlocker>(button));
    for (QAbstractButton* button : typeChoice_->buttons())
        quiet.push_back(std::make_unique<QSignalBlocker>(button));
    fullShare_->setChecked(form_.isFullShare);
    reduced_->setChecked(!form_.isFullShare);
    options_->addWidget(fullTile_);
    options_->addWidget(reducedTile_);
    fullTile_->show();
    reducedTile_->show();
    if (!form_.isFullShare) {
        options_->addSpacing(4);
        options_->addWidget(divider_);
        options_->addSpacing(4);
        divider_->show();
        const bool budget = form_.type == MemberRateType::budgetCap;
        // The typed text survives a change of model, so the message under the field has to be told
        // which kind of number now applies.
        valueMessage_->setKind(form_.valueKind());
        valueLabel_->setText(budget ? QStringLiteral("Budget total") : QStringLiteral("Percentage (1–99)"));
        value_->setPlaceholderText(budget ? QStringLiteral("e.g. 100") : QStringLiteral("e.g. 50"));
        value_->setAccessibleName(valueLabel_->text());
        for (const TypeText& text : kTypes) {
            typeButtons_[text.type]->setChecked(form_.type == text.type);
            options_->addWidget(typeTiles_[text.type]);
            typeTiles_[text.type]->show();
            // A percentage field sits right under the chosen model. With the weighted model the
            // order is percentage tile, weighted tile, value field, budget tile.
            if (!budget && form_.type == text.type) {
                options_->addWidget(valueBox_);
                valueBox_->show();
            }
        }
        if (budget) {
            options_->addWidget(valueBox_);
            valueBox_->show();
            options_->addWidget(budgetBox_);
            budgetBox_->show();
            // With no other members there is nobody to list, so the member field stays away even
            // in the specific mode.
            if (form_.overflowMode == kOverflowModeSpecific && !others_.empty()) {
                options_->addWidget(overflowMemberBox_);
                overflowMemberBox_->show();
            }
        }
    }
    // Read as shown: the choices come and go between the heading and the buttons.
    orderChildrenAsLaidOut(this);
    fit();
}

// Has to run after the widgets are placed, as it measures the layout as it stands. The width is
// fixed at 480, so the height is the one thing that varies: it grows when the reduced models
// appear and shrinks again for full share.
void ContributionRateDialog::fit() {
    // Wrapped subtitles need the height that goes with the dialog's width.
    layout()->activate();
    const int height = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width())
                                                     : layout()->totalSizeHint().height();
    setFixedHeight(height);
}

}  // namespace quorvel

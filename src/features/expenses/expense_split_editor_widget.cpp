/*
 * Draws one row per member with a tick box, typed fields and figures, and keeps all of it in step
 * with the model. A user's action is written to model_ first; changedByUser then redraws through
 * refresh and emits splitChanged, while setMembers and setLoading redraw without the signal.
 * refresh computes the split once and hands it to each row, so the figures on screen belong to the
 * same result. It does not write the line edits: code that changes typed texts in the model must
 * call syncFieldTexts as well. Leaving a field or pressing Return in it may fill in the last empty
 * one.
 */
#include "features/expenses/expense_split_editor_widget.h"

#include "features/expenses/expense_form_fields.h"
#include "shared/themes/app_themes.h"
#include "shared/view_components/figure_label_accessible.h"
#include "shared/view_components/progress_spinner.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace quorvel {

namespace {

constexpr int kFieldWidth = 160;

// Gives the #rrggbb form a style sheet accepts; any alpha in the colour is dropped.
QString colourCss(const QColor& colour) { return colour.name(QColor::HexRgb); }

// Style sheets and texts are set only when they change: every keystroke redraws every row, and a new style
// sheet makes Qt re-polish the label.
void setSheet(QWidget* widget, const QString& css) {
    if (widget->styleSheet() != css) widget->setStyleSheet(css);
}

void setText(QLabel* label, const QString& text) {
    if (label->text() != text) label->setText(text);
}

}  // namespace

// Only the add form gets the select-all and reset buttons, which is why setMembers, tabOrder and
// refresh test those pointers before use. The widget starts without rows; they come with
// setMembers.
ExpenseSplitEditorWidget::ExpenseSplitEditorWidget(Kind kind, QWidget* parent)
    : QWidget(parent),
      model_(kind),
      heading_(new QLabel(
          kind == Kind::add ? QStringLiteral("Who is splitting") : QStringLiteral("Split between"), this)),
      rowsHost_(new QWidget(this)),
      rowsLayout_(new QVBoxLayout(rowsHost_)),
      spinner_(new ProgressSpinner(28, this)),
      statusLine_(new QWidget(this)),
      statusIcon_(new QLabel(statusLine_)),
      statusText_(new QLabel(statusLine_)),
      error_(new QLabel(this)) {
    heading_->setProperty("role", "titleMedium");
    heading_->setStyleSheet(QStringLiteral("font-weight: 700;"));
    auto* headingRow = new QHBoxLayout();
    headingRow->setContentsMargins(0, 0, 0, 0);
    headingRow->addWidget(heading_, 1);
    if (kind == Kind::add) {
        selectAll_ = new QPushButton(QStringLiteral("Select all"), this);
        selectAll_->setProperty("variant", "text");
        selectAll_->setAccessibleName(selectAll_->text());
        connect(selectAll_, &QPushButton::clicked, this, [this] {
            // A partly ticked list is completed first; only a fully ticked one is cleared. refresh
            // picks the button text by the same allTicked test, so text and action agree. The
            // boxes are moved by refresh with their signals blocked, so one click gives one
            // splitChanged, not one per row.
            model_.setAllTicked(!model_.allTicked());
            changedByUser();
        });
        headingRow->addWidget(selectAll_);
    }

    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(2);

    auto* spinnerRow = new QHBoxLayout();
    spinnerRow->addStretch(1);
    spinnerRow->addWidget(spinner_);
    spinnerRow->addStretch(1);
    spinner_->hide();

    auto* statusLayout = new QHBoxLayout(statusLine_);
    statusLayout->setContentsMargins(4, 4, 0, 0);
    statusLayout->setSpacing(6);
    statusLayout->addWidget(statusIcon_);
    statusLayout->addWidget(statusText_, 1);
    FigureLabelAccessible::attach(statusText_, QStringLiteral("Allocation"));
    statusLine_->hide();

    error_->setWordWrap(true);
    FigureLabelAccessible::attach(error_, QStringLiteral("Split error"));
    error_->hide();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addLayout(headingRow);
    layout->addWidget(rowsHost_);
    layout->addLayout(spinnerRow);
    layout->addWidget(statusLine_);
    layout->addWidget(error_);
    if (kind == Kind::add) {
        reset_ = new QPushButton(QStringLiteral("Reset split"), this);
        reset_->setProperty("variant", "text");
        reset_->setAccessibleName(reset_->text());
        connect(reset_, &QPushButton::clicked, this, [this] {
            // The model is emptied before the fields are synced, because syncFieldTexts copies
            // from the model to the line edits and would otherwise put the old texts back.
            model_.clearTypedFields();
            syncFieldTexts();
            changedByUser();
        });
        auto* resetRow = new QHBoxLayout();
        resetRow->addWidget(reset_);
        resetRow->addStretch(1);
        layout->addLayout(resetRow);
    }
    refresh();
}

void ExpenseSplitEditorWidget::setMembers(std::vector<User> members) {
    // Deleting the box deletes the row's other widgets with it, as they are its descendants. The
    // pointers in rows_ dangle from here on, so the containers are cleared before anything can
    // look a row up.
    for (Row& row : rows_) delete row.box;
    rows_.clear();
    rowOrder_.clear();
    model_.setMembers(std::move(members));
    // The chain is built pair by pair: select all, then tick, amount and percentage of each row,
    // then reset. In the edit form it starts as null, so the first row is linked to nothing before
    // it. Both fields are chained whatever the mode is, since Qt passes over hidden widgets when
    // tabbing.
    QWidget* previous = selectAll_;
    for (const User& user : model_.members()) {
        // Without this the second insert would replace the first Row in rows_ and leave its box on
        // screen with nothing updating it.
        if (rows_.contains(user.id)) continue;  // a member listed twice gets one row
        Row row = makeRow(user);
        rowsLayout_->addWidget(row.box);
        // Tab goes down the rows: tick, then the member's fields.
        if (previous) setTabOrder(previous, row.tick);
        setTabOrder(row.tick, row.amount);
        setTabOrder(row.amount, row.percent);
        previous = row.percent;
        rows_.insert(user.id, row);
        rowOrder_.push_back(user.id);
    }
    if (previous && reset_) setTabOrder(previous, reset_);
    // New line edits start empty, while the model still holds what was typed for members who
    // stayed; this puts those texts back.
    syncFieldTexts();
    refresh();
}

std::vector<QWidget*> ExpenseSplitEditorWidget::tabOrder() const {
    std::vector<QWidget*> order;
    if (selectAll_) order.push_back(selectAll_);
    // Goes by rowOrder_ because rows_ is keyed by id and does not keep the order in which the rows
    // were added.
    for (const QString& userId : rowOrder_) {
        const Row& row = rows_[userId];
        order.insert(order.end(), {row.tick, row.amount, row.percent});
    }
    if (reset_) order.push_back(reset_);
    return order;
}

// Builds the widgets and connections of one row but does not register it: setMembers adds it to
// the layout and to rows_. The label is read once here, so a changed name shows only after another
// setMembers. Figures, badge and visibility are left to refreshRow.
ExpenseSplitEditorWidget::Row ExpenseSplitEditorWidget::makeRow(const User& user) {
    Row row;
    const QString label = model_.label(user.id);
    row.box = new QWidget(rowsHost_);
    row.box->setObjectName(QStringLiteral("SplitMemberRow"));
    row.tick = new QCheckBox(row.box);
    row.tick->setAccessibleName(label);
    row.name = new QLabel(label, row.box);
    row.name->setBuddy(row.tick);
    row.name->setTextFormat(Qt::PlainText);
    row.badge = new QLabel(row.box);
    row.share = new QLabel(row.box);
    FigureLabelAccessible::attach(row.share, label + QStringLiteral(" share"));
    row.subtitle = new QLabel(row.box);
    row.subtitle->setProperty("role", "caption");
    row.subtitle->setWordWrap(true);
    row.subtitle->setTextFormat(Qt::PlainText);

    // The handlers capture a copy of the id, because user refers to an element of the model's
    // member list, which the next setMembers replaces.
    const QString id = user.id;
    connect(row.tick, &QCheckBox::toggled, this, [this, id](bool on) {
        // When the model already agrees with the box there is nothing to store, and no change is
        // announced.
        if (model_.isTicked(id) == on) return;
        model_.setTicked(id, on);
        changedByUser();
    });
    // A click on the name ticks too, as on a list tile.
    row.name->installEventFilter(this);
    // eventFilter finds the member through this property; the fields made below carry it too. A
    // watched widget without it would be ignored there.
    row.name->setProperty("memberId", id);

    auto makeField = [&](QLineEdit*& field, const QString& accessible) {
        field = new QLineEdit(row.box);
        field->setMaxLength(24);  // a refused figure is said on the error line, not blocked as it is typed
        field->setFixedWidth(kFieldWidth);
        field->setAccessibleName(accessible);
        field->setProperty("memberId", id);
        field->installEventFilter(this);
    };
    makeField(row.amount, label + QStringLiteral(" amount"));
    makeField(row.percent, label + QStringLiteral(" percentage"));
    // textEdited fires for the user's typing but not for setText, so the texts written by
    // syncFieldTexts do not come back here as new edits.
    connect(row.amount, &QLineEdit::textEdited, this, [this, id](const QString& text) {
        model_.setAmountText(id, text);
        changedByUser();
    });
    connect(row.percent, &QLineEdit::textEdited, this, [this, id](const QString& text) {
        model_.setPercentText(id, text);
        changedByUser();
    });
    // The done action of a field fills in the last empty one of its own mode.
    connect(row.amount, &QLineEdit::returnPressed, this, [this] {
        if (model_.autoDistributeIfOneLeft()) {
            syncFieldTexts();
            changedByUser();
        }
    });
    connect(row.percent, &QLineEdit::returnPressed, this, [this] {
        if (model_.autoDistributeIfOneLeftPct()) {
            syncFieldTexts();
            changedByUser();
        }
    });

    // Field and currency symbol share a container so that refreshRow can show or hide them
    // together. Adding the line edit to this layout also moves it from row.box to the container as
    // its parent.
    row.amountBox = new QWidget(row.box);
    auto* amountLayout = new QHBoxLayout(row.amountBox);
    amountLayout->setContentsMargins(0, 0, 0, 0);
    amountLayout->setSpacing(6);
    row.amountPrefix = new QLabel(row.amountBox);
    row.amountPrefix->setProperty("role", "fieldLabel");
    row.amountPrefix->setBuddy(row.amount);
    amountLayout->addWidget(row.amountPrefix);
    amountLayout->addWidget(row.amount);
    amountLayout->addStretch(1);

    row.percentBox = new QWidget(row.box);
    auto* percentLayout = new QHBoxLayout(row.percentBox);
    percentLayout->setContentsMargins(0, 0, 0, 0);
    percentLayout->setSpacing(6);
    percentLayout->addWidget(row.percent);
    auto* percentSign = new QLabel(QStringLiteral("%"), row.percentBox);
    percentSign->setProperty("role", "fieldLabel");
    percentSign->setBuddy(row.percent);
    percentLayout->addWidget(percentSign);
    percentLayout->addStretch(1);

    auto* title = new QHBoxLayout();
    title->setContentsMargins(0, 0, 0, 0);
    title->setSpacing(8);
    title->addWidget(row.name);
    title->addWidget(row.badge);
    title->addStretch(1);
    title->addWidget(row.share);

    // The text column lines up under the name, right of the tick box.
    auto* column = new QVBoxLayout();
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    column->addLayout(title);
    column->addWidget(row.subtitle);
    column->addWidget(row.amountBox);
    column->addWidget(row.percentBox);

    auto* layout = new QHBoxLayout(row.box);
    layout->setContentsMargins(4, 6, 4, 6);
    layout->setSpacing(12);
    layout->addWidget(row.tick, 0, Qt::AlignTop);
    layout->addLayout(column, 1);
    return row;
}

void ExpenseSplitEditorWidget::setLoading(bool loading) {
    loading_ = loading;
    refresh();
}

// Like the lookups that follow, gives null for an id without a row. The widget belongs to its row,
// so the pointer must not be kept across setMembers.
QCheckBox* ExpenseSplitEditorWidget::tickBox(const QString& userId) const {
    auto it = rows_.constFind(userId);
    return it == rows_.cend() ? nullptr : it->tick;
}

QLineEdit* ExpenseSplitEditorWidget::amountField(const QString& userId) const {
    auto it = rows_.constFind(userId);
    return it == rows_.cend() ? nullptr : it->amount;
}

QLineEdit* ExpenseSplitEditorWidget::percentField(const QString& userId) const {
    auto it = rows_.constFind(userId);
    return it == rows_.cend() ? nullptr : it->percent;
}

QLabel* ExpenseSplitEditorWidget::shareLabel(const QString& userId) const {
    auto it = rows_.constFind(userId);
    return it == rows_.cend() ? nullptr : it->share;
}

QLabel* ExpenseSplitEditorWidget::badgeLabel(const QString& userId) const {
    auto it = rows_.constFind(userId);
    return it == rows_.cend() ? nullptr : it->badge;
}

QLabel* ExpenseSplitEditorWidget::subtitleLabel(const QString& userId) const {
    auto it = rows_.constFind(userId);
    return it == rows_.cend() ? nullptr : it->subtitle;
}

void ExpenseSplitEditorWidget::syncFieldTexts() {
    for (auto it = rows_.begin(); it != rows_.end(); ++it) {
        const QString amount = model_.amountText(it.key());
        const QString percent = model_.percentText(it.key());
        // Compared first because setText moves the cursor to the end and drops selection and undo
        // history, even when the text is the same.
        if (it->amount->text() != amount) it->amount->setText(amount);
        if (it->percent->text() != percent) it->percent->setText(percent);
    }
}

// Redraws before the signal goes out, so that a slot reading this widget finds rows and error line
// already up to date.
void ExpenseSplitEditorWidget::changedByUser() {
    refresh();
    emit splitChanged();
}

// Both fills can be tried blindly: each returns false outside its own mode, so at most one writes.
// When nothing was filled there is no redraw and no signal, and merely moving the focus does not
// count as a change.
void ExpenseSplitEditorWidget::runAutoFills() {
    const bool amounts = model_.autoDistributeIfOneLeft();
    const bool percents = model_.autoDistributeIfOneLeftPct();
    if (amounts || percents) {
        syncFieldTexts();
        changedByUser();
    }
}

// Rows are updated even while loading hides them, so they are right as soon as they reappear.
// Colours are read from the current theme on each pass.
void ExpenseSplitEditorWidget::refresh() {
    const SplitResult split = model_.currentSplitResult();
    rowsHost_->setVisible(!loading_);
    spinner_->setVisible(loading_);
    for (auto it = rows_.begin(); it != rows_.end(); ++it) refreshRow(it.key(), *it, split);

    if (selectAll_) {
        selectAll_->setText(model_.allTicked() ? QStringLiteral("Deselect all")
                                               : QStringLiteral("Select all"));
        // The accessible name does not follow the text once it has been set, so it is renewed with
        // it.
        selectAll_->setAccessibleName(selectAll_->text());
        selectAll_->setEnabled(!model_.members().empty());
    }
    refreshStatus();

    // An invalid split may carry no message; the line then stays hidden. The check also guards the
    // dereference of error() below.
    const bool showError = !loading_ && !split.isValid() && split.error().has_value();
    error_->setVisible(showError);
    if (showError) {
        setText(error_, *split.error());
        setSheet(
            error_,
            QStringLiteral("color: %1; font-weight: 700;").arg(colourCss(AppThemes::current().negative)));
    }
}

void ExpenseSplitEditorWidget::refreshRow(const QString& userId, Row& row, const SplitResult& split) {
    const bool ticked = model_.isTicked(userId);
    if (row.tick->isChecked() != ticked) {
        // setChecked would emit toggled; blocking it keeps a redraw from passing for a user's
        // tick.
        const QSignalBlocker block(row.tick);
        row.tick->setChecked(ticked);
    }
    const AppTheme& theme = AppThemes::current();
    const User* user = model_.member(userId);
    const bool isAdd = model_.kind() == Kind::add;

    const std::optional<QString> badge = model_.badge(userId);
    row.badge->setVisible(badge.has_value());
    if (badge) {
        setText(row.badge, *badge);
        setSheet(row.badge, QStringLiteral("color: %1; font-size: 11px; font-weight: 600;")
                                .arg(colourCss(theme.colors.primary)));
    }

    const std::optional<ExpenseSplitEditorModel::ShareLabel> share = model_.shareLabel(userId, split);
    row.share->setVisible(share.has_value());
    if (share) {
        setText(row.share, share->text);
        // An ordinary share is weight 600, one that meets the budget cap is caution-coloured at
        // 700, and an overflow share is caution-coloured, 600 and italic. The sheet is rebuilt in
        // full each time, so a style that no longer applies falls away.
        QString css;
        if (share->orange) {
            css += QStringLiteral("color: %1;").arg(colourCss(theme.caution));
        }
        css += share->bold ? QStringLiteral(" font-weight: 700;") : QStringLiteral(" font-weight: 600;");
        if (share->overflow) css += QStringLiteral(" font-style: italic;");
        setSheet(row.share, css);
    }

    // Subtitle: the budget caption first; otherwise the badge (add form) or the e-mail address (edit form).
    QString subtitle;
    if (const std::optional<QString> caption = model_.budgetCaption(userId, split)) {
        subtitle = *caption;
    } else if (isAdd) {
        if (badge) subtitle = *badge;
    } else if (user && user->displayName && !user->displayName->isEmpty()) {
        // Shown only beside a display name: without one, the label itself falls back to the e-mail
        // address and the row would say it twice.
        subtitle = user->email;
    }
    setText(row.subtitle, subtitle);
    row.subtitle->setVisible(!subtitle.isEmpty());

    // The add form offers fields on unticked rows too. A figure typed there is kept in the model
    // but enters neither the allocation nor the split until the member is ticked.
    const bool showFields = isAdd || ticked;
    row.amountBox->setVisible(showFields && model_.mode() == SplitMode::customAmount);
    row.percentBox->setVisible(showFields && model_.mode() == SplitMode::percentage);
    setText(row.amountPrefix, model_.shareSymbol());
}

void ExpenseSplitEditorWidget::refreshStatus() {
    const std::optional<ExpenseSplitEditorModel::Allocation> status =
        loading_ ? std::nullopt : model_.allocation();
    statusLine_->setVisible(status.has_value());
    if (!status) return;
    using State = ExpenseSplitEditorModel::Allocation::State;
    const AppTheme& theme = AppThemes::current();
    // Starts out as the fully allocated look; the branches below replace it. With 75 of 100 typed
    // the line turns to caution, with 110 to negative.
    QColor colour = theme.positive;
    ExpenseFormFields::Icon icon = ExpenseFormFields::Icon::checkCircle;
    if (status->state == State::over) {
        colour = theme.negative;
        icon = ExpenseFormFields::Icon::errorCircle;
    } else if (status->state == State::left) {
        colour = theme.caution;
        icon = ExpenseFormFields::Icon::infoCircle;
    }
    statusIcon_->setPixmap(ExpenseFormFields::icon(icon, colour, 18));
    setText(statusText_, status->text);
    setSheet(statusText_, QStringLiteral("color: %1; font-weight: 600;").arg(colourCss(colour)));
}

bool ExpenseSplitEditorWidget::eventFilter(QObject* watched, QEvent* event) {
    // Names and line edits both carry memberId, so the casts below tell them apart. The filter
    // only observes: it ends in the base class, and the event still reaches the field or label.
    const QString id = watched->property("memberId").toString();
    if (!id.isEmpty()) {
        if (event->type() == QEvent::FocusOut && qobject_cast<QLineEdit*>(watched)) {
            if (model_.kind() == Kind::add) {
                // After the current frame, so that a click that moved the focus is handled first.
                QTimer::singleShot(0, this, [this] { runAutoFills(); });
            } else {
                // Runs inside the filter, before the field has handled its own FocusOut.
                runAutoFills();
            }
        } else if (event->type() == QEvent::MouseButtonRelease && qobject_cast<QLabel*>(watched)) {
            // Toggling the box instead of the model sends a click on the name down the same path
            // as a click on the box: the toggled handler stores the tick and reports the change.
            if (QCheckBox* tick = tickBox(id)) tick->toggle();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ExpenseSplitEditorWidget::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The theme colours are written into style sheets and the status icon as fixed values, so they
    // do not follow a new palette until the rows are redrawn.
    if (event->type() == QEvent::PaletteChange) refresh();
}

}  // namespace quorvel

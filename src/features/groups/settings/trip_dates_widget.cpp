/*
 * Shows the form's two trip dates as buttons and lets the user pick new ones. A click opens the
 * date picker; its callback writes the day straight into the shared GroupForm, calls refresh to
 * redraw both texts and then emits datesChanged. The widget keeps no copy of the dates, so a
 * change made to the form elsewhere shows only after the next refresh.
 */
#include "features/groups/settings/trip_dates_widget.h"

#include "shared/themes/app_icons.h"
#include "shared/themes/app_themes.h"
#include "shared/view_components/date_picker_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorvel {

// The form is borrowed, not owned, and must outlive every use of this widget. Both fields must
// exist before refresh, which writes to their labels.
TripDatesWidget::TripDatesWidget(GroupForm* form, QDate today, QWidget* parent)
    : QWidget(parent), form_(form), today_(today) {
    start_ = makeField(QStringLiteral("Start date"));
    end_ = makeField(QStringLiteral("End date"));
    connect(start_.button, &QPushButton::clicked, this, &TripDatesWidget::pickStart);
    connect(end_.button, &QPushButton::clicked, this, &TripDatesWidget::pickEnd);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(start_.button, 1);
    layout->addWidget(end_.button, 1);
    refresh();
}

TripDatesWidget::Field TripDatesWidget::makeField(const QString& label) {
    Field field;
    field.button = new QPushButton(this);
    // The button has no text of its own, since caption and date are separate labels on top of it,
    // so a screen reader needs the name set here.
    field.button->setAccessibleName(label);
    field.button->setAutoDefault(false);
    field.button->setProperty("variant", "outlined");
    // Two lines (caption and date) need more room than a one-line button.
    field.button->setStyleSheet(QStringLiteral(
        "QPushButton { border-radius: 4px; padding: 0px; min-height: 52px; text-align: left; }"));

    auto* caption = new QLabel(label, field.button);
    caption->setProperty("role", "fieldLabel");
    field.value = new QLabel(field.button);
    field.value->setObjectName(QStringLiteral("dateValue"));
    auto* icon = new QLabel(field.button);
    icon->setPixmap(AppIcons::pixmap(AppIcon::calendar, AppThemes::current().colors.onSurfaceVariant, 18,
                                     field.button->devicePixelRatioF()));
    for (QLabel* l : {caption, field.value, icon}) {
        // The labels cover much of the button; letting mouse events through makes a click or hover
        // on them count as one on the button.
        l->setAttribute(Qt::WA_TransparentForMouseEvents);
        l->setStyleSheet(QStringLiteral("background: transparent;"));
    }
    auto* text = new QVBoxLayout();
    text->setSpacing(2);
    text->addWidget(caption);
    text->addWidget(field.value);
    auto* inner = new QHBoxLayout(field.button);
    inner->setContentsMargins(12, 8, 12, 8);
    inner->addLayout(text, 1);
    inner->addWidget(icon);
    return field;
}

QString TripDatesWidget::formatDate(const std::optional<QDate>& date) {
    if (!date) return QStringLiteral("Not set");
    // The locale is fixed so that month names stay English whatever the system language: 5 March
    // 2024 reads "5 Mar 2024".
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(*date, QStringLiteral("d MMM yyyy"));
}

void TripDatesWidget::pickStart() {
    DatePickerDialog::pick(this, form_->startDate.value_or(today_), kFirstDay, kLastDay,
                           [this](const QDate& day) {
                               // The form is updated before refresh, which reads it, and before
                               // the signal, so listeners find the new day there.
                               form_->startDate = day;
                               refresh();
                               emit datesChanged();
                           });
}

void TripDatesWidget::pickEnd() {
    // Without an end date the picker opens at the start date, so a trip starting on 3 May starts
    // the search there; without either it opens at today.
    const QDate initial = form_->endDate.value_or(form_->startDate.value_or(today_));
    DatePickerDialog::pick(this, initial, kFirstDay, kLastDay, [this](const QDate& day) {
        form_->endDate = day;
        refresh();
        emit datesChanged();
    });
}

void TripDatesWidget::refresh() {
    start_.value->setText(formatDate(form_->startDate));
    end_.value->setText(formatDate(form_->endDate));
    // Repeats the date as the button's description, which has to follow each change of the label.
    start_.button->setAccessibleDescription(start_.value->text());
    end_.button->setAccessibleDescription(end_.value->text());
}

}  // namespace quorvel

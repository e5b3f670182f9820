/*
 * Shows one of two currency lists as chips, filtered by the search text, and builds the chips
 * afresh when the text or the choice of list changes. The selection lives in the caller's form, so
 * it survives a rebuild, and each new chip takes its tick from there. A toggled chip changes the
 * form first and is then set to what the form holds. The form is kept by pointer and must outlive
 * the chips.
 */
#include "features/groups/settings/group_currency_section_widget.h"

#include "features/groups/settings/group_form_dialog.h"

#include "shared/themes/app_icons.h"
#include "shared/themes/app_themes.h"
#include "shared/view_components/clear_button.h"
#include "shared/view_components/flow_layout.h"
#include "shared/view_components/tab_order.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorvel {

GroupCurrencySectionWidget::GroupCurrencySectionWidget(GroupForm* form, std::vector<Currency> available,
                                                       std::vector<Currency> all, QWidget* parent)
    : QWidget(parent),
      form_(form),
      available_(std::move(available)),
      all_(std::move(all)),
      search_(new QLineEdit(this)),
      chipArea_(new QWidget(this)),
      chipLayout_(new FlowLayout(chipArea_, 6, 6)),
      toggle_(new QPushButton(this)) {
    search_->setPlaceholderText(kSearchHint);
    search_->setAccessibleName(kSearchHint);
    enableClearButton(search_, QStringLiteral("Clear currency search"));
    search_
        ->addAction(AppIcons::icon(AppIcon::search, AppThemes::current().colors.onSurfaceVariant, 18),
                    QLineEdit::LeadingPosition)
        ->setText(QStringLiteral("Search"));
    connect(search_, &QLineEdit::textChanged, this, [this] { rebuildChips(); });

    toggle_->setProperty("variant", "text");
    toggle_->setAutoDefault(false);
    toggle_->setStyleSheet(QStringLiteral("font-size: 12px; padding: 4px 8px;"));
    connect(toggle_, &QPushButton::clicked, this, [this] {
        showAll_ = !showAll_;
        updateToggle();
        rebuildChips();
    });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(GroupFormDialog::label(QStringLiteral("Currencies"), "sectionCaption", this));
    layout->addWidget(GroupFormDialog::label(QStringLiteral("First selected is used for balance display."),
                                             "caption", this));
    layout->addWidget(search_);
    layout->addSpacing(2);
    layout->addWidget(chipArea_);
    layout->addWidget(toggle_, 0, Qt::AlignLeft);

    updateToggle();
    rebuildChips();
}

void GroupCurrencySectionWidget::rebuildChips() {
    for (QPushButton* chip : chips_) {
        chipLayout_->removeWidget(chip);
        chip->hide();  // gone from the screen now; deleted once its click has finished
        chip->deleteLater();
    }
    chips_.clear();
    const QString query = search_->text();
    for (const Currency& currency : showAll_ ? all_ : available_) {
        if (!currency.matchesSearch(query)) continue;
        auto* chip = new QPushButton(chipText(currency), chipArea_);
        chip->setProperty("role", "chip");
        chip->setCheckable(true);
        chip->setAutoDefault(false);
        chip->setAccessibleName(chipText(currency));
        chip->setToolTip(currency.name);
        // The tick is set before the signal is connected, so restoring it on a rebuild does not
        // count as a change.
        chip->setChecked(form_->selectedCurrencies.contains(currency.code));
        const QString code = currency.code;
        // Toggled, not clicked: a screen reader ticks a chip without clicking it.
        connect(chip, &QPushButton::toggled, this, [this, chip, code](bool checked) {
            // onChipToggled sets ticks from code, which fires this signal again; by then the form
            // agrees and the comparison ends the chain. If GBP is the only selection and is
            // unticked, the form keeps it, the chip is ticked again, and that second signal finds
            // true on both sides.
            if (checked != form_->selectedCurrencies.contains(code)) onChipToggled(chip, code);
        });
        chipLayout_->addWidget(chip);
        chips_.append(chip);
    }
    // Made after the toggle below them: Tab goes through them before it.
    std::vector<QWidget*> chain{search_};
    chain.insert(chain.end(), chips_.cbegin(), chips_.cend());
    chain.push_back(toggle_);
    chainTabOrder(chain);
    // The number of chips decides the height the area needs, so the surrounding layout has to be
    // told.
    chipArea_->updateGeometry();
}

void GroupCurrencySectionWidget::onChipToggled(QPushButton* chip, const QString& code) {
    form_->toggleCurrency(code);
    // The same code may show on more than one chip (a custom currency repeating a built-in code).
    for (QPushButton* other : chips_) {
        // The space before the code is part of the match: looking for USD finds "$ USD" but not a
        // custom code such as XUSD.
        if (other->accessibleName().endsWith(QLatin1Char(' ') + code))
            other->setChecked(form_->selectedCurrencies.contains(code));
    }
    chip->setChecked(form_->selectedCurrencies.contains(code));
    emit selectionChanged();
}

void GroupCurrencySectionWidget::updateToggle() {
    const QColor color = AppThemes::current().textButtonForeground;
    toggle_->setText(showAll_ ? kShowMine : kShowAll);
    toggle_->setAccessibleName(toggle_->text());
    toggle_->setIcon(AppIcons::icon(showAll_ ? AppIcon::chevronUp : AppIcon::chevronDown, color, 18));
}

void GroupCurrencySectionWidget::changeEvent(QEvent* event) {
    // The icon is drawn in a colour taken from the current theme, so it has to be made again when
    // the palette or style changes.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) updateToggle();
    QWidget::changeEvent(event);
}

}  // namespace quorvel

/*
 * Shows the tipping policies as a searchable list and hands back a copy of the picked one. Every
 * change of the search text runs rebuild(), which empties the list and fills it again from
 * filtered(). What is shown is kept nowhere else, so visibleCountries() reads the list items
 * themselves. A row carries just its country name; choose() looks the policy up by that name,
 * stores it in chosen_ and accepts the dialog.
 */
#include "features/tip/country_picker_dialog.h"

#include "features/quick_tools/quick_tool_colors.h"
#include "shared/themes/app_icons.h"
#include "shared/themes/app_themes.h"
#include "shared/view_components/clear_button.h"

#include <QAction>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace quorvel {

namespace {

// Region headers never set this role, so their data reads back as an empty string. That is how the
// click handler and visibleCountries() tell a header from a country.
constexpr int kCountryRole = Qt::UserRole + 1;

}  // namespace

QColor tippingCustomColour(TippingCustom custom) {
    const AppTheme& theme = AppThemes::current();
    switch (custom) {
        case TippingCustom::expected:
            return theme.highlight;
        case TippingCustom::optional:
            return theme.info;
        case TippingCustom::notCustomary:
            return theme.neutral;
    }
    // Reached just by a value outside the enumerators. With no default case, a compiler can warn
    // when a new custom is added but not handled above.
    return theme.neutral;
}

CountryPickerDialog::CountryPickerDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("CountryPickerDialog"));
    setWindowTitle(QStringLiteral("Select country"));
    const QWidget* host = parent ? parent->window() : nullptr;
    // A parent window 800 high gives 680. One of 400 gives 340, which the resize below raises to
    // 360.
    const int height = host ? host->height() * 85 / 100 : 640;
    resize(460, std::max(360, height));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);
    search_ = new QLineEdit(this);
    search_->setPlaceholderText(QStringLiteral("Search country or region…"));
    search_->setAccessibleName(QStringLiteral("Search country or region"));
    enableClearButton(search_, QStringLiteral("Clear search"));
    search_->addAction(AppIcons::icon(AppIcon::search, AppThemes::current().colors.onSurfaceVariant, 18),
                       QLineEdit::LeadingPosition);
    column->addWidget(search_);
    list_ = new QListWidget(this);
    list_->setAccessibleName(QStringLiteral("Countries"));
    list_->setFrameShape(QFrame::NoFrame);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    column->addWidget(list_, 1);
    connect(search_, &QLineEdit::textChanged, this, [this] { rebuild(); });
    auto pick = [this](QListWidgetItem* item) {
        const QString country = item->data(kCountryRole).toString();
        if (!country.isEmpty()) choose(country);
    };
    // itemActivated adds the keyboard (Enter on a row) to the mouse click.
    connect(list_, &QListWidget::itemClicked, this, pick);
    connect(list_, &QListWidget::itemActivated, this, pick);
    rebuild();
    search_->setFocus();
}

std::vector<TipPolicy> CountryPickerDialog::filtered(const QString& query) {
    const QString q = query.trimmed().toLower();
    std::vector<TipPolicy> visible;
    for (const TipPolicy& policy : kTippingPolicies) {
        if (q.isEmpty() || policy.country.toLower().contains(q) || policy.region.toLower().contains(q)) {
            visible.push_back(policy);
        }
    }
    // rebuild() starts a header whenever the region changes from one policy to the next, so
    // policies of one region must stand together or its header would repeat. The stable sort keeps
    // the order of kTippingPolicies inside a region.
    std::stable_sort(visible.begin(), visible.end(),
                     [](const TipPolicy& a, const TipPolicy& b) { return a.region < b.region; });
    return visible;
}

QStringList CountryPickerDialog::visibleCountries() const {
    QStringList countries;
    for (int i = 0; i < list_->count(); ++i) {
        const QString country = list_->item(i)->data(kCountryRole).toString();
        if (!country.isEmpty()) countries.append(country);
    }
    return countries;
}

void CountryPickerDialog::choose(const QString& country) {
    // Exact, case-sensitive match on the name. An unknown country leaves the dialog open and
    // chosen_ as it was.
    for (const TipPolicy& policy : kTippingPolicies) {
        if (policy.country == country) {
            chosen_ = policy;
            accept();
            return;
        }
    }
}

void CountryPickerDialog::rebuild() {
    list_->clear();
    const bool dark = QuickToolColors::isDark(palette());
    QString region;
    for (const TipPolicy& policy : filtered(search_->text())) {
        // region starts empty, so the first policy with a named region gets a header too.
        if (policy.region != region) {
            region = policy.region;
            auto* header = new QListWidgetItem(list_);
            header->setFlags(Qt::NoItemFlags);
            auto* label = new QLabel(region, list_);
            label->setStyleSheet(
                QStringLiteral("font-weight: 700; font-size: 12px; padding: 8px 4px 2px 4px;"));
            header->setSizeHint(QSize(0, 30));
            list_->setItemWidget(header, label);
        }
        auto* item = new QListWidgetItem(list_);
        item->setData(kCountryRole, policy.country);
        // The visible text lives in the labels of the row widget and the item itself has none, so
        // a screen reader needs it here.
        item->setData(Qt::AccessibleTextRole, policy.country + QStringLiteral(", ") +
                                                  tippingCustomLabel(policy.custom) + QStringLiteral(" · ") +
                                                  policy.typicalTip);
        auto* row = new QWidget(list_);
        // The row widget covers its item. Without this the labels would take the click and the
        // list would not report it.
        row->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(8, 4, 8, 4);
        auto* texts = new QVBoxLayout();
        texts->setSpacing(0);
        auto* name = new QLabel(policy.country, row);
        name->setProperty("role", "body");
        auto* line =
            new QLabel(tippingCustomLabel(policy.custom) + QStringLiteral(" · ") + policy.typicalTip, row);
        line->setProperty("role", "caption");
        texts->addWidget(name);
        texts->addWidget(line);
        layout->addLayout(texts, 1);
        auto* badge = new QLabel(tippingCustomLabel(policy.custom), row);
        QColor colour = tippingCustomColour(policy.custom);
        if (dark && policy.custom == TippingCustom::notCustomary)
            colour = QuickToolColors::tone(QuickToolTone::grey, true);
        badge->setStyleSheet(QuickToolColors::badgeStyle(colour));
        layout->addWidget(badge);
        // The list does not size an item by the widget set on it, so the height must be given
        // here.
        item->setSizeHint(QSize(0, 50));
        list_->setItemWidget(item, row);
    }
}

}  // namespace quorvel

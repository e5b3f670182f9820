#include "features/groups/settings/group_settings_writer.h"

namespace quorvel {

void GroupSettingsWriter::create(const GroupForm& form, QString& groupId) {
    if (!groupId.isEmpty()) {
        // An earlier attempt made the group and then failed. The form may have changed since, so everything
        // the form shows is written again, in one update.
        GroupSettings settings;
        settings.name = form.trimmedName();
        settings.type = form.type;
        settings.currencies = form.selectedCurrencies;
        settings.dates = {toStored(form.startDate), toStored(form.endDate)};
        repository_.updateGroupSettings(groupId, settings);
        return;
    }
    groupId = repository_.createGroup(form.selectedCurrencies.value(0, QStringLiteral("GBP")),
                                      form.trimmedName(), form.type);
    const QString id = groupId;
    if (form.selectedCurrencies.size() > 1) repository_.updateGroupCurrencies(id, form.selectedCurrencies);
    // Dates picked while the type was "trip" are kept even if another type was chosen afterwards.
    if (form.startDate || form.endDate)
        repository_.updateGroupDates(id, toStored(form.startDate), toStored(form.endDate));
}

void GroupSettingsWriter::save(const QString& groupId, const GroupForm& form,
                               const QString& defaultCurrency) {
    // One update: a failure leaves the old settings whole rather than half of the new ones.
    GroupSettings settings;
    settings.name = form.trimmedName();
    settings.type = form.type;
    settings.currencies = form.selectedCurrencies;
    settings.dates = {toStored(form.startDate), toStored(form.endDate)};
    settings.exchangeRates = form.fixedRates(defaultCurrency);
    settings.writeCategories = true;
    settings.categories = form.categories;
    settings.balanceDisplay = form.balanceDisplay;
    repository_.updateGroupSettings(groupId, settings);
}

std::optional<QDateTime> GroupSettingsWriter::toStored(const std::optional<QDate>& date) {
    if (!date) return std::nullopt;
    return QDateTime(*date, QTime(0, 0));  // local midnight of the picked day
}

std::optional<QDate> GroupSettingsWriter::fromStored(const std::optional<QDateTime>& stored) {
    if (!stored) return std::nullopt;
    return stored->toLocalTime().date();
}

}  // namespace quorvel

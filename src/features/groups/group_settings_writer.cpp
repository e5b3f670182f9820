/*
 * Writes a GroupForm to the repository, as a new group or over an existing one, and converts its
 * dates to and from stored timestamps.
 */
#include "features/groups/group_settings_writer.h"

namespace quorvel {

// groupId is input and output: the new id is written back at once, so a repeated call with the
// same variable goes on with that group instead of creating a second.
void GroupSettingsWriter::create(const GroupForm& form, QString& groupId) {
    if (groupId.isEmpty()) {
        groupId = repository_.createGroup(form.selectedCurrencies.value(0, QStringLiteral("GBP")), form.trimmedName(),
                                          form.type);
    }
    const QString id = groupId;
    if (form.selectedCurrencies.size() > 1) repository_.updateGroupCurrencies(id, form.selectedCurrencies);
    // Dates picked while the type was "trip" are kept even if another type was chosen afterwards.
    if (form.startDate || form.endDate) repository_.updateGroupDates(id, toStored(form.startDate), toStored(form.endDate));
}

void GroupSettingsWriter::save(const QString& groupId, const GroupForm& form, const QString& defaultCurrency) {
    repository_.updateGroup(groupId, form.trimmedName(), form.type);
    repository_.updateGroupCurrencies(groupId, form.selectedCurrencies);
    repository_.updateGroupDates(groupId, toStored(form.startDate), toStored(form.endDate));
    repository_.updateGroupExchangeRates(groupId, form.fixedRates(defaultCurrency));
    repository_.updateGroupCategories(groupId, form.categories);
    repository_.updateBalanceDisplay(groupId, form.balanceDisplay);
}

std::optional<QDateTime> GroupSettingsWriter::toStored(const std::optional<QDate>& date) {
    if (!date) return std::nullopt;
    return QDateTime(*date, QTime(0, 0));  // local midnight of the picked day
}

std::optional<QDate> GroupSettingsWriter::fromStored(const std::optional<QDateTime>& stored) {
    if (!stored) return std::nullopt;
    // Local time must come before date(): in UTC+2, midnight on 5 June may be held as 22:00 UTC on
    // 4 June, which would give the wrong day.
    return stored->toLocalTime().date();
}

}  // namespace quorvel

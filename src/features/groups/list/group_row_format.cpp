/*
 * Turns a group's document data into the short English texts of its row, keeping nothing between
 * calls. The subtitle collects its parts in display order and joins them at the end, so an
 * optional part that is left out takes its separator with it.
 */
#include "features/groups/list/group_row_format.h"

#include "shared/models/currency.h"
#include "shared/models/group_type.h"
#include "shared/services/group_repository.h"

#include <QLocale>
#include <QStringList>

namespace quorvel {

namespace {
// The locale is fixed so that the month names stay English whatever the system language is.
QString dayText(const QDateTime& date) {
    return QLocale(QLocale::English, QLocale::UnitedStates)
        .toString(date.date(), QStringLiteral("d MMM yyyy"));
}
}  // namespace

QString GroupRowFormat::tripDates(const std::optional<QDateTime>& start,
                                  const std::optional<QDateTime>& end) {
    if (start && end) return dayText(*start) + QStringLiteral(" – ") + dayText(*end);
    if (start) return QStringLiteral("From ") + dayText(*start);
    if (end) return QStringLiteral("Until ") + dayText(*end);
    return {};
}

QString GroupRowFormat::subtitle(const ValueMap& data) {
    const GroupType type = Group::typeOf(data);
    QStringList parts;
    parts << GroupTypeX::label(type);
    const qsizetype members = Group::membersOf(data).size();
    parts << QString::number(members) +
                 (members == 1 ? QStringLiteral(" member") : QStringLiteral(" members"));
    if (type == GroupType::trip) {
        // Without the check on both dates, an undated trip would add the empty text of tripDates()
        // and show two separators in a row.
        const GroupDates dates = Group::datesOf(data);
        if (dates.start || dates.end) parts << tripDates(dates.start, dates.end);
    }
    QStringList symbols;
    for (const QString& code : Group::currenciesOf(data)) symbols << currencyFromCodeOrDefault(code).symbol;
    parts << symbols.join(QStringLiteral(" / "));
    if (archived(data)) parts << QStringLiteral("Archived");
    return parts.join(QStringLiteral(" · "));
}

QString GroupRowFormat::name(const ValueMap& data) { return Group::nameOf(data); }

bool GroupRowFormat::archived(const ValueMap& data) { return Group::archivedOf(data); }

}  // namespace quorvel

/*
 * Presents a snapshot of the rate history as a flat list with one row per visible currency.
 * setContent replaces the data and the visible codes together; the cell methods then find a row's
 * rates by its code and pick the day by index. The data method assembles those answers per row for
 * painting and for screen readers.
 */
#include "features/quick_tools/rate_history_model.h"

#include "shared/models/currency.h"

namespace quorvel {

RateHistoryModel::RateHistoryModel(QObject* parent) : QAbstractListModel(parent) {}

// Both members change between the two reset calls, so attached views drop their old indexes and
// never pair new codes with old rates. A filter change also comes through here, as a new list of
// codes.
void RateHistoryModel::setContent(const RateHistoryData& data, const QStringList& visibleCodes) {
    beginResetModel();
    data_ = data;
    codes_ = visibleCodes;
    endResetModel();
}

int RateHistoryModel::rowCount(const QModelIndex& parent) const {
    // A list has no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : static_cast<int>(codes_.size());
}

QString RateHistoryModel::cellText(int row, int dayIndex) const {
    if (row < 0 || row >= codes_.size()) return {};
    // A code without a row yields an empty list, which the bounds check below turns into a dash.
    const QList<std::optional<double>> rates = data_.rates.value(codes_.at(row));
    if (dayIndex < 0 || dayIndex >= rates.size() || !rates.at(dayIndex)) return QStringLiteral("—");
    return RateHistoryData::formatRate(*rates.at(dayIndex));
}

bool RateHistoryModel::isCarriedForward(int row, int dayIndex) const {
    if (row < 0 || row >= codes_.size()) return false;
    const QList<std::optional<double>> rates = data_.rates.value(codes_.at(row));
    // The data knows per day whether rates were carried forward. A currency missing from that
    // day's table shows a dash, and a dash must not be marked.
    const bool hasRate = dayIndex >= 0 && dayIndex < rates.size() && rates.at(dayIndex).has_value();
    return hasRate && data_.isCarriedForward(dayIndex);
}

QString RateHistoryModel::carriedNote(int row, int dayIndex) const {
    if (!isCarriedForward(row, dayIndex)) return {};
    // The check above has also proved the index valid for publishedDays. The label's line break
    // suits a column head, so it becomes a space here.
    return QStringLiteral("carried forward from ") +
           RateHistoryData::dayLabel(data_.publishedDays.at(dayIndex))
               .replace(QLatin1Char('\n'), QLatin1Char(' '));
}

bool RateHistoryModel::anyCarriedForward() const {
    // Goes through the visible codes, so the answer can change with the filter.
    for (int row = 0; row < codes_.size(); ++row)
        for (int day = 0; day < data_.days.size(); ++day)
            if (isCarriedForward(row, day)) return true;
    return false;
}

QVariant RateHistoryModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= codes_.size()) return {};
    const QString& code = codes_.at(index.row());
    const Currency currency = currencyFromCodeOrDefault(code);
    // The look-up falls back to a default currency for unknown codes; without this comparison such
    // a row would carry another currency's name and symbol.
    const bool known = currency.code == code;
    switch (role) {
        case Qt::DisplayRole:
        case CodeRole:
            return code;
        case SymbolRole:
            return known ? currency.symbol : QString();
        case NameRole:
            return known ? currency.name : QString();
        case MineRole:
            return data_.myCodes.contains(code);
        // This list and the two below have one entry per day, so the delegate can use the same
        // index in all of them.
        case CellTextsRole: {
            QStringList texts;
            for (int day = 0; day < data_.days.size(); ++day) texts.append(cellText(index.row(), day));
            return texts;
        }
        case HasRatesRole: {
            QVariantList has;
            const QList<std::optional<double>> rates = data_.rates.value(code);
            // The length test covers a code without rates, which gives false for each day.
            for (int day = 0; day < data_.days.size(); ++day)
                has.append(day < rates.size() && rates.at(day).has_value());
            return has;
        }
        case CarriedRole: {
            QVariantList carried;
            for (int day = 0; day < data_.days.size(); ++day)
                carried.append(isCarriedForward(index.row(), day));
            return carried;
        }
        // Joins the row into one sentence, with day parts such as ", Mon 6 Jan: 1.2 (carried
        // forward from Fri 3 Jan)".
        case Qt::AccessibleTextRole: {
            QString text = code + QLatin1Char(' ') + (known ? currency.name : QString());
            for (int day = 0; day < data_.days.size(); ++day) {
                text += QStringLiteral(", ") +
                        RateHistoryData::dayLabel(data_.days.at(day))
                            .replace(QLatin1Char('\n'), QLatin1Char(' ')) +
                        QStringLiteral(": ") + cellText(index.row(), day);
                const QString note = carriedNote(index.row(), day);
                if (!note.isEmpty()) text += QStringLiteral(" (") + note + QLatin1Char(')');
            }
            return text;
        }
        default:
            return {};
    }
}

}  // namespace quorvel

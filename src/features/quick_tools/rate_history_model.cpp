#include "features/quick_tools/rate_history_model.h"

#include "shared/models/currency.h"

namespace quorvel {

RateHistoryModel::RateHistoryModel(QObject* parent) : QAbstractListModel(parent) {}

void RateHistoryModel::setContent(const RateHistoryData& data, const QStringList& visibleCodes) {
    beginResetModel();
    data_ = data;
    codes_ = visibleCodes;
    endResetModel();
}

int RateHistoryModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(codes_.size());
}

QString RateHistoryModel::cellText(int row, int dayIndex) const {
    if (row < 0 || row >= codes_.size()) return {};
    const QList<std::optional<double>> rates = data_.rates.value(codes_.at(row));
    if (dayIndex < 0 || dayIndex >= rates.size() || !rates.at(dayIndex)) return QStringLiteral("—");
    return RateHistoryData::formatRate(*rates.at(dayIndex));
}

QVariant RateHistoryModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= codes_.size()) return {};
    const QString& code = codes_.at(index.row());
    const Currency currency = currencyFromCodeOrDefault(code);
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
        case CellTextsRole: {
            QStringList texts;
            for (int day = 0; day < data_.days.size(); ++day) texts.append(cellText(index.row(), day));
            return texts;
        }
        case HasRatesRole: {
            QVariantList has;
            const QList<std::optional<double>> rates = data_.rates.value(code);
            for (int day = 0; day < data_.days.size(); ++day)
                has.append(day < rates.size() && rates.at(day).has_value());
            return has;
        }
        case Qt::AccessibleTextRole: {
            QString text = code + QLatin1Char(' ') + (known ? currency.name : QString());
            for (int day = 0; day < data_.days.size(); ++day) {
                text += QStringLiteral(", ") +
                        RateHistoryData::dayLabel(data_.days.at(day))
                            .replace(QLatin1Char('\n'), QLatin1Char(' ')) +
                        QStringLiteral(": ") + cellText(index.row(), day);
            }
            return text;
        }
        default:
            return {};
    }
}

}  // namespace quorvel

#include "features/groups/reports/total_balance_rows.h"

#include "shared/models/money.h"

#include <algorithm>
#include <cmath>

namespace quorvel {

QString TotalBalanceRows::balanceText(const QString& symbol, double amount) {
    const QString text = Money::text(symbol, amount);
    return amount >= 0 ? QStringLiteral("+") + text : text;
}

std::vector<TotalBalanceRows::Row> TotalBalanceRows::build(const TotalBalanceData& data) {
    std::vector<Row> rows;
    const QString& symbol = data.currencySymbol;
    const auto nameOf = [&data](const QString& id) {
        return data.userNames.value(id, QStringLiteral("Unknown"));
    };

    const double mine = data.myBalance;
    if (Money::isZero(mine)) {
        rows.push_back({Kind::overall,
                        QStringLiteral("All settled up!"),
                        QStringLiteral("You have no outstanding balance."),
                        {},
                        Tone::positive,
                        Glyph::check});
    } else if (mine >= Money::kZero) {
        rows.push_back({Kind::overall,
                        QStringLiteral("You are owed ") + Money::text(symbol, mine),
                        QStringLiteral("Overall across all your groups."),
                        {},
                        Tone::positive,
                        Glyph::arrowDown});
    } else {
        rows.push_back({Kind::overall,
                        QStringLiteral("You owe ") + Money::text(symbol, -mine),
                        QStringLiteral("Overall across all your groups."),
                        {},
                        Tone::negative,
                        Glyph::arrowUp});
    }

    const size_t n = data.settlements.size();
    rows.push_back({Kind::section,
                    QStringLiteral("Suggested settlements"),
                    n == 0
                        ? QStringLiteral("All debts are already cleared")
                        : QStringLiteral("%1 payment%2 to settle everything").arg(n).arg(n == 1 ? "" : "s"),
                    {},
                    Tone::plain,
                    Glyph::swap});
    for (const Settlement& settlement : data.settlements) {
        const bool iPay = settlement.fromUserId == data.currentUid;
        const QString payer = iPay ? QStringLiteral("You") : nameOf(settlement.fromUserId);
        rows.push_back({Kind::settlement,
                        payer + (iPay ? QStringLiteral(" pay ") : QStringLiteral(" pays ")) +
                            nameOf(settlement.toUserId),
                        {},
                        Money::text(symbol, settlement.amount),
                        iPay ? Tone::owing : Tone::positive,
                        Glyph::arrowCircle});
    }
    if (n == 0) {
        rows.push_back({Kind::noSettlements,
                        QStringLiteral("No payments needed \u2014 everyone is settled!"),
                        {},
                        {},
                        Tone::positive,
                        Glyph::check});
    }

    rows.push_back({Kind::section,
                    QStringLiteral("All balances"),
                    QStringLiteral("Net position across every group"),
                    {},
                    Tone::plain,
                    Glyph::people});
    std::vector<std::pair<QString, double>> entries = data.aggregatedBalances;
    std::stable_sort(entries.begin(), entries.end(), [&data](const auto& a, const auto& b) {
        const bool aMine = a.first == data.currentUid;
        const bool bMine = b.first == data.currentUid;
        if (aMine != bMine) return aMine;
        return a.second > b.second;
    });
    for (const auto& [id, amount] : entries) {
        const bool me = id == data.currentUid;
        rows.push_back({Kind::balance,
                        me ? QStringLiteral("You") : nameOf(id),
                        {},
                        balanceText(symbol, amount),
                        amount >= 0 ? Tone::positive : Tone::negative,
                        Glyph::avatar,
                        me});
    }
    return rows;
}

void TotalBalanceRows::setData(const TotalBalanceData& data) {
    beginResetModel();
    rows_ = build(data);
    endResetModel();
}

int TotalBalanceRows::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant TotalBalanceRows::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const Row& row = rows_[size_t(index.row())];
    switch (role) {
        case Qt::DisplayRole:
            return row.title;
        case Qt::AccessibleTextRole: {
            QStringList parts{row.title};
            if (!row.subtitle.isEmpty()) parts << row.subtitle;
            if (!row.amount.isEmpty()) parts << row.amount;
            return parts.join(QStringLiteral(", "));
        }
        case KindRole:
            return int(row.kind);
        case SubtitleRole:
            return row.subtitle;
        case AmountRole:
            return row.amount;
        case ToneRole:
            return int(row.tone);
        case GlyphRole:
            return int(row.glyph);
        case MineRole:
            return row.mine;
        default:
            return {};
    }
}

}  // namespace quorvel

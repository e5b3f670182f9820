#pragma once

#include "features/groups/reports/total_balance_loader.h"

#include <QAbstractListModel>

#include <vector>

namespace quorvel {

// The rows of the total-balance list, top to bottom: the overall card, the settlements section with one row
// per settlement (or the "no payments needed" card), then the balances section with one row per person,
// the signed-in user first. A model, so that the list builds only the rows on screen.
class TotalBalanceRows : public QAbstractListModel {
    Q_OBJECT
  public:
    enum class Kind { overall, section, settlement, noSettlements, balance };
    // How a row is coloured: good news, bad news, the user's own debt, or plain.
    enum class Tone { positive, negative, owing, plain };
    enum class Glyph { check, arrowDown, arrowUp, swap, people, arrowCircle, avatar };

    struct Row {
        Kind kind = Kind::balance;
        QString title;
        QString subtitle;
        QString amount;  // right-hand text
        Tone tone = Tone::plain;
        Glyph glyph = Glyph::avatar;
        bool mine = false;  // the signed-in user's own balance tile
    };

    enum Role { KindRole = Qt::UserRole + 1, SubtitleRole, AmountRole, ToneRole, GlyphRole, MineRole };

    explicit TotalBalanceRows(QObject* parent = nullptr) : QAbstractListModel(parent) {}

    void setData(const TotalBalanceData& data);
    const std::vector<Row>& rows() const { return rows_; }

    // The rows as they read: every row from `data`, for tests and screen readers alike.
    static std::vector<Row> build(const TotalBalanceData& data);
    // "+£12.00", "£-12.50".
    static QString balanceText(const QString& symbol, double amount);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

  private:
    std::vector<Row> rows_;
};

}  // namespace quorvel

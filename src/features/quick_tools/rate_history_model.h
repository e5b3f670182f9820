#pragma once

#include "features/quick_tools/rate_history_data.h"

#include <QAbstractListModel>

namespace quorvel {

// One row per visible currency of the rate history: its title and its seven day cells. Rows are painted by
// the screen's delegate, so only those on screen cost anything.
class RateHistoryModel : public QAbstractListModel {
    Q_OBJECT
  public:
    enum Role {
        CodeRole = Qt::UserRole + 1,
        SymbolRole,
        NameRole,
        MineRole,       // the code is one of the user's own
        CellTextsRole,  // QStringList, one per day: the rate, or "—" when there is none
        HasRatesRole,   // QList<bool>-like QVariantList: whether each day has a rate
        CarriedRole,    // QVariantList of bools: whether each day repeats an earlier day's published rate
    };

    explicit RateHistoryModel(QObject* parent = nullptr);

    void setContent(const RateHistoryData& data, const QStringList& visibleCodes);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    const QStringList& visibleCodes() const { return codes_; }
    const QList<QDate>& days() const { return data_.days; }
    // The text of one day cell: the rate in the display format, or "—".
    QString cellText(int row, int dayIndex) const;
    // Whether a cell shows a rate carried forward from an earlier day, and what to say about it:
    // "carried forward from Tue 7 Jan" (empty when the rate is the day's own, or there is none).
    bool isCarriedForward(int row, int dayIndex) const;
    QString carriedNote(int row, int dayIndex) const;
    // Whether any visible cell is carried forward (the list then explains the mark).
    bool anyCarriedForward() const;

  private:
    RateHistoryData data_;
    QStringList codes_;
};

}  // namespace quorvel

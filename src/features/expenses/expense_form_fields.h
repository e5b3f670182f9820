#pragma once

#include <QColor>
#include <QDateTime>
#include <QPixmap>
#include <QString>

namespace quorvel {

// Small pieces both expense forms and their split editor use: the dates as the forms show them and the few
// icons the shared icon set does not have.
class ExpenseFormFields {
  public:
    enum class Icon { refresh, checkCircle, errorCircle, infoCircle, lockClosed, lockOpen };

    // "Mar 1, 2025": the locale's medium date (yMMMd) in US English.
    static QString formatDate(const QDateTime& date);
    // Four decimals, as rate fields show a rate; four significant figures where four decimals would read
    // 0.0000.
    static QString formatRate(double rate);
    static QPixmap icon(Icon icon, const QColor& color, int size, qreal devicePixelRatio = 2.0);
};

}  // namespace quorvel

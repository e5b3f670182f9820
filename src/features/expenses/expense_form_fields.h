#pragma once

#include <QColor>
#include <QDateTime>
#include <QPixmap>
#include <QString>

namespace quorvel {

// Small pieces both expense forms and their split editor use: the dates as the forms show them, the status
// colours and the few icons the shared icon set does not have.
class ExpenseFormFields {
  public:
    enum class Icon { refresh, checkCircle, errorCircle, infoCircle, lockClosed, lockOpen };
    enum class Tone { green, orange, red };

    // "Mar 1, 2025": the locale's medium date (yMMMd) in US English.
    static QString formatDate(const QDateTime& date);
    // Four decimals, as rate fields show a rate; four significant figures where four decimals would read
    // 0.0000.
    static QString formatRate(double rate);
    // The status colours, readable on the light and the dark page.
    static QColor tone(Tone tone, bool dark);
    static QPixmap icon(Icon icon, const QColor& color, int size, qreal devicePixelRatio = 2.0);
};

}  // namespace quorvel

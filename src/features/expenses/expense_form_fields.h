#pragma once

#include <QColor>
#include <QDateTime>
#include <QPixmap>
#include <QString>
#include <QValidator>

namespace quorvel {

// Small pieces both expense forms and their split editor use: the decimal-number validator, the dates as the
// forms show them, the status colours and the few icons the shared icon set does not have.
class ExpenseFormFields {
  public:
    enum class Icon { refresh, checkCircle, errorCircle, infoCircle, lockClosed, lockOpen };
    enum class Tone { green, orange, red };

    // Digits with at most one decimal point; a comma, a sign or letters are refused as they are typed.
    static QValidator* decimalValidator(QObject* parent);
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

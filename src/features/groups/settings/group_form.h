#pragma once

#include "shared/models/group_type.h"

#include <QDate>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace quorvel {

// What the create and edit dialogs collect while open. Nothing is stored until the dialog's done action.
struct GroupForm {
    static inline const QString kInline = QStringLiteral("inline");
    static inline const QString kTap = QStringLiteral("tap");

    QString name;
    GroupType type = GroupType::home;
    std::optional<QDate> startDate;
    std::optional<QDate> endDate;
    // Ordered; the first code is the currency balances are shown in.
    QStringList selectedCurrencies;

    // Edit only. Absent: the type's default categories apply.
    std::optional<QStringList> categories;
    QString balanceDisplay = kInline;
    // Currency code to the text of its fixed-rate field.
    QMap<QString, QString> rateTexts;

    QString trimmedName() const { return name.trimmed(); }

    // Selecting appends the code; deselecting removes it unless it is the only one left. True when changed.
    bool toggleCurrency(const QString& code);

    // The fixed rates to store: every selected currency other than the default whose field holds a usable
    // rate. Other fields (empty, unparsable) are left out, so their stored rate goes.
    QMap<QString, double> fixedRates(const QString& defaultCurrency) const;

    // A rate as typed: plain digits with an optional decimal point and no sign, above zero. A decimal comma,
    // thousands separators or words like "inf" make it unusable.
    static std::optional<double> parseRate(const QString& text);
    // A stored rate as its field shows it: four decimals.
    static QString formatRate(double rate);
};

}  // namespace quorvel

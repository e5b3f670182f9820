#include "features/groups/reports/total_balance_pdf_service.h"

#include "features/groups/reports/group_pdf_document.h"
#include "features/groups/reports/group_pdf_service.h"
#include "shared/models/money.h"

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

using Cell = GroupPdfDocument::Cell;
using Face = GroupPdfDocument::Face;

const QString kEnDash = QStringLiteral("\u2013");

}  // namespace

TotalBalancePdfService::TotalBalancePdfService(std::shared_ptr<Clock> clock) : clock_(std::move(clock)) {}

QByteArray TotalBalancePdfService::generate(const TotalBalancePdfInput& in) const {
    const QString title = QStringLiteral("Total Balance Report");
    GroupPdfDocument doc(title, title);
    const auto money = [&in](double amount) { return GroupPdfService::moneyText(in.currencySymbol, amount); };
    const auto isMe = [&in](const QString& userId) {
        return !in.currentUserId.isEmpty() && userId == in.currentUserId;
    };
    const auto nameOf = [&](const QString& userId) {
        if (isMe(userId)) return QStringLiteral("You");
        auto it = in.memberNames.constFind(userId);
        return it == in.memberNames.constEnd() ? QStringLiteral("Unknown") : *it;
    };

    doc.colouredBox(GroupPdfDocument::Palette::blue,
                    {
                        {title, 22, Face::bold},
                        {QStringLiteral("Cross-group financial summary  \u00B7  Generated ") +
                             GroupPdfService::dateText(clock_->nowDateTime()),
                         9.5, Face::regular},
                        {QStringLiteral("Report for: ") + in.reportForName, 9, Face::regular},
                    },
                    14);

    doc.space(GroupPdfDocument::sectionGap);
    doc.sectionTitle(QStringLiteral("Your Overall Balance"));
    const double m = in.myBalance;
    const bool settled = Money::isZero(m);
    const QString headline = settled  ? QStringLiteral("All settled up!")
                             : m >= 0 ? QStringLiteral("You are owed ") + money(m)
                                      : QStringLiteral("You owe ") + money(-m);
    const QString detail = settled ? QStringLiteral("You have no outstanding balance across any group.")
                                   : QStringLiteral("Overall net position across all your groups.");
    doc.colouredBox(settled || m >= 0 ? GroupPdfDocument::Palette::green : GroupPdfDocument::Palette::red,
                    {{headline, 16, Face::bold}, {detail, 9, Face::regular}});

    doc.space(GroupPdfDocument::sectionGap);
    doc.sectionTitle(QStringLiteral("Suggested Settlements"));
    const size_t n = in.settlements.size();
    doc.note(n == 0 ? QStringLiteral("All debts are already cleared")
                    : QStringLiteral("%1 payment%2 needed to settle everything")
                          .arg(n)
                          .arg(n == 1 ? QString() : QStringLiteral("s")));
    if (n == 0) {
        doc.noteBox(GroupPdfDocument::Palette::settledNote,
                    QStringLiteral("No payments needed \u2014 everyone is settled!"),
                    GroupPdfDocument::Palette::green);
    } else {
        GroupPdfDocument::Table table{
            {3, 3, 2}, {QStringLiteral("From"), QStringLiteral("To"), QStringLiteral("Amount")}};
        for (const Settlement& settlement : in.settlements) {
            const bool iPay = isMe(settlement.fromUserId);
            table.rows.push_back({
                Cell{nameOf(settlement.fromUserId), iPay ? Face::bold : Face::regular},
                Cell{nameOf(settlement.toUserId)},
                Cell{money(settlement.amount), Face::bold,
                     iPay ? GroupPdfDocument::Palette::red : GroupPdfDocument::Palette::green},
            });
        }
        doc.table(table);
    }

    doc.space(GroupPdfDocument::sectionGap);
    doc.sectionTitle(QStringLiteral("All Balances"));
    doc.note(QStringLiteral("Net position across every group"));
    std::vector<std::pair<QString, double>> entries = in.allBalances;
    std::stable_sort(entries.begin(), entries.end(), [&isMe](const auto& a, const auto& b) {
        if (isMe(a.first) != isMe(b.first)) return isMe(a.first);
        return a.second > b.second;
    });
    GroupPdfDocument::Table table{{3, 2, 2, 2},
                                  {QStringLiteral("Member"), QStringLiteral("Balance"),
                                   QStringLiteral("Is Owed"), QStringLiteral("Owes")}};
    for (const auto& [userId, amount] : entries) {
        const double v = Money::shown(amount);
        const Face face = isMe(userId) ? Face::bold : Face::regular;
        const QString balance = v == 0.0 ? QStringLiteral("Settled")
                                : v > 0  ? QStringLiteral("+") + money(v)
                                         : QStringLiteral("-") + money(-v);
        table.rows.push_back({
            Cell{nameOf(userId), face},
            Cell{balance, face, v >= 0 ? GroupPdfDocument::Palette::green : GroupPdfDocument::Palette::red},
            Cell{v > 0 ? money(v) : kEnDash, face},
            Cell{v < 0 ? money(-v) : kEnDash, face},
        });
    }
    doc.table(table);
    return doc.finish();
}

}  // namespace quorvel

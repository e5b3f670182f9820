/*
 * Turns one group's expenses, splits, payments and activities into the bytes of a PDF report.
 * generate() makes a GroupReport for a single call; its prepare() sorts and indexes pointers into
 * the input and works out the balances. The section methods then read that shared state and add
 * their parts, top to bottom, to one GroupPdfDocument, whose finish() returns the bytes. Expense
 * totals and shares are multiplied by the expense's conversion factor before they are printed or
 * summed. The static text helpers at the end format amounts, dates and the suggested file name.
 */
#include "features/groups/reports/group_pdf_service.h"

#include "features/groups/reports/group_pdf_document.h"
#include "shared/models/money.h"
#include "shared/services/activity_repository.h"
#include "shared/services/balance_service.h"
#include "shared/services/category_service.h"

#include <QLocale>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

using Cell = GroupPdfDocument::Cell;
using Face = GroupPdfDocument::Face;

const QString kSeparator = QStringLiteral("  \u00B7  ");

// Fixed to US English so that month names match the report's English wording whatever the system's
// locale is. Built once, on first use.
const QLocale& reportLocale() {
    static const QLocale locale(QLocale::English, QLocale::UnitedStates);
    return locale;
}

// A value outside the listed types gives an empty label, and the audit log row then starts with ":
// ". There is no default case, so a compiler that checks switches can point out a newly added
// type.
QString actionLabel(ActivityType type) {
    switch (type) {
        case ActivityType::expenseAdded:
            return QStringLiteral("Expense added");
        case ActivityType::expenseEdited:
            return QStringLiteral("Expense edited");
        case ActivityType::expenseDeleted:
            return QStringLiteral("Expense deleted");
        case ActivityType::paymentAdded:
            return QStringLiteral("Payment recorded");
        case ActivityType::paymentDeleted:
            return QStringLiteral("Payment deleted");
    }
    return QString();
}

// What one report needs to know about its inputs, worked out once.
class GroupReport {
  public:
    // The input is kept by reference and must outlive the report. generate() meets this because
    // its GroupReport is gone before it returns.
    GroupReport(const GroupPdfInput& input, const QDateTime& today) : in_(input), today_(today) {}

    // prepare() has to run before the first section, since even the header band reads the sorted
    // expenses. The summary is left out when there are no expenses; the expense, payment and audit
    // sections still appear, with a count of 0 and a note.
    QByteArray render() {
        GroupPdfDocument doc(in_.groupName + QStringLiteral(" - Expense Report"), in_.groupName);
        prepare();
        headerBand(doc);
        if (!expenses_.empty()) {
            doc.space(GroupPdfDocument::sectionGap);
            summary(doc);
        }
        doc.space(GroupPdfDocument::sectionGap);
        financialSummary(doc);
        doc.space(GroupPdfDocument::sectionGap);
        expenseBlocks(doc);
        doc.space(GroupPdfDocument::sectionGap);
        paymentTable(doc);
        doc.space(GroupPdfDocument::sectionGap);
        auditLog(doc);
        return doc.finish();
    }

  private:
    // Applies no exchange rate. An amount in an expense's own currency must be multiplied by
    // factorOf() first.
    QString money(double amount) const { return GroupPdfService::moneyText(in_.currencySymbol, amount); }

    // "You" for the signed-in user, then the member's name.
    QString personalName(const QString& userId) const {
        // The empty check matters when nobody is signed in: without it, a row with an empty user
        // id would be labelled "You".
        if (!in_.currentUserId.isEmpty() && userId == in_.currentUserId) return QStringLiteral("You");
        return memberName(userId);
    }
    // Sections that name people to any reader, such as payments and the audit log, use this
    // directly, so the signed-in user appears there by name. An id without an entry becomes
    // "Unknown".
    QString memberName(const QString& userId) const {
        auto it = in_.memberNames.constFind(userId);
        return it == in_.memberNames.constEnd() ? QStringLiteral("Unknown") : *it;
    }

    // Valid only after prepare() has filled conversion_.
    double factorOf(const Expense& expense) const { return conversion_.expenseFactor(expense); }

    // Call it once per report: the lists are appended to, so a second run would print everything
    // twice. Only pointers are stored, so the input's containers must not change while the report
    // is being built.
    void prepare() {
        for (const Expense& expense : in_.expenses) expenses_.push_back(&expense);
        // Oldest first; headerBand() takes the period from the two ends of this list. The sort is
        // stable, so expenses with the same date keep their input order.
        std::stable_sort(expenses_.begin(), expenses_.end(),
                         [](const Expense* a, const Expense* b) { return a->expenseDate < b->expenseDate; });
        for (const Payment& payment : in_.payments) payments_.push_back(&payment);
        std::stable_sort(payments_.begin(), payments_.end(),
                         [](const Payment* a, const Payment* b) { return a->date < b->date; });
        for (const GroupActivity& activity : in_.activities) activities_.push_back(&activity);
        // Newest first, the opposite of expenses and payments.
        std::stable_sort(
            activities_.begin(), activities_.end(),
            [](const GroupActivity* a, const GroupActivity* b) { return a->timestamp > b->timestamp; });
        for (const Expense& expense : in_.expenses) {
            // With a duplicate id the first expense stays; a plain insert() would replace it with
            // the later one.
            if (!expenseById_.contains(expense.id)) expenseById_.insert(expense.id, &expense);
        }
        // Splits keep their input order within an expense, which is the row order of its split
        // table.
        for (const ExpenseSplit& split : in_.splits) splitsByExpense_[split.expenseItemId].push_back(&split);
        // Payments from a debtor to a payer, looked up per share.
        for (const Payment& payment : in_.payments)
            paymentsByPair_[payment.fromUserId + QChar(0x1F) + payment.toUserId].push_back(&payment);
        // Must be set before the balances are calculated, so that they use the same rates as the
        // amounts printed by the other sections.
        conversion_ = CurrencyConversion{in_.displayCurrency, in_.exchangeRates, in_.dayRates};
        balances_ = BalanceService().calculateBalances(in_.expenses, in_.splits, in_.payments, conversion_);
    }

    void headerBand(GroupPdfDocument& doc) const {
        // Sorted without regard to case, with a case-sensitive comparison to settle ties, so the
        // order is fully determined: "bob", "ann", "Ann" becomes "Ann, ann, bob".
        QStringList names = in_.memberNames.values();
        std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
            const int folded = a.compare(b, Qt::CaseInsensitive);
            return folded != 0 ? folded < 0 : a < b;
        });
        std::vector<GroupPdfDocument::BoxLine> lines{
            {in_.groupName, 22, Face::bold},
            {QStringLiteral("Expense Report") + kSeparator + QStringLiteral("Generated ") +
                 GroupPdfService::dateText(today_),
             9.5, Face::regular},
            {QStringLiteral("Members: ") + names.join(QStringLiteral(", ")), 9, Face::regular},
        };
        // front() and back() need a non-empty list. A single expense prints its date on both sides
        // of the dash.
        if (!expenses_.empty()) {
            lines.push_back(
                {QStringLiteral("Period: ") + GroupPdfService::dateText(expenses_.front()->expenseDate) +
                     QStringLiteral(" - ") + GroupPdfService::dateText(expenses_.back()->expenseDate),
                 9, Face::regular});
        }
        doc.colouredBox(GroupPdfDocument::Palette::blue, lines, 14);
    }

    // Takes the totals by value so that it can sort them itself; summary() moves its lists in.
    // Largest total first, and equal totals stay in the order in which they were first met.
    static std::vector<std::vector<Cell>> totalsRows(std::vector<std::pair<QString, double>> totals,
                                                     const std::function<QString(double)>& money) {
        std::stable_sort(totals.begin(), totals.end(),
                         [](const auto& a, const auto& b) { return a.second > b.second; });
        std::vector<std::vector<Cell>> rows;
        for (const auto& [label, total] : totals)
            rows.push_back({Cell{label}, Cell{money(total), Face::bold}});
        return rows;
    }

    // Both groupings work alike: a vector holds the running totals in order of first appearance,
    // and a hash maps each key to its position there. Positions stay valid when the vector grows,
    // which pointers to its elements would not.
    void summary(GroupPdfDocument& doc) const {
        doc.sectionTitle(QStringLiteral("Summary"));
        std::vector<std::pair<QString, double>> byCategory;
        QHash<QString, size_t> categoryIndex;
        for (const Expense* expense : expenses_) {
            const SpendingCategory* category = CategoryService::byId(expense->category);
            // Spending is grouped under the parent category. A category code that is not found
            // counts as "OTHER", so its amount still reaches the totals.
            const QString key = category ? category->parentCode : QStringLiteral("OTHER");
            auto it = categoryIndex.find(key);
            if (it == categoryIndex.end()) {
                // The size before the append is the new entry's position: the first key gets 0,
                // the second 1.
                it = categoryIndex.insert(key, byCategory.size());
                byCategory.emplace_back(key, 0.0);
            }
            // For example, 40 at a factor of 1.1 and 10 at a factor of 1 in the same category add
            // up to 54.
            byCategory[*it].second += expense->totalAmount * factorOf(*expense);
        }
        // Codes give way to labels only after the summing, because categoryIndex is keyed by code.
        for (auto& [key, total] : byCategory) key = CategoryService::parentLabel(key);

        // Adds up the shares allocated to each member, not what each one paid.
        std::vector<std::pair<QString, double>> byMember;
        QHash<QString, size_t> memberIndex;
        for (const ExpenseSplit& split : in_.splits) {
            const Expense* expense = expenseById_.value(split.expenseItemId);
            // A split whose expense is not in the input has no factor to convert it with, so it is
            // left out.
            if (!expense) continue;
            auto it = memberIndex.find(split.userId);
            if (it == memberIndex.end()) {
                it = memberIndex.insert(split.userId, byMember.size());
                byMember.emplace_back(split.userId, 0.0);
            }
            byMember[*it].second += split.shareAmount * factorOf(*expense);
        }
        // Totals are gathered by user id and named only here, so two members with the same name
        // keep separate rows.
        for (auto& [key, total] : byMember) key = memberName(key);

        const auto moneyOf = [this](double amount) { return money(amount); };
        GroupPdfDocument::Table categories{{3, 2}, {QStringLiteral("Category"), QStringLiteral("Total")}};
        categories.rows = totalsRows(std::move(byCategory), moneyOf);
        GroupPdfDocument::Table members{{3, 2}, {QStringLiteral("Member"), QStringLiteral("Total")}};
        members.rows = totalsRows(std::move(byMember), moneyOf);
        doc.tablesSideBySide(QStringLiteral("By Category"), categories,
                             QStringLiteral("By Member (allocated)"), members);
    }

    void financialSummary(GroupPdfDocument& doc) const {
        doc.sectionTitle(QStringLiteral("Financial Summary"));
        std::vector<Balance> ordered = balances_;
        const QString me = in_.currentUserId;
        // The signed-in user's row comes first whatever its amount, so -5 goes above another
        // member's +30; the rest run from most owed to most owing. With no signed-in user only the
        // amounts count.
        std::stable_sort(ordered.begin(), ordered.end(), [&me](const Balance& a, const Balance& b) {
            const bool aMine = !me.isEmpty() && a.userId == me;
            const bool bMine = !me.isEmpty() && b.userId == me;
            if (aMine != bMine) return aMine;
            return a.amount > b.amount;
        });
        GroupPdfDocument::Table table{{2.5, 2, 2, 2},
                                      {QStringLiteral("Member"), QStringLiteral("Balance"),
                                       QStringLiteral("Is Owed"), QStringLiteral("Owes")}};
        for (const Balance& balance : ordered) {
            // Sign, wording and colour are all chosen from this one value, so the cells of a row
            // agree with each other.
            const double b = Money::shown(balance.amount);
            const bool mine = !me.isEmpty() && balance.userId == me;
            const Face face = mine ? Face::bold : Face::regular;
            // The sign is put in front of the formatted text, so money() gets a positive number.
            // For -12.5 the balance is "-" plus the text for 12.5, "Is Owed" shows "-" and "Owes"
            // shows 12.5. Zero reads "Settled", in green.
            const QString balanceText = b == 0.0 ? QStringLiteral("Settled")
                                        : b > 0  ? QStringLiteral("+") + money(b)
                                                 : QStringLiteral("-") + money(-b);
            table.rows.push_back({
                Cell{personalName(balance.userId), face},
                Cell{balanceText, face,
                     b >= 0 ? GroupPdfDocument::Palette::green : GroupPdfDocument::Palette::red},
                Cell{b > 0 ? money(b) : QStringLiteral("-"), face},
                Cell{b < 0 ? money(-b) : QStringLiteral("-"), face},
            });
        }
        doc.table(table);
    }

    // The order of the checks matters: the payer's own share is labelled before any payment is
    // looked up, and a negligible share before it is used as a divisor.
    Cell shareStatus(const Expense& expense, const ExpenseSplit& split) const {
        if (split.userId == expense.paidBy)
            return {QStringLiteral("PAYER"), Face::bold, GroupPdfDocument::Palette::blue};
        const double owed = split.shareAmount * factorOf(expense);
        if (owed < Money::kZero) return {QStringLiteral("N/A"), Face::bold, GroupPdfDocument::Palette::grey};
        // The key must be built exactly as in prepare(): debtor, separator, payer. A pair without
        // payments gives an empty list and so ends as "UNPAID".
        const std::vector<const Payment*> relevant =
            paymentsByPair_.value(split.userId + QChar(0x1F) + expense.paidBy);
        // Kept apart from the sum because the presence of an allocation decides between "UNPAID"
        // and the other labels.
        bool allocated = false;
        double paid = 0;
        for (const Payment* payment : relevant) {
            auto it = payment->allocations.constFind(expense.id);
            // A payment between the same two people that names other expenses, or none, does not
            // count towards this one.
            if (it == payment->allocations.constEnd()) continue;
            allocated = true;
            paid += *it;
        }
        if (!allocated) return {QStringLiteral("UNPAID"), Face::bold, GroupPdfDocument::Palette::red};
        const double fraction = std::clamp(paid / owed, 0.0, 1.0);
        // The small tolerance absorbs rounding: 33.33 paid on a share of 33.34 is 0.9997 and
        // counts as "PAID", while 30 is about 0.90 and gives "PART PAID". Overpayment is clamped
        // to 1.
        if (fraction >= 0.999) return {QStringLiteral("PAID"), Face::bold, GroupPdfDocument::Palette::green};
        return {QStringLiteral("PART PAID"), Face::bold, GroupPdfDocument::Palette::orange};
    }

    void expenseBlocks(GroupPdfDocument& doc) const {
        doc.sectionTitle(QStringLiteral("Expenses (%1)").arg(expenses_.size()));
        if (expenses_.empty()) {
            doc.note(QStringLiteral("No expenses recorded."));
            return;
        }
        for (size_t i = 0; i < expenses_.size(); ++i) {
            const Expense& expense = *expenses_[i];
            const double factor = factorOf(expense);
            GroupPdfDocument::FramedBlock block;
            block.title = expense.title;
            block.subtitle = CategoryService::displayName(expense.category) + kSeparator +
                             QStringLiteral("Paid by ") + memberName(expense.paidBy) + kSeparator +
                             GroupPdfService::dateText(expense.expenseDate);
            block.amount = money(expense.totalAmount * factor);
            // The original amount appears only for an expense in another currency. With EUR
            // displayed, 50 USD at a factor of 0.9 shows 45 as the main amount and the unconverted
            // 50 with its code below.
            if (expense.currencyCode != in_.displayCurrency)
                block.secondaryAmount =
                    expense.currencyCode + QLatin1Char(' ') + Money::number(expense.totalAmount);
            if (expense.notes && !expense.notes->isEmpty()) block.notes = *expense.notes;
            auto splits = splitsByExpense_.constFind(expense.id);
            // The end check comes first because the end iterator must not be dereferenced. In this
            // case the block's table stays unset, which makes framedBlock() show the note instead.
            if (splits == splitsByExpense_.constEnd() || splits->empty()) {
                block.emptyNote = QStringLiteral("No split data.");
            } else {
                GroupPdfDocument::Table table{
                    {3, 2, 2},
                    {QStringLiteral("Member"), QStringLiteral("Share"), QStringLiteral("Status")},
                    GroupPdfDocument::Palette::splitHeaderBackground};
                for (const ExpenseSplit* split : *splits) {
                    const bool payer = split->userId == expense.paidBy;
                    table.rows.push_back({
                        Cell{personalName(split->userId) + (payer ? QStringLiteral(" (payer)") : QString()),
                             payer ? Face::bold : Face::regular},
                        Cell{money(split->shareAmount * factor)},
                        shareStatus(expense, *split),
                    });
                }
                block.table = std::move(table);
            }
            // The gap goes between blocks only, so none follows the section title.
            if (i > 0) doc.space(6);
            doc.framedBlock(block);
        }
    }

    void paymentTable(GroupPdfDocument& doc) const {
        doc.sectionTitle(QStringLiteral("Payments (%1)").arg(payments_.size()));
        if (payments_.empty()) {
            doc.note(QStringLiteral("No payments recorded."));
            return;
        }
        GroupPdfDocument::Table table{{1.8, 2.5, 1.8, 4},
                                      {QStringLiteral("Date"), QStringLiteral("From ->To"),
                                       QStringLiteral("Amount"), QStringLiteral("Settled Expenses")}};
        for (const Payment* payment : payments_) {
            QStringList titles;
            for (auto it = payment->allocations.constBegin(); it != payment->allocations.constEnd(); ++it) {
                // Allocations to expenses that are not in the input have no title to show and are
                // skipped. The cell reads "(unallocated)" when no title is left.
                if (const Expense* expense = expenseById_.value(it.key())) titles << expense->title;
            }
            const Cell settled = titles.isEmpty() ? Cell{QStringLiteral("(unallocated)"), Face::italic,
                                                         GroupPdfDocument::Palette::grey}
                                                  : Cell{titles.join(QStringLiteral(", "))};
            table.rows.push_back({
                Cell{GroupPdfService::shortDateText(payment->date)},
                Cell{memberName(payment->fromUserId) + QStringLiteral(" ->") + memberName(payment->toUserId)},
                Cell{money(payment->amount)},
                settled,
            });
        }
        doc.table(table);
    }

    void auditLog(GroupPdfDocument& doc) const {
        doc.sectionTitle(QStringLiteral("Audit Log (%1)").arg(activities_.size()));
        if (activities_.empty()) {
            doc.note(QStringLiteral("No activity recorded."));
            return;
        }
        // The group page reads only its most recent activities; the report says so rather than pass them off
        // as the whole history.
        if (activities_.size() >= static_cast<size_t>(ActivityRepository::kRecentLimit))
            doc.note(
                QStringLiteral("Showing the last %1 activities only.").arg(ActivityRepository::kRecentLimit));
        // The widths are proportions: they add up to 10, so across the 539.28-point content width
        // the columns take about 108, 135 and 297 points.
        GroupPdfDocument::Table table{
            {2, 2.5, 5.5}, {QStringLiteral("Date"), QStringLiteral("Member"), QStringLiteral("Action")}};
        for (const GroupActivity* activity : activities_) {
            table.rows.push_back({
                Cell{GroupPdfService::shortDateText(activity->timestamp)},
                Cell{memberName(activity->actorId)},
                Cell{actionLabel(activity->type) + QStringLiteral(": ") +
                     Money::isolateAmounts(activity->description)},
            });
        }
        doc.table(table);
    }

    // The pointers in the lists and hashes below lead into this object's data and own nothing.
    const GroupPdfInput& in_;
    QDateTime today_;
    std::vector<const Expense*> expenses_;
    std::vector<const Payment*> payments_;
    std::vector<const GroupActivity*> activities_;
    QHash<QString, const Expense*> expenseById_;
    QHash<QString, std::vector<const ExpenseSplit*>> splitsByExpense_;
    // Keyed by debtor id, the control character 0x1F and payer id. The separator keeps pairs apart
    // that would otherwise join to the same string, such as "ab" with "c" and "a" with "bc".
    QHash<QString, std::vector<const Payment*>> paymentsByPair_;
    std::vector<Balance> balances_;
    CurrencyConversion conversion_;
};

}  // namespace

// The clock must not be null, as generate() uses it without checking.
GroupPdfService::GroupPdfService(std::shared_ptr<Clock> clock) : clock_(std::move(clock)) {}

// Reads the time once and keeps nothing between calls. The std::runtime_error that
// GroupPdfDocument throws when its fonts cannot be loaded passes through to the caller.
QByteArray GroupPdfService::generate(const GroupPdfInput& input) const {
    return GroupReport(input, clock_->nowDateTime()).render();
}

// "Trip 1/2" becomes "Trip_1_2_report.pdf". An empty group name gives "_report.pdf".
QString GroupPdfService::fileNameFor(const QString& groupName) {
    QString name = groupName;
    name.replace(QLatin1Char(' '), QLatin1Char('_'));
    // A group name must not lead the suggested file into another folder.
    for (QChar& c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
            c = QLatin1Char('_');
    }
    return name + QStringLiteral("_report.pdf");
}

QString GroupPdfService::moneyText(const QString& symbol, double amount) {
    return Money::text(symbol, amount);
}

// Converts to local time before taking the date, so 23:30 UTC on 4 May prints as 5 May on a
// computer two hours ahead of UTC.
QString GroupPdfService::dateText(const QDateTime& dateTime) {
    return reportLocale().toString(dateTime.toLocalTime().date(), QStringLiteral("d MMM yyyy"));
}

// Same local-time rule with a two-digit year, for the narrow date columns of the payment and audit
// tables.
QString GroupPdfService::shortDateText(const QDateTime& dateTime) {
    return reportLocale().toString(dateTime.toLocalTime().date(), QStringLiteral("d MMM yy"));
}

}  // namespace quorvel

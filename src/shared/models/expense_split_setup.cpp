/*
 * Reads and writes the optional fields that record how an expense was split. A known mode is the
 * gate: without one nothing else is read, and with one, unusable numbers are dropped singly while
 * the rest are kept. Writing adds to a map the caller has already begun and leaves out empty
 * parts, which read back as empty.
 */
#include "shared/models/expense_split_setup.h"

#include <cmath>

namespace quorvel {

namespace {

const QString kSplitMode = QStringLiteral("splitMode");
const QString kParticipants = QStringLiteral("splitParticipants");
const QString kAmounts = QStringLiteral("splitAmounts");
const QString kPercentages = QStringLiteral("splitPercentages");
const QString kMemberRates = QStringLiteral("splitMemberRates");
const QString kRoundingUserId = QStringLiteral("roundingUserId");

// The finite numbers of a stored map; anything else is left out.
QHash<QString, double> numbers(const Value& value) {
    QHash<QString, double> result;
    for (const auto& [key, number] : value.toMap()) {
        // A stored double can be NaN or infinite, hence the second test: {a: 10, b: NaN, c: "5"}
        // gives {a: 10}.
        if (number.isNumber() && std::isfinite(number.toDouble())) result.insert(key, number.toDouble());
    }
    return result;
}

ValueMap numberMap(const QStringList& order, const QHash<QString, double>& numbers) {
    ValueMap map;
    // Participants first, in their order, so that the stored map reads like the form.
    for (const QString& id : order) {
        // A participant without a number gets no entry, so absence stays distinct from a typed 0.
        if (numbers.contains(id)) map.insert(id, numbers.value(id));
    }
    // Numbers of ids outside the participants are kept too, after the others and in the hash's own
    // order: [b, a] with {a: 1, b: 2, c: 3} inserts b, a, c.
    for (auto it = numbers.cbegin(); it != numbers.cend(); ++it) {
        if (!map.contains(it.key())) map.insert(it.key(), it.value());
    }
    return map;
}

}  // namespace

std::optional<ExpenseSplitSetup> ExpenseSplitSetup::fromExpenseData(const ValueMap& data) {
    const std::optional<SplitMode> mode = splitModeFromName(data.value(kSplitMode).toString());
    if (!mode) return std::nullopt;
    ExpenseSplitSetup setup;
    setup.mode = *mode;
    setup.participants = data.value(kParticipants).toStringList();
    // The first occurrence keeps its place: [a, b, a] becomes [a, b].
    setup.participants.removeDuplicates();
    setup.amounts = numbers(data.value(kAmounts));
    setup.percentages = numbers(data.value(kPercentages));
    // Kept in stored form without looking into the entries, so writeTo puts back what was read.
    setup.memberRates = data.value(kMemberRates).toMap();
    if (const Value& member = data.value(kRoundingUserId); member.isString() && !member.toString().isEmpty())
        setup.roundingUserId = member.toString();
    return setup;
}

const QStringList& ExpenseSplitSetup::storedKeys() {
    static const QStringList keys{kSplitMode,   kParticipants, kAmounts,
                                  kPercentages, kMemberRates,  kRoundingUserId};
    return keys;
}

void ExpenseSplitSetup::writeTo(ValueMap& expenseData) const {
    // Mode and participants are written even when the list is empty, as the mode is what makes the
    // setup readable again.
    expenseData.insert(kSplitMode, splitModeName(mode));
    expenseData.insert(kParticipants, participants);
    if (!amounts.isEmpty()) expenseData.insert(kAmounts, numberMap(participants, amounts));
    if (!percentages.isEmpty()) expenseData.insert(kPercentages, numberMap(participants, percentages));
    if (!memberRates.empty()) expenseData.insert(kMemberRates, memberRates);
    if (roundingUserId) expenseData.insert(kRoundingUserId, *roundingUserId);
}

}  // namespace quorvel

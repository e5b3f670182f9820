/*
 * Words a refused batch from two halves that describe joins: subjectOf names what was changed and
 * reasonOf says why it was undone. Each write is classified by the shape of its document path and
 * the fields it carries, and the batch takes the best-ranked class among its writes. Nothing is
 * stored between calls; whatever the writes themselves do not tell comes from the rejection or
 * from the optional lookup.
 */
#include "shared/store/remote/rejection_text.h"

#include <QStringList>

#include <algorithm>
#include <array>

namespace quorvel {

namespace {

// What a write is about, best first: the sentence names the most telling thing the batch changed (an expense
// is written together with its splits and an activity entry, and the expense is what the user did).
enum class Subject {
    // subjectOf compares these by position with <, so a new subject has to be inserted at the rank
    // it should have, and none has to stay last so that every other one beats it.
    titledExpense,
    expense,
    payment,
    namedGroup,
    members,
    group,
    profile,
    notification,
    activity,
    none
};

const QString kOpenQuote = QStringLiteral("\u201C");
const QString kCloseQuote = QStringLiteral("\u201D");

QString quoted(const QString& text) { return kOpenQuote + text + kCloseQuote; }

// A field the write sets to a non-empty text, whether as a whole document or by its dotted path.
QString textField(const WriteOperation& write, const QString& field) {
    if (write.kind == WriteOperation::Kind::Delete) return {};
    const Value& value = write.data.value(field);
    // Text made only of blanks comes back empty, so callers treat it like a field that is not
    // written.
    return value.isString() ? value.toString().trimmed() : QString();
}

// Keys may be dotted paths, so only the part before the first dot is compared: "members.u1" counts
// as "members".
bool touchesMembers(const WriteOperation& write) {
    static const std::array<QString, 5> memberFields{
        QStringLiteral("members"), QStringLiteral("admins"), QStringLiteral("archivedMembers"),
        QStringLiteral("memberRates"), QStringLiteral("splitExcludedMembers")};
    for (const QString& key : write.data.keys()) {
        const QString top = key.section(QLatin1Char('.'), 0, 0);
        if (std::find(memberFields.begin(), memberFields.end(), top) != memberFields.end()) return true;
    }
    return false;
}

// What one write tells about its batch. The subject decides which of the two strings is filled,
// and a default one ranks below every recognised write.
struct Classified {
    Subject subject = Subject::none;
    QString name;         // the expense's title or the group's name, when the write carries it
    QString expensePath;  // for an expense without its title: the expense's document
};

// Goes by depth: "groups/g1" is the group itself, "groups/g1/expenses/e1" an expense and
// "groups/g1/expenses/e1/splits/s1" something below one. A path that starts with neither groups
// nor users, or has fewer than two parts, gives none.
Classified classify(const WriteOperation& write) {
    const QStringList parts = write.documentPath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.size() >= 2 && parts[0] == QStringLiteral("groups")) {
        if (parts.size() == 2) {
            const QString name = textField(write, QStringLiteral("name"));
            if (!name.isEmpty()) return {Subject::namedGroup, name, {}};
            return {touchesMembers(write) ? Subject::members : Subject::group, {}, {}};
        }
        const QString& collection = parts[2];
        if (collection == QStringLiteral("expenses")) {
            if (parts.size() == 4) {
                const QString title = textField(write, QStringLiteral("title"));
                if (!title.isEmpty()) return {Subject::titledExpense, title, {}};
            }
            // A write below an expense is traced back to it: "groups/g1/expenses/e1/splits/s1"
            // yields "groups/g1/expenses/e1", where subjectOf can look up the title.
            return {
                Subject::expense, {}, parts.size() >= 4 ? parts.mid(0, 4).join(QLatin1Char('/')) : QString()};
        }
        if (collection == QStringLiteral("payments")) return {Subject::payment, {}, {}};
        if (collection == QStringLiteral("activity")) return {Subject::activity, {}, {}};
        return {Subject::group, {}, {}};
    }
    if (parts.size() >= 2 && parts[0] == QStringLiteral("users")) {
        if (parts.size() == 2) {
            // A guest is created in the same batch that adds him to a group.
            const Value& pending = write.data.value(QStringLiteral("isPending"));
            if (pending.isBool() && pending.toBool()) return {Subject::members, {}, {}};
            return {Subject::profile, {}, {}};
        }
        if (parts[2] == QStringLiteral("notifications")) return {Subject::notification, {}, {}};
        return {Subject::profile, {}, {}};
    }
    return {};
}

bool isInGroup(const std::vector<WriteOperation>& writes) {
    return std::any_of(writes.begin(), writes.end(), [](const WriteOperation& write) {
        return write.documentPath.startsWith(QStringLiteral("groups/"));
    });
}

// "Not allowed" becomes "Not allowed." while "Try again!" stays as it is. Empty text returns early
// because back() needs at least one character.
QString withFullStop(QString text) {
    text = text.trimmed();
    if (text.isEmpty()) return text;
    const QChar last = text.back();
    if (last != QLatin1Char('.') && last != QLatin1Char('!') && last != QLatin1Char('?'))
        text += QLatin1Char('.');
    return text;
}

}  // namespace

QString RejectionText::subjectOf(const std::vector<WriteOperation>& writes, const DocumentLookup& lookup) {
    Classified best;
    for (const WriteOperation& write : writes) {
        Classified current = classify(write);
        // The comparison is strict, so of two equally ranked writes the first in the batch gives
        // the name. An activity entry followed by an expense titled "Dinner" ends as the titled
        // expense.
        if (current.subject < best.subject) best = std::move(current);
    }
    // Reached only when no write in the batch carried a title. Without a lookup, a document or a
    // usable title, the switch below falls back to "an expense".
    if (best.subject == Subject::expense && lookup && !best.expensePath.isEmpty()) {
        const std::optional<ValueMap> expense = lookup(best.expensePath);
        const Value title = expense ? expense->value(QStringLiteral("title")) : Value();
        if (title.isString() && !title.toString().trimmed().isEmpty())
            return quoted(title.toString().trimmed());
    }
    switch (best.subject) {
        case Subject::titledExpense:
        case Subject::namedGroup:
            return quoted(best.name);
        case Subject::expense:
            return QStringLiteral("an expense");
        case Subject::payment:
            return QStringLiteral("a payment");
        case Subject::members:
            return QStringLiteral("the group's members");
        case Subject::group:
            return QStringLiteral("a group");
        case Subject::profile:
            return QStringLiteral("your profile");
        case Subject::notification:
            return QStringLiteral("a notification");
        case Subject::activity:
            return QStringLiteral("the group's activity");
        case Subject::none:
            break;
    }
    return {};
}

QString RejectionText::reasonOf(const RemoteDocumentStore::Rejection& rejection) {
    const QString& code = rejection.code;
    if (code == QStringLiteral("failed-precondition")) return QStringLiteral("someone changed it first.");
    if (code == QStringLiteral("not-found")) return QStringLiteral("it no longer exists.");
    // A denial counts as lost membership only when a write lies under groups/; any other denial
    // goes on to the server's own words.
    if (code == QStringLiteral("permission-denied") && isInGroup(rejection.writes)) {
        return QStringLiteral("you are no longer a member of this group.");
    }
    // The message comes first, then the code, then a bare sentence: an empty message with code
    // "aborted" gives "the server refused it: aborted."
    const QString why = rejection.message.trimmed().isEmpty() ? code : rejection.message;
    if (why.trimmed().isEmpty()) return QStringLiteral("the server refused it.");
    return QStringLiteral("the server refused it: ") + withFullStop(why);
}

QString RejectionText::describe(const RemoteDocumentStore::Rejection& rejection) {
    // This fallback passes no lookup, so an expense whose title the batch does not write is called
    // "an expense" here.
    const QString subject = rejection.subject.isEmpty() ? subjectOf(rejection.writes) : rejection.subject;
    const QString change =
        subject.isEmpty() ? QStringLiteral("Your change") : QStringLiteral("Your change to ") + subject;
    return change + QStringLiteral(" was undone: ") + reasonOf(rejection);
}

}  // namespace quorvel

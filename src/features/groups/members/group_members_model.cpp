/*
 * Turns a GroupMembersData into the flat run of rows that the view paints: active members, people
 * from other groups, then archived members. New data or a new search text rebuilds every row
 * inside a model reset, while revealing a balance replaces just the rows of that member. The
 * distinct names are worked out at the start of a rebuild because the row builders look them up.
 * Listeners hear of new counts after the reset has ended, when rows and counts agree.
 */
#include "features/groups/members/group_members_model.h"

#include "shared/models/currency.h"
#include "shared/models/money.h"

#include <QLocale>

namespace quorvel {

namespace {

// The locale is fixed, so the month does not follow the system language: 5 March reads "Invited 5
// Mar".
QString invitedText(const QDateTime& at) {
    return QStringLiteral("Invited ") +
           QLocale(QLocale::English, QLocale::UnitedStates).toString(at.date(), QStringLiteral("d MMM"));
}

}  // namespace

GroupMembersModel::GroupMembersModel(QObject* parent) : QAbstractListModel(parent) {}

void GroupMembersModel::setMembers(GroupMembersData data) {
    data_ = std::move(data);
    rebuild();
}

void GroupMembersModel::setQuery(const QString& query) {
    // A model reset makes a view drop its current row, so an unchanged text must not cause one.
    if (query == query_) return;
    query_ = query;
    rebuild();
}

void GroupMembersModel::toggleReveal(const QString& userId) {
    // remove() returns false when the id was not in the set, so this one line flips the state
    // either way.
    if (!revealed_.remove(userId)) revealed_.insert(userId);
    for (int i = 0; i < static_cast<int>(rows_.size()); ++i) {
        if (rows_[static_cast<std::size_t>(i)].userId == userId &&
            rows_[static_cast<std::size_t>(i)].kind == GroupMembersRow::Kind::member) {
            const User* user = data_.user(userId);
            if (!user) continue;
            // The row is replaced in place and announced with dataChanged, which leaves the view's
            // current row and scroll position alone. The loop runs on after a hit because an id
            // that is both active and archived has two rows.
            rows_[static_cast<std::size_t>(i)] =
                memberRow(*user, rows_[static_cast<std::size_t>(i)].archived);
            emit dataChanged(index(i), index(i));
        }
    }
}

// Gives the first match from the top, so a member with both an active and an archived row is found
// at the active one.
int GroupMembersModel::rowOf(const QString& userId, GroupMembersRow::Kind kind) const {
    for (int i = 0; i < static_cast<int>(rows_.size()); ++i) {
        if (rows_[static_cast<std::size_t>(i)].kind == kind &&
            rows_[static_cast<std::size_t>(i)].userId == userId)
            return i;
    }
    return -1;
}

void GroupMembersModel::rebuild() {
    beginResetModel();
    // Everyone the list can show, so that namesakes read apart whichever part they are listed in.
    std::vector<User> listed;
    for (const QString& id : data_.activeIds + data_.archivedIds)
        if (const User* user = data_.user(id)) listed.push_back(*user);
    listed.insert(listed.end(), data_.otherGroupUsers.begin(), data_.otherGroupUsers.end());
    // Built from everyone before the search is applied, so a person's label does not change while
    // the user types.
    names_ = User::distinctNames(listed);
    rows_.clear();
    activeShown_ = 0;
    archivedShown_ = 0;

    for (const QString& id : data_.activeIds) {
        const User* user = data_.user(id);
        if (!user || !matchesMemberSearch(*user, query_)) continue;
        rows_.push_back(memberRow(*user, false));
        ++activeShown_;
    }
    // Counts what is left after the search, so a text that matches no active member brings up this
    // note as well.
    if (activeShown_ == 0) {
        GroupMembersRow note;
        note.kind = GroupMembersRow::Kind::note;
        note.text = QStringLiteral("No active members.");
        rows_.push_back(note);
    }

    // The heading depends on the unfiltered list and stays even when the search matches nobody
    // under it. The archived heading below appears for matches alone.
    if (!data_.otherGroupUsers.empty()) {
        GroupMembersRow heading;
        heading.kind = GroupMembersRow::Kind::heading;
        heading.divider = true;
        heading.text = QStringLiteral("People from your other groups");
        rows_.push_back(heading);
        for (const User& user : data_.otherGroupUsers) {
            if (matchesMemberSearch(user, query_)) rows_.push_back(otherUserRow(user));
        }
    }

    // Collected apart because the heading stands above these rows and needs their number first:
    // two matches out of five archived members read "Archived members (2)".
    std::vector<GroupMembersRow> archived;
    for (const QString& id : data_.archivedIds) {
        const User* user = data_.user(id);
        if (user && matchesMemberSearch(*user, query_)) archived.push_back(memberRow(*user, true));
    }
    archivedShown_ = static_cast<int>(archived.size());
    if (!archived.empty()) {
        GroupMembersRow heading;
        heading.kind = GroupMembersRow::Kind::heading;
        heading.divider = true;
        heading.text = QStringLiteral("Archived members (%1)").arg(archivedShown_);
        rows_.push_back(heading);
        for (GroupMembersRow& row : archived) rows_.push_back(std::move(row));
    }
    endResetModel();
    emit countsChanged();
}

GroupMembersRow GroupMembersModel::memberRow(const User& user, bool archived) const {
    GroupMembersRow row;
    row.kind = GroupMembersRow::Kind::member;
    row.userId = user.id;
    row.archived = archived;
    row.text = names_.value(user.id, memberLabel(user));
    row.photoUrl = user.photoUrl;
    if (user.displayName) row.subtitle = user.email;

    using Tone = GroupMembersRow::BadgeTone;
    if (data_.admins.contains(user.id)) row.badges.push_back({QStringLiteral("Admin"), Tone::admin});
    if (data_.splitExcluded.contains(user.id))
        row.badges.push_back({QStringLiteral("Split excl."), Tone::excluded});
    if (auto rate = data_.memberRates.constFind(user.id); rate != data_.memberRates.constEnd())
        row.badges.push_back({rate->badge(), Tone::rate});
    if (user.isPending) {
        row.badges.push_back({QStringLiteral("Guest"), Tone::guest});
        if (user.inviteSentAt) row.badges.push_back({invitedText(*user.inviteSentAt), Tone::invited});
    }

    const std::optional<double> balance = data_.balance(user.id);
    const bool tap = data_.tapToReveal();
    const bool revealed = revealed_.contains(user.id);
    // In tap-to-reveal mode a hidden balance is left out of the row altogether, so neither the
    // painting nor the accessible text can give it away. Without that mode the text is set and eye
    // stays none. A member with no known balance gets no text, revealed or not.
    if (balance && (!tap || revealed)) {
        row.balanceText =
            memberBalanceText(*balance, currencyFromCodeOrDefault(data_.defaultCurrency).symbol);
        // Coloured as it reads: a debt that rounds to no cent shows "+£0.00", so it is not red.
        row.balanceTone = Money::cents(*balance) >= 0 ? GroupMembersRow::BalanceTone::positive
                                                      : GroupMembersRow::BalanceTone::negative;
    }
    if (tap) row.eye = revealed ? GroupMembersRow::Eye::revealed : GroupMembersRow::Eye::hidden;
    return row;
}

GroupMembersRow GroupMembersModel::otherUserRow(const User& user) const {
    GroupMembersRow row;
    row.kind = GroupMembersRow::Kind::otherUser;
    row.userId = user.id;
    row.text = names_.value(user.id, memberLabel(user));
    row.photoUrl = user.photoUrl;
    if (user.displayName) row.subtitle = user.email;
    using Tone = GroupMembersRow::BadgeTone;
    if (user.isPending) row.badges.push_back({QStringLiteral("Guest"), Tone::guest});
    // Here the invitation badge does not depend on the person still being pending, whereas
    // memberRow shows it for guests alone.
    if (user.inviteSentAt) row.badges.push_back({invitedText(*user.inviteSentAt), Tone::invited});
    return row;
}

int GroupMembersModel::rowCount(const QModelIndex& parent) const {
    // A flat list: Qt asks for the children of a row as well, and a row has none.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant GroupMembersModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
    const GroupMembersRow& r = rows_[static_cast<std::size_t>(index.row())];
    if (role == Qt::DisplayRole) return r.text;
    // Reads out what is painted, in one sentence: a member named Ann with an admin badge and no
    // subtitle gives "Ann, Admin, +£5.00". A balance still hidden has empty text and is skipped.
    if (role == Qt::AccessibleTextRole) {
        QStringList parts{r.text};
        for (const GroupMembersRow::Badge& badge : r.badges) parts << badge.text;
        if (!r.subtitle.isEmpty()) parts << r.subtitle;
        if (!r.balanceText.isEmpty()) parts << r.balanceText;
        return parts.join(QStringLiteral(", "));
    }
    if (role == Qt::UserRole) return r.userId;
    return {};
}

Qt::ItemFlags GroupMembersModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    const GroupMembersRow& r = rows_[static_cast<std::size_t>(index.row())];
    // Only rows that stand for a person can be selected; headings and notes cannot.
    if (r.kind == GroupMembersRow::Kind::member || r.kind == GroupMembersRow::Kind::otherUser)
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    return Qt::ItemIsEnabled;
}

}  // namespace quorvel

#pragma once

#include "features/groups/members/group_members_data.h"

#include <QAbstractListModel>
#include <QHash>
#include <QSet>

#include <optional>
#include <vector>

namespace quorvel {

// One line of the members list.
struct GroupMembersRow {
    enum class Kind { member, otherUser, heading, note };
    enum class BadgeTone { admin, excluded, rate, guest, invited };
    enum class BalanceTone { none, positive, negative };
    enum class Eye { none, revealed, hidden };

    struct Badge {
        QString text;
        BadgeTone tone;
    };

    Kind kind = Kind::note;
    QString text;  // the label of a person, or the heading / note text
    QString userId;
    bool archived = false;
    bool divider = false;  // a heading drawn under a dividing line
    QString subtitle;      // the e-mail address, when the person has a display name
    std::optional<QString> photoUrl;
    std::vector<Badge> badges;
    QString balanceText;
    BalanceTone balanceTone = BalanceTone::none;
    Eye eye = Eye::none;
};

// The members list as shown: active members, people from the user's other groups and archived members, each
// filtered by the search, with the per-member badges and balances. The search and the revealed balances
// survive new data.
class GroupMembersModel : public QAbstractListModel {
    Q_OBJECT
  public:
    explicit GroupMembersModel(QObject* parent = nullptr);

    void setMembers(GroupMembersData data);
    void setQuery(const QString& query);
    // Tap-to-reveal: shows or hides one member's balance again.
    void toggleReveal(const QString& userId);
    bool isRevealed(const QString& userId) const { return revealed_.contains(userId); }

    const GroupMembersData& membersData() const { return data_; }
    const QString& query() const { return query_; }
    int activeShownCount() const { return activeShown_; }
    int archivedShownCount() const { return archivedShown_; }
    const GroupMembersRow& row(int index) const { return rows_[static_cast<std::size_t>(index)]; }
    // The row of a person in a section (member rows by archived state), or -1.
    int rowOf(const QString& userId, GroupMembersRow::Kind kind = GroupMembersRow::Kind::member) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

  signals:
    void countsChanged();

  private:
    void rebuild();
    GroupMembersRow memberRow(const User& user, bool archived) const;
    GroupMembersRow otherUserRow(const User& user) const;
    QHash<QString, QString> names_;  // by id, namesakes told apart

    GroupMembersData data_;
    QString query_;
    QSet<QString> revealed_;
    std::vector<GroupMembersRow> rows_;
    int activeShown_ = 0;
    int archivedShown_ = 0;
};

}  // namespace quorvel

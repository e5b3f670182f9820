#pragma once

#include <QString>
#include <QStringList>

#include <initializer_list>
#include <utility>
#include <vector>

namespace quorvel {

// An ordered map from user id to an amount (a share, a percentage, a typed amount). It keeps the order in
// which users were first inserted: that order is the order in which split records are written. Look-ups are
// linear, which suits the few members of a group.
class ShareMap {
  public:
    using Entry = std::pair<QString, double>;
    using const_iterator = std::vector<Entry>::const_iterator;

    ShareMap() = default;
    ShareMap(std::initializer_list<Entry> entries);

    bool contains(const QString& userId) const { return find(userId) != nullptr; }
    const double* find(const QString& userId) const;
    double* find(const QString& userId);
    // The amount of the user, or fallback when he has none.
    double value(const QString& userId, double fallback = 0.0) const;
    // Replaces the user's amount, or appends him at the end.
    void set(const QString& userId, double amount);
    // Adds to the user's amount, appending him at the end with the delta when he has none.
    void add(const QString& userId, double delta);

    bool empty() const { return entries_.empty(); }
    std::size_t size() const { return entries_.size(); }
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }
    const Entry& front() const { return entries_.front(); }
    QStringList userIds() const;
    // The amounts added in map order, starting from 0.0.
    double sum() const;

    // Same users in the same order with identical amounts.
    bool operator==(const ShareMap&) const = default;

  private:
    std::vector<Entry> entries_;
};

}  // namespace quorvel

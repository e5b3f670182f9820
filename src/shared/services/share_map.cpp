/*
 * Holds one amount per user id in a flat list that keeps the order of first insertion. set() and
 * add() both look the id up with find() and append only when it is absent, which keeps ids unique.
 * Lookups scan the list from the start.
 */
#include "shared/services/share_map.h"

namespace quorvel {

// Going through set() lets the last duplicate win: {a, 1}, {a, 2} becomes the single entry a = 2.
ShareMap::ShareMap(std::initializer_list<Entry> entries) {
    for (const Entry& entry : entries) set(entry.first, entry.second);
}

const double* ShareMap::find(const QString& userId) const {
    for (const Entry& entry : entries_) {
        if (entry.first == userId) return &entry.second;
    }
    return nullptr;
}

double* ShareMap::find(const QString& userId) {
    for (Entry& entry : entries_) {
        if (entry.first == userId) return &entry.second;
    }
    return nullptr;
}

double ShareMap::value(const QString& userId, double fallback) const {
    const double* amount = find(userId);
    return amount ? *amount : fallback;
}

void ShareMap::set(const QString& userId, double amount) {
    if (double* existing = find(userId)) {
        *existing = amount;
    } else {
        entries_.emplace_back(userId, amount);
    }
}

void ShareMap::add(const QString& userId, double delta) {
    if (double* existing = find(userId)) {
        *existing += delta;
    } else {
        // An absent user counts as 0: adding 5 and then -5 leaves an entry of 0, which userIds()
        // still lists.
        entries_.emplace_back(userId, delta);
    }
}

QStringList ShareMap::userIds() const {
    QStringList ids;
    ids.reserve(static_cast<qsizetype>(entries_.size()));
    for (const Entry& entry : entries_) ids.append(entry.first);
    return ids;
}

double ShareMap::sum() const {
    double total = 0.0;
    for (const Entry& entry : entries_) total += entry.second;
    return total;
}

}  // namespace quorvel

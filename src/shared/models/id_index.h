#pragma once

#include <QHash>
#include <QString>

#include <array>
#include <cstddef>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

namespace quorvel {

// Positions of ids in the order they were first met. Made for the per-record look-ups of a group's members
// (payers, split users): a group has a handful of them, and looking through a handful, with a check for the
// few shared copies that ids read from the store usually are, beats hashing the id of every record. Past a
// few dozen ids a hash takes over. Not thread-safe, even to read.
class IdIndex {
  public:
    // The id's position, and whether it was new (it then takes the next position).
    std::pair<std::size_t, bool> insert(const QString& id) {
        if (const std::optional<std::size_t> found = find(id)) return {*found, false};
        ids_.push_back(id);
        if (!hash_.isEmpty()) {
            hash_.insert(id, ids_.size() - 1);
        } else if (ids_.size() > kListed) {
            for (std::size_t i = 0; i < ids_.size(); ++i) hash_.insert(ids_[i], i);
        }
        return {ids_.size() - 1, true};
    }

    std::optional<std::size_t> find(const QString& id) const {
        if (!hash_.isEmpty()) {
            const auto found = hash_.constFind(id);
            return found == hash_.cend() ? std::nullopt : std::optional<std::size_t>(*found);
        }
        Alias& alias = aliases_[(reinterpret_cast<quintptr>(id.constData()) >> 4) % kAliases];
        if (!id.isEmpty() && alias.copy.constData() == id.constData() && alias.copy.size() == id.size()) {
            return alias.position;
        }
        for (std::size_t i = 0; i < ids_.size(); ++i) {
            if (sameText(ids_[i], id)) {
                // Held, so that its memory cannot come back as another id's while this index lives.
                alias = {id, i};
                return i;
            }
        }
        return std::nullopt;
    }

    std::size_t size() const { return ids_.size(); }
    const QString& id(std::size_t position) const { return ids_[position]; }

    // Equal texts, looked at cheaply first: the same copy, or lengths that differ.
    static bool sameText(const QString& a, const QString& b) {
        const qsizetype size = a.size();
        return size == b.size() && (a.constData() == b.constData() ||
                                    std::memcmp(a.constData(), b.constData(),
                                                static_cast<std::size_t>(size) * sizeof(QChar)) == 0);
    }

  private:
    static constexpr std::size_t kListed = 24;
    static constexpr std::size_t kAliases = 32;

    // A copy of a listed id met lately, found by where its text lies: each thread reading the store shares
    // one copy of an id of its own.
    struct Alias {
        QString copy;
        std::size_t position = 0;
    };

    std::vector<QString> ids_;
    mutable std::array<Alias, kAliases> aliases_;
    QHash<QString, std::size_t> hash_;  // every id, once there are more than kListed
};

}  // namespace quorvel

#pragma once

#include <QString>

#include <array>
#include <cstddef>
#include <optional>
#include <utility>

namespace quorvel {

// The stored names of an enumeration's values, in declaration order.
template <typename E, std::size_t N>
struct EnumNames {
    std::array<std::pair<E, const char*>, N> entries;

    QString name(E value) const {
        for (const auto& [candidate, text] : entries) {
            if (candidate == value) return QString::fromLatin1(text);
        }
        return QString::fromLatin1(entries.front().second);
    }
    // The value stored under name; none for an unknown name.
    std::optional<E> find(const QString& name) const {
        for (const auto& [candidate, text] : entries) {
            if (name == QLatin1String(text)) return candidate;
        }
        return std::nullopt;
    }
};

}  // namespace quorvel

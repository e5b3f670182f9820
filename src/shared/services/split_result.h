#pragma once

#include "shared/services/share_map.h"

#include <QString>

#include <optional>
#include <utility>

namespace quorvel {

// The outcome of splitting one expense: the shares when the split can be saved, otherwise the message to
// show and no shares.
class SplitResult {
  public:
    static SplitResult valid(ShareMap splits) { return SplitResult(std::move(splits), std::nullopt); }
    static SplitResult invalid(QString error) { return SplitResult({}, std::move(error)); }

    const ShareMap& splits() const { return splits_; }
    bool isValid() const { return !error_.has_value(); }
    const std::optional<QString>& error() const { return error_; }

    bool operator==(const SplitResult&) const = default;

  private:
    SplitResult(ShareMap splits, std::optional<QString> error)
        : splits_(std::move(splits)), error_(std::move(error)) {}

    ShareMap splits_;
    std::optional<QString> error_;
};

}  // namespace quorvel

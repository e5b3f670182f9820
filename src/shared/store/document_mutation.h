#pragma once

#include "shared/store/document_database.h"

#include <optional>

namespace quorvel {

// Turns one write of a batch into the document it leaves behind: replaces, merges or updates fields and
// resolves the special values (server timestamp, array union, array remove, delete field).
class DocumentMutation {
  public:
    // Throws StoreError("invalid-argument") for a write that may not be stored: a bad path, an empty or
    // malformed field name, a special value inside a list, or delete field in a plain set.
    static void validate(const WriteOperation& write);

    // The document after the write; std::nullopt when the write deletes it. `existing` is the document
    // before (nullopt when absent); an update of an absent document throws StoreError("not-found").
    static std::optional<ValueMap> apply(const WriteOperation& write, const std::optional<ValueMap>& existing,
                                         Timestamp commitTime);
};

}  // namespace quorvel

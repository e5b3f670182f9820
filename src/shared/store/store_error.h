#pragma once

#include "shared/platform/coded_error.h"

namespace quorvel {

// A failed store operation. The code is one the callers check: "invalid-argument", "not-found",
// "data-loss" (a stored row that cannot be decoded), "unavailable" (the file cannot be used), "internal".
class StoreError : public CodedError {
  public:
    using CodedError::CodedError;
};

}  // namespace quorvel

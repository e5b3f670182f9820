#pragma once

#include "shared/store/remote/remote_document_store.h"

#include <QString>

#include <functional>
#include <optional>

namespace quorvel {

// Puts a batch the server refused into one sentence for the message bar: what the user's change was about
// (an expense's title, a payment, a group's name or members, the profile) and why it was undone.
class RejectionText {
  public:
    // A document as the user sees it; nullopt when there is none.
    using DocumentLookup = std::function<std::optional<ValueMap>(const QString& path)>;

    // "Your change to “Dinner” was undone: someone changed it first." The rejection's own subject when it
    // has one, else what its writes name.
    static QString describe(const RemoteDocumentStore::Rejection& rejection);
    // What the batch changed, as the sentence names it: "“Dinner”", "a payment", "the group's members"…;
    // empty when nothing in it is recognised. An expense whose title the batch does not write is named by
    // its title in `lookup`, when given.
    static QString subjectOf(const std::vector<WriteOperation>& writes, const DocumentLookup& lookup = {});
    // Why it was undone, ending with a full stop.
    static QString reasonOf(const RemoteDocumentStore::Rejection& rejection);
};

}  // namespace quorvel

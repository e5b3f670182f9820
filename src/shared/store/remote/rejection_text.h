#pragma once

#include "shared/store/remote/remote_document_store.h"

#include <QString>

namespace quorvel {

// Puts a batch the server refused into one sentence for the message bar: what the user's change was about
// (an expense's title, a payment, a group's name or members, the profile) and why it was undone.
class RejectionText {
  public:
    // "Your change to “Dinner” was undone: someone changed it first."
    static QString describe(const RemoteDocumentStore::Rejection& rejection);
    // What the batch changed, as the sentence names it: "“Dinner”", "a payment", "the group's members"…;
    // empty when nothing in it is recognised.
    static QString subjectOf(const std::vector<WriteOperation>& writes);
    // Why it was undone, ending with a full stop.
    static QString reasonOf(const RemoteDocumentStore::Rejection& rejection);
};

}  // namespace quorvel

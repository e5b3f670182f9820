#pragma once

#include "shared/store/document_database.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <utility>
#include <vector>

namespace quorvel {

// A deleted group or expense takes everything below it with it, including what another member wrote there
// that the deleting member never saw: otherwise those documents outlive their group or expense on the
// server. The server expands a batch this way inside the transaction that applies it.
class CascadingDelete {
  public:
    // Lists the live documents below a document, given the bounds of its subtree.
    using LivePathsBelow = std::function<QStringList(const QString& from, const QString& to)>;

    // Whether deleting the document deletes its subtree too.
    static bool cascades(const QString& path);
    // The half-open range [path + "/", path + "0") holding every path below the document, in byte order.
    static std::pair<QString, QString> subtreeRange(const QString& path);
    // The batch with a delete added, just before the document's own, for every live document below a deleted
    // cascading document that the batch does not write itself.
    static std::vector<WriteOperation> expand(const std::vector<WriteOperation>& writes,
                                              const LivePathsBelow& livePathsBelow);
};

}  // namespace quorvel

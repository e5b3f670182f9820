/*
 * Widens a batch so that deleting a group or expense also deletes what lies below it. One pass
 * settles which cascading documents end up deleted; a second copies the writes in order, inserting
 * deletes for the paths the caller's lookup returns.
 */
#include "shared/store/cascading_delete.h"

#include <QSet>

namespace quorvel {

bool CascadingDelete::cascades(const QString& path) {
    const QStringList segments = path.split(QLatin1Char('/'));
    if (segments.isEmpty() || segments[0] != QLatin1String("groups")) return false;
    // groups/g and groups/g/expenses/e cascade; groups/g/members/m has four segments too but does
    // not.
    return segments.size() == 2 || (segments.size() == 4 && segments[2] == QLatin1String("expenses"));
}

std::pair<QString, QString> CascadingDelete::subtreeRange(const QString& path) {
    // '0' is the character right after '/', so the range holds exactly the paths starting with path + "/".
    return {path + QLatin1Char('/'), path + QLatin1Char('0')};
}

std::vector<WriteOperation> CascadingDelete::expand(const std::vector<WriteOperation>& writes,
                                                    const LivePathsBelow& livePathsBelow) {
    QSet<QString> written;
    for (const WriteOperation& write : writes) written.insert(write.documentPath);
    // Only a document the batch leaves deleted takes its subtree: the last write to it decides.
    QSet<QString> deleted;
    // Must run in batch order: a delete then a set of groups/g leaves it out, the reverse keeps it
    // in.
    for (const WriteOperation& write : writes) {
        if (!cascades(write.documentPath)) continue;
        if (write.kind == WriteOperation::Kind::Delete)
            deleted.insert(write.documentPath);
        else
            deleted.remove(write.documentPath);
    }
    if (deleted.isEmpty()) return writes;

    std::vector<WriteOperation> expanded;
    expanded.reserve(writes.size());
    QSet<QString> expandedAlready;
    for (const WriteOperation& write : writes) {
        if (write.kind == WriteOperation::Kind::Delete && deleted.contains(write.documentPath) &&
            !expandedAlready.contains(write.documentPath)) {
            expandedAlready.insert(write.documentPath);
            const auto [from, to] = subtreeRange(write.documentPath);
            for (const QString& below : livePathsBelow(from, to)) {
                // Added paths count as written too: if groups/g and groups/g/expenses/e are both
                // deleted, a document below the expense gets one added delete, from whichever
                // comes first.
                if (written.contains(below)) continue;
                written.insert(below);
                expanded.push_back(WriteOperation{WriteOperation::Kind::Delete, below, {}});
            }
        }
        expanded.push_back(write);
    }
    return expanded;
}

}  // namespace quorvel

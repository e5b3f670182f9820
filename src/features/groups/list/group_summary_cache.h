#pragma once

#include "features/groups/list/group_summary.h"
#include "features/groups/list/group_summary_loader.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <deque>
#include <optional>
#include <vector>

namespace quorvel {

// The group list's summaries: each group's summary is computed once and reused until dropped. Holds no
// threads: the owner starts the jobs it hands out (at most `maxRunning` at a time) and reports their results.
class GroupSummaryCache {
  public:
    enum class State { pending, finished };

    struct Entry {
        State state = State::pending;
        std::optional<GroupSummary> summary;  // finished without a summary: the user sees no expense
    };

    // A computation to run; its generation tells a result for a dropped entry from a current one.
    struct Job {
        GroupSummaryRequest request;
        quint64 generation = 0;
    };

    explicit GroupSummaryCache(int maxRunning);

    // The group's entry; a group without one gets a pending entry and joins the queue.
    Entry lookup(const GroupSummaryRequest& request);
    const Entry* find(const QString& groupId) const;
    // Removes the entry; a job still running for it is ignored when it reports.
    void drop(const QString& groupId);
    // Queued groups among these move to the front, in this order (the rows on screen go first).
    void prioritize(const QStringList& groupIds);
    // The queued jobs that may start now; they count as running until finish().
    std::vector<Job> takeStartable();
    // Records a job's result; false when the entry was dropped or replaced meanwhile.
    bool finish(const Job& job, std::optional<GroupSummary> summary);

    int runningCount() const { return running_; }
    int queuedCount() const { return static_cast<int>(queue_.size()); }

  private:
    struct Slot {
        Entry entry;
        quint64 generation = 0;
        GroupSummaryRequest request;
    };

    int maxRunning_;
    int running_ = 0;
    quint64 nextGeneration_ = 1;
    QHash<QString, Slot> slots_;
    std::deque<QString> queue_;
};

}  // namespace quorvel

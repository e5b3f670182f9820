/*
 * Keeps one slot per group and a queue of the groups whose computation has not been handed out
 * yet. lookup() fills both, takeStartable() turns queued ids into running jobs, and finish() frees
 * the place and stores the result. Nothing here locks, so calls must not overlap across threads.
 */
#include "features/groups/list/group_summary_cache.h"

#include <algorithm>

namespace quorvel {

GroupSummaryCache::GroupSummaryCache(int maxRunning) : maxRunning_(std::max(1, maxRunning)) {}

GroupSummaryCache::Entry GroupSummaryCache::lookup(const GroupSummaryRequest& request) {
    auto it = slots_.find(request.groupId);
    if (it == slots_.end()) {
        // The request is stored only here; a later one with another currency still gets the old
        // entry until drop() is called.
        it = slots_.insert(request.groupId, Slot{Entry{}, nextGeneration_++, request});
        queue_.push_back(request.groupId);
    }
    return it->entry;
}

const GroupSummaryCache::Entry* GroupSummaryCache::find(const QString& groupId) const {
    auto it = slots_.constFind(groupId);
    return it == slots_.cend() ? nullptr : &it->entry;
}

void GroupSummaryCache::drop(const QString& groupId) {
    slots_.remove(groupId);
    // A queued id must have a slot, because takeStartable() reads the request from it.
    std::erase(queue_, groupId);
}

void GroupSummaryCache::prioritize(const QStringList& groupIds) {
    // Walked backwards because each hit goes to the front: queue A B C with ids C, B becomes B A
    // C, then C B A.
    for (auto id = groupIds.crbegin(); id != groupIds.crend(); ++id) {
        auto queued = std::find(queue_.begin(), queue_.end(), *id);
        if (queued == queue_.end()) continue;
        queue_.erase(queued);
        queue_.push_front(*id);
    }
}

std::vector<GroupSummaryCache::Job> GroupSummaryCache::takeStartable() {
    std::vector<Job> jobs;
    while (running_ < maxRunning_ && !queue_.empty()) {
        const QString id = queue_.front();
        queue_.pop_front();
        const Slot& slot = slots_.value(id);
        jobs.push_back(Job{slot.request, slot.generation});
        ++running_;
    }
    return jobs;
}

bool GroupSummaryCache::finish(const Job& job, std::optional<GroupSummary> summary) {
    // The place is freed before the generation check, since a job whose entry was dropped occupied
    // one too.
    running_ = std::max(0, running_ - 1);
    auto it = slots_.find(job.request.groupId);
    if (it == slots_.end() || it->generation != job.generation) return false;
    it->entry.state = State::finished;
    it->entry.summary = std::move(summary);
    return true;
}

}  // namespace quorvel

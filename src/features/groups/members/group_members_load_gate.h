#pragma once

namespace quorvel {

// One load at a time: a change that arrives while a load runs is noted, and however many arrive, they cost
// one further load once the running one ends.
class GroupMembersLoadGate {
  public:
    // A change arrived. True when a load should start now.
    bool request() {
        if (running_) {
            wanted_ = true;
            return false;
        }
        running_ = true;
        wanted_ = false;
        return true;
    }

    // The running load ended. True when another one should start now (the gate stays running).
    bool finish() {
        running_ = false;
        if (!wanted_) return false;
        return request();
    }

    bool running() const { return running_; }

  private:
    bool running_ = false;
    bool wanted_ = false;
};

}  // namespace quorvel

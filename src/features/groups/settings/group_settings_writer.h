#pragma once

#include "features/groups/settings/group_form.h"
#include "shared/services/group_repository.h"

namespace quorvel {

// The stores of the create and edit dialogs' done actions. A create writes in its fixed order, each write
// waiting for the one before, and a failure stops the rest (writes already made stay); a save is one update.
// Blocking; run it off the UI thread.
class GroupSettingsWriter {
  public:
    explicit GroupSettingsWriter(GroupRepository repository) : repository_(std::move(repository)) {}

    // Creates the group, then stores the currency list when more than one is chosen, then the trip dates when
    // either is set. groupId: empty to create the group, and then set as soon as it exists; a group an
    // earlier, interrupted attempt already created gets the form's name, type, currencies and dates in one
    // update instead of a second group being made.
    void create(const GroupForm& form, QString& groupId);

    // Name and type, currencies, dates, fixed rates, categories, balance display, in one update.
    void save(const QString& groupId, const GroupForm& form, const QString& defaultCurrency);

    static std::optional<QDateTime> toStored(const std::optional<QDate>& date);
    static std::optional<QDate> fromStored(const std::optional<QDateTime>& stored);

  private:
    GroupRepository repository_;
};

}  // namespace quorvel

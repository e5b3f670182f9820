#include "features/groups/group_dialogs.h"

#include <QWidget>

namespace quorvel {

// The dialogs themselves are being built; until then every call reports no change.
GroupDialogs::GroupDialogs(QWidget* screen, AppServices services, GroupListCurrencyState* state)
    : QObject(screen), screen_(screen), services_(std::move(services)), state_(state) {}

void GroupDialogs::createGroup(Done done) {
    if (done) done(false);
}

void GroupDialogs::editGroup(const QString&, const ValueMap&, Done done) {
    if (done) done(false);
}

void GroupDialogs::archiveGroup(const QString&, const QString&, Done done) {
    if (done) done(false);
}

void GroupDialogs::deleteGroup(const QString&, const QString&, Done done) {
    if (done) done(false);
}

}  // namespace quorvel

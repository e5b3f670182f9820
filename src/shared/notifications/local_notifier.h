#pragma once

#include <QString>

namespace quorvel {

// Shows notifications on the desktop, outside the program's window.
class LocalNotifier {
  public:
    virtual ~LocalNotifier() = default;

    // Gets ready to show notifications; false when the desktop has nowhere to show them, in which case every
    // notification is skipped.
    virtual bool initialize() = 0;
    // Shows a notification; one shown earlier under the same id is replaced. Never blocks and never throws;
    // a notification the desktop cannot show is dropped.
    virtual void show(int id, const QString& title, const QString& body) = 0;
};

}  // namespace quorvel

#pragma once

// For tests of local dates: the local zone is London's, with its daylight-saving changes, and dates print
// readably in failure messages.
#include <QByteArray>
#include <QDateTime>

#include <ctime>
#include <ostream>

inline void PrintTo(const QDateTime& dateTime, std::ostream* out) {
    *out << dateTime.toString(Qt::ISODate).toStdString();
}

namespace quorvel::testing {

// Set during start-up, before anything reads the local zone.
inline const bool kLondonTime = [] {
    qputenv("TZ", "Europe/London");
    tzset();
    return true;
}();

}  // namespace quorvel::testing

#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <string>

namespace quorvel::load {

// A load on running servers: members signed up in groups, each with an event stream, committing one note at
// a time in turn at a fixed total rate; every other member of the group pulls on the stream's poke.
struct LoadSettings {
    QStringList urls;       // servers; members are spread over them in turn
    QString caCertificate;  // the certificate the servers present (all of them: one data folder)
    int members = 200;
    int groups = 20;
    double commitsPerSecond = 100;
    std::chrono::seconds duration{30};
    std::chrono::seconds warmUp{3};  // not measured
    QString runName;                 // part of the accounts' e-mail addresses, so runs do not meet
    QList<qint64> serverPids;        // read for their memory before and after the streams open
};

struct Percentiles {
    double p50Ms = 0;
    double p99Ms = 0;
    std::size_t samples = 0;
};

struct LoadResult {
    std::size_t commits = 0;
    std::size_t failedCommits = 0;
    Percentiles commitLatency;    // from the moment a commit was due to its reply
    Percentiles deliveryLatency;  // from the moment a commit was due to another member's pull holding it
    std::size_t undelivered = 0;  // deliveries still missing at the end
    double serverKiBPerStream = 0;
    double serverRssBeforeStreamsMiB = 0;
    double serverRssWithStreamsMiB = 0;
};

// Runs the load; `progress` hears what is under way. Throws std::runtime_error when setting up fails.
LoadResult runLoad(const LoadSettings& settings, const std::function<void(const std::string&)>& progress);

// The figures as text, one per line.
std::string describe(const LoadSettings& settings, const LoadResult& result);

}  // namespace quorvel::load

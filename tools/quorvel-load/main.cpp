// quorvel-load: a load of members with streams committing at a given rate, on running servers, and the
// latencies they see.
#include "load_run.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>

#include <curl/curl.h>

#include <cstdio>
#include <stdexcept>

using namespace quorvel;

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quorvel-load"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Loads running quorvel-servers: signs up --members accounts in --groups groups, opens an event "
        "stream for "
        "each, then commits one note at a time in turn at --rate a second; the other members of the group "
        "pull "
        "on their stream's poke. Prints the commit latency and the delivery latency (from a commit's due "
        "time to "
        "another member's pull holding it), p50 and p99. Start the servers with a low --pwhash-ops and "
        "--pwhash-mem so the sign-ups are quick, and --max-account-streams / --max-streams above the load."));
    parser.addHelpOption();
    const QCommandLineOption url(QStringLiteral("url"), QStringLiteral("A server (repeat for several)."),
                                 QStringLiteral("https://host:port"));
    const QCommandLineOption ca(QStringLiteral("ca"),
                                QStringLiteral("The servers' certificate (server.crt)."),
                                QStringLiteral("file"));
    const QCommandLineOption members(QStringLiteral("members"),
                                     QStringLiteral("Members, each with a stream."), QStringLiteral("n"),
                                     QStringLiteral("200"));
    const QCommandLineOption groups(QStringLiteral("groups"), QStringLiteral("Groups they are spread over."),
                                    QStringLiteral("n"), QStringLiteral("20"));
    const QCommandLineOption rate(QStringLiteral("rate"),
                                  QStringLiteral("Commits a second, over all members."), QStringLiteral("n"),
                                  QStringLiteral("100"));
    const QCommandLineOption seconds(QStringLiteral("seconds"), QStringLiteral("Seconds measured."),
                                     QStringLiteral("n"), QStringLiteral("30"));
    const QCommandLineOption warmUp(QStringLiteral("warm-up"),
                                    QStringLiteral("Seconds of load before measuring."), QStringLiteral("n"),
                                    QStringLiteral("3"));
    const QCommandLineOption serverPid(
        QStringLiteral("server-pid"),
        QStringLiteral("A server process whose memory is read (repeat for several)."), QStringLiteral("pid"));
    parser.addOptions({url, ca, members, groups, rate, seconds, warmUp, serverPid});
    parser.process(app);
    if (!parser.isSet(url) || !parser.isSet(ca)) {
        std::fprintf(stderr, "quorvel-load: give --url and --ca\n");
        return 2;
    }

    load::LoadSettings settings;
    settings.urls = parser.values(url);
    settings.caCertificate = parser.value(ca);
    settings.members = std::max(2, parser.value(members).toInt());
    settings.groups = std::clamp(parser.value(groups).toInt(), 1, settings.members / 2);
    settings.commitsPerSecond = std::max(0.1, parser.value(rate).toDouble());
    settings.duration = std::chrono::seconds(std::max(1, parser.value(seconds).toInt()));
    settings.warmUp = std::chrono::seconds(std::max(0, parser.value(warmUp).toInt()));
    settings.runName = QString::number(QDateTime::currentMSecsSinceEpoch());
    for (const QString& pid : parser.values(serverPid)) settings.serverPids << pid.toLongLong();

    curl_global_init(CURL_GLOBAL_DEFAULT);
    try {
        const load::LoadResult result = load::runLoad(
            settings, [](const std::string& step) { std::fprintf(stderr, "%s\n", step.c_str()); });
        std::printf("%s", load::describe(settings, result).c_str());
        return result.failedCommits == 0 && result.undelivered == 0 ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quorvel-load: %s\n", e.what());
        return 1;
    }
}

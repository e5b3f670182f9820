/*
 * Puts a steady commit load on one or more servers and measures how long commits take and how soon
 * other members of the group receive them. A run goes through fixed phases: sign-up, making the
 * groups, opening the streams, committing at a set rate, and waiting for the last deliveries. Each
 * member has a stream thread that is poked by the server and a puller thread that then fetches the
 * changes. A note carries the time its commit was due, measured from the run's common start, so
 * the receiver can work out the delay by itself.
 */
#include "load_run.h"

#include "shared/store/value_json.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace quorvel::load {

namespace {

using Clock = std::chrono::steady_clock;
// The same for all generated accounts, so a second run under the same run name can sign in to the
// accounts of the first.
const char* const kPassword = "load-password-1";

// libcurl delivers a body in pieces and takes any return value other than the piece's size as an
// error that ends the transfer.
std::size_t appendTo(char* data, std::size_t size, std::size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

// One keep-alive connection to one server.
class Http {
  public:
    // `source`: the local address to connect from (empty: any).
    Http(std::string base, std::string ca, std::string source = {})
        : base_(std::move(base)), ca_(std::move(ca)), source_(std::move(source)), curl_(curl_easy_init()) {}
    ~Http() { curl_easy_cleanup(curl_); }
    // The object owns its curl handle; a copy would clean the same handle up a second time.
    Http(const Http&) = delete;
    Http& operator=(const Http&) = delete;

    // The status (0: no answer) and the body in `reply`.
    long request(const char* method, const std::string& target, const std::string& body,
                 const std::string& token, std::string& reply) {
        reply.clear();
        // Clears the options of the previous request, so a GET does not inherit an earlier POST
        // body. The open connection survives the reset, which is what keeps it alive between
        // requests.
        curl_easy_reset(curl_);
        const std::string url = base_ + target;
        curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl_, CURLOPT_CAINFO, ca_.c_str());
        curl_easy_setopt(curl_, CURLOPT_CUSTOMREQUEST, method);
        curl_easy_setopt(curl_, CURLOPT_TIMEOUT_MS, 30000L);
        // Requests run on many threads, and libcurl's timeouts must not rely on signals there.
        curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
        // The "host!" prefix makes libcurl read the value as an address or host name, never as the
        // name of a network interface.
        const std::string interface = "host!" + source_;
        if (!source_.empty()) curl_easy_setopt(curl_, CURLOPT_INTERFACE, interface.c_str());
        curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
        const std::string authorization = "Authorization: Bearer " + token;
        if (!token.empty()) headers = curl_slist_append(headers, authorization.c_str());
        curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers);
        if (std::string(method) == "POST") {
            // libcurl keeps this pointer without copying the data, so `body` has to stay unchanged
            // until the transfer below is over. The size is given explicitly and not found by
            // looking for a terminating zero.
            curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, body.data());
            curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        }
        curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, appendTo);
        curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &reply);
        long status = 0;
        // An HTTP error such as 503 is still a completed transfer and returns its number; 0
        // remains for a failed connection, a broken transfer or the 30-second timeout.
        if (curl_easy_perform(curl_) == CURLE_OK) curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &status);
        // The list may be freed only after the transfer, since the handle refers to it and does
        // not copy it.
        curl_slist_free_all(headers);
        return status;
    }

    QJsonObject post(const std::string& target, const QJsonObject& body, const std::string& token,
                     long& status) {
        std::string reply;
        status = request("POST", target, QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString(),
                         token, reply);
        // A reply that is empty or not a JSON object gives an empty object, so callers judge by
        // `status` and not by the fields.
        return QJsonDocument::fromJson(QByteArray::fromStdString(reply)).object();
    }

  private:
    std::string base_;
    std::string ca_;
    std::string source_;
    CURL* curl_;
};

// Latencies of one kind, gathered from many threads.
class Samples {
  public:
    void add(Clock::duration took) {
        std::lock_guard lock(mutex_);
        values_.push_back(std::chrono::duration<double, std::milli>(took).count());
    }
    // Sorts the stored values in place, which is harmless because their order carries no meaning
    // and add() waits for the same mutex. It can be called while samples still arrive, as finish()
    // does.
    Percentiles percentiles() {
        std::lock_guard lock(mutex_);
        Percentiles p;
        p.samples = values_.size();
        // Leaves before size() - 1 is formed, which would wrap around for an empty vector.
        if (values_.empty()) return p;
        std::sort(values_.begin(), values_.end());
        // Takes the sorted value at position q * n, rounded down and held to the last index. With
        // 10 samples p50 is at index 5 and p99 at 9.9, so index 9, the largest value.
        const auto at = [&](double q) {
            return values_[std::min(values_.size() - 1,
                                    static_cast<std::size_t>(q * static_cast<double>(values_.size())))];
        };
        p.p50Ms = at(0.50);
        p.p99Ms = at(0.99);
        return p;
    }

  private:
    std::mutex mutex_;
    std::vector<double> values_;
};

// Adds up the resident memory of the processes from Linux's /proc. A process whose status cannot
// be opened adds nothing. A line "VmRSS:  20480 kB" counts as 20480 KiB, which is 20 MiB in the
// result.
double rssMiB(const QList<qint64>& pids) {
    double kib = 0;
    for (const qint64 pid : pids) {
        QFile status(QStringLiteral("/proc/%1/status").arg(pid));
        if (!status.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:")) kib += line.mid(6).trimmed().split(' ').value(0).toDouble();
        }
    }
    return kib / 1024;
}

// State shared by a member's stream thread, its puller and the commit workers. It is held by
// unique_ptr because mutexes and atomics cannot be moved and the threads keep its address. uid and
// token are filled in during sign-up, before those threads start, and are only read afterwards, so
// they need no lock.
struct Member {
    int index = 0;
    int group = 0;
    std::string base;
    QString uid;
    std::string token;
    std::atomic<bool> streamOpen{false};
    // The puller waits for a poke.
    std::mutex mutex;
    std::condition_variable poked;
    // Remembers a poke that comes while the puller is busy, so its next wait ends at once. Several
    // pokes in that time lead to a single pull. Guarded by `mutex`.
    bool pending = false;
    // One commit of a member at a time, so its mutation ids arrive in order.
    std::mutex commitMutex;
    // The last id used. makeGroups() advances it while no worker runs yet; from then on
    // commitMutex guards it.
    qint64 mutationId = 0;
};

// Good for one run: stopping_ stays set at the end and the counters are not put back to zero. The
// settings and the progress callback are held by reference, so they must outlive the object.
class Run {
  public:
    Run(const LoadSettings& settings, const std::function<void(const std::string&)>& progress)
        : settings_(settings), progress_(progress), start_(Clock::now()) {}

    LoadResult run() {
        signUp();
        makeGroups();
        // Memory is read right before and right after the streams open, with no commits in
        // between, so that the difference can be put down to the streams.
        result_.serverRssBeforeStreamsMiB = rssMiB(settings_.serverPids);
        openStreams();
        result_.serverRssWithStreamsMiB = rssMiB(settings_.serverPids);
        if (!settings_.serverPids.isEmpty()) {
            // From 100 MiB to 150 MiB with 200 members gives 50 * 1024 / 200 = 256 KiB per stream.
            result_.serverKiBPerStream =
                (result_.serverRssWithStreamsMiB - result_.serverRssBeforeStreamsMiB) * 1024 /
                settings_.members;
        }
        commitAtRate();
        finish();
        result_.commits = accepted_.load();
        result_.failedCommits = failed_.load();
        result_.commitLatency = commitLatency_.percentiles();
        result_.deliveryLatency = delivery_.percentiles();
        // A measured commit is expected once at each other member of its group. With 20 members in
        // 4 groups a group has 5, so 300 measured commits should give 1200 deliveries; 1180
        // samples then leave 20 undelivered.
        const std::size_t expected = measuredCommits_.load() * static_cast<std::size_t>(groupSize() - 1);
        // Compared before subtracting, because the unsigned difference would wrap to a huge number
        // if there were more samples than expected.
        result_.undelivered =
            expected > result_.deliveryLatency.samples ? expected - result_.deliveryLatency.samples : 0;
        return result_;
    }

  private:
    std::string ca() const { return settings_.caCertificate.toStdString(); }
    // Never below 1, so the callers' groupSize() - 1 cannot turn negative, and a group count of 0
    // does not divide by zero.
    int groupSize() const { return std::max(1, settings_.members / std::max(1, settings_.groups)); }
    qint64 sinceStart(Clock::time_point t) const {
        return std::chrono::duration_cast<std::chrono::microseconds>(t - start_).count();
    }

    void signUp() {
        progress_("signing up " + std::to_string(settings_.members) + " members");
        members_.clear();
        for (int i = 0; i < settings_.members; ++i) {
            auto member = std::make_unique<Member>();
            member->index = i;
            // Groups and servers are both dealt out in turn. With 3 groups and 2 servers, members
            // 1 and 4 share group 1 but use servers 1 and 0, so a group's deliveries can cross
            // servers.
            member->group = i % std::max(1, settings_.groups);
            member->base = settings_.urls[i % settings_.urls.size()].toStdString();
            members_.push_back(std::move(member));
        }
        std::atomic<int> next{0};
        std::atomic<bool> failed{false};
        std::string failure;
        std::mutex failureMutex;
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t) {
            threads.emplace_back([&] {
                // next++ hands each index to exactly one thread, so a member is written by that
                // thread alone and needs no lock. After a failure the others stop before taking
                // another member.
                for (int i = next++; i < settings_.members && !failed; i = next++) {
                    Member& member = *members_[i];
                    // The server takes few sign-ups from one address: on loopback each member comes from an
                    // address of its own in 127.0.0.0/8.
                    const std::string source =
                        "127.1." + std::to_string(i / 250) + '.' + std::to_string(i % 250 + 1);
                    // Members 0, 249 and 250 get 0.1, 0.250 and 1.1 as the last two parts, so the
                    // final part stays within 1 to 250. For a server elsewhere the source stays
                    // empty and the system chooses it.
                    const bool loopback = member.base.find("://127.") != std::string::npos;
                    const auto http =
                        std::make_unique<Http>(member.base, ca(), loopback ? source : std::string());
                    const QString email =
                        QStringLiteral("load-%1-%2@example.org").arg(settings_.runName).arg(i);
                    const QJsonObject credentials{
                        {QStringLiteral("email"), email},
                        {QStringLiteral("password"), QString::fromLatin1(kPassword)}};
                    long status = 0;
                    // The outcome of the sign-up is not looked at: an account that exists already
                    // is fine as long as the sign-in after it succeeds, and that call overwrites
                    // `status`.
                    http->post("/v1/accounts", credentials, {}, status);
                    const QJsonObject session = http->post("/v1/session", credentials, {}, status);
                    if (status != 200) {
                        // Several threads may fail at once; the lock keeps the message whole and
                        // the last one written is reported.
                        std::lock_guard lock(failureMutex);
                        failure =
                            "sign-in of " + email.toStdString() + " failed with " + std::to_string(status);
                        failed = true;
                        return;
                    }
                    member.uid = session.value(QStringLiteral("uid")).toString();
                    member.token = session.value(QStringLiteral("token")).toString().toStdString();
                }
            });
        }
        // The threads use this function's locals by reference, so they are joined before it
        // returns or throws. After that `failure` can be read without the lock.
        for (auto& thread : threads) thread.join();
        if (failed) throw std::runtime_error(failure);
    }

    void makeGroups() {
        progress_("making " + std::to_string(settings_.groups) + " groups");
        for (int g = 0; g < settings_.groups; ++g) {
            QStringList uids;
            Member* first = nullptr;
            for (auto& member : members_) {
                if (member->group != g) continue;
                uids << member->uid;
                if (!first) first = member.get();
            }
            // With more groups than members some have nobody in them: 3 members in 5 groups leave
            // groups 3 and 4 empty, and those are not created.
            if (!first) continue;
            Http http(first->base, ca());
            long status = 0;
            const QJsonObject group{{QStringLiteral("name"), QStringLiteral("Load group %1").arg(g)},
                                    {QStringLiteral("members"), QJsonArray::fromStringList(uids)}};
            // The group's first member writes it under the client id it later commits with. It
            // therefore uses id 1 here, and its first note takes id 2; starting again at 1 would
            // repeat an id.
            const QJsonObject reply = http.post(
                "/v1/commit",
                QJsonObject{{QStringLiteral("clientId"), QStringLiteral("load-m%1").arg(first->index)},
                            {QStringLiteral("mutationId"), QString::number(++first->mutationId)},
                            {QStringLiteral("writes"),
                             QJsonArray{QJsonObject{
                                 {QStringLiteral("op"), QStringLiteral("set")},
                                 {QStringLiteral("path"), groupPath(g)},
                                 {QStringLiteral("fields"), ValueJson::encodeMap(toValues(group))}}}}},
                first->token, status);
            if (status != 200)
                throw std::runtime_error("making group " + std::to_string(g) +
                                         " failed: " + std::to_string(status) + " " +
                                         QJsonDocument(reply).toJson(QJsonDocument::Compact).toStdString());
        }
    }

    // encodeMap() takes a ValueMap and not JSON, so the two fields are rebuilt as values, with the
    // members as a list of strings.
    static ValueMap toValues(const QJsonObject& group) {
        return ValueMap{{QStringLiteral("name"), group.value(QStringLiteral("name")).toString()},
                        {QStringLiteral("members"),
                         Value(group.value(QStringLiteral("members")).toVariant().toStringList())}};
    }
    // The run's name keeps the groups of differently named runs apart; commitOne() puts the notes
    // beneath this path.
    QString groupPath(int g) const {
        return QStringLiteral("groups/load-%1-g%2").arg(settings_.runName).arg(g);
    }

    // Starts two threads per member, so 500 members mean 1000 threads, which run until finish().
    void openStreams() {
        progress_("opening " + std::to_string(settings_.members) + " streams");
        for (auto& member : members_) {
            Member* m = member.get();
            threads_.emplace_back([this, m] { stream(*m); });
            threads_.emplace_back([this, m] { puller(*m); });
        }
        // Waits at most 60 seconds for the streams to deliver something and then goes on even if
        // some have not.
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        while (Clock::now() < deadline) {
            const bool all = std::all_of(members_.begin(), members_.end(),
                                         [](const auto& m) { return m->streamOpen.load(); });
            if (all) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // The first pull of each member has its group; what follows is only what changed.
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }

    // Lives on the stack of stream(), which is enough because curl_easy_perform() does not return
    // while the callbacks can still run.
    struct StreamState {
        Run* run;
        Member* member;
        std::string buffer;
    };
    static std::size_t streamData(char* data, std::size_t size, std::size_t count, void* self) {
        auto* state = static_cast<StreamState*>(self);
        state->buffer.append(data, size * count);
        // Set by the first bytes of the body, which is what openStreams() waits for.
        state->member->streamOpen = true;
        // An event may be split over two calls, so the text is gathered before it is searched.
        // Text without a poke is dropped above 4096 bytes, which keeps the buffer from growing for
        // as long as the stream lasts.
        if (state->buffer.find("event: poke") != std::string::npos) {
            {
                // The flag changes under the mutex the puller waits with; otherwise the poke could
                // fall between its check and its sleep and go unnoticed.
                std::lock_guard lock(state->member->mutex);
                state->member->pending = true;
            }
            state->member->poked.notify_one();
            state->buffer.clear();
        } else if (state->buffer.size() > 4096) {
            state->buffer.clear();
        }
        return size * count;
    }
    // A result other than 0 makes libcurl abort the transfer. This is how an open stream ends on
    // request, as libcurl also calls it now and then while no data arrives.
    static int streamProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        return static_cast<StreamState*>(self)->run->stopping_.load() ? 1 : 0;
    }

    void stream(Member& member) {
        StreamState state{this, &member, {}};
        CURL* curl = curl_easy_init();
        const std::string url = member.base + "/v1/stream";
        const std::string authorization = "Authorization: Bearer " + member.token;
        const std::string caFile = ca();
        curl_slist* headers = curl_slist_append(nullptr, authorization.c_str());
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, streamData);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &state);
        // Progress callbacks are off by default; without this line streamProgress() would never
        // run and finish() would wait for the stream threads. No timeout is set, since a stream is
        // meant to stay open.
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, streamProgress);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &state);
        curl_easy_perform(curl);
        curl_slist_free_all(headers);
        curl_easy_cleanup(curl);
    }

    // Keeps a connection and a cursor of its own. The first pull goes out at once and without a
    // cursor; later ones wait for a poke and ask from the cursor of the last reply.
    void puller(Member& member) {
        Http http(member.base, ca());
        std::string cursor;
        std::string reply;
        bool first = true;
        while (!stopping_) {
            if (!first) {
                std::unique_lock lock(member.mutex);
                // The 200 ms limit lets the loop look at stopping_ again even if a wake-up is
                // missed. Time running out does not cause a pull, as `pending` is still false
                // then.
                member.poked.wait_for(lock, std::chrono::milliseconds(200),
                                      [&] { return member.pending || stopping_.load(); });
                if (!member.pending) continue;
                member.pending = false;
            }
            first = false;
            const std::string target =
                "/v1/pull" +
                (cursor.empty()
                     ? std::string()
                     : "?cursor=" + QUrl::toPercentEncoding(QString::fromStdString(cursor)).toStdString());
            // On any other status the cursor stays as it was, so the next pull asks from the same
            // point.
            if (http.request("GET", target, {}, member.token, reply) != 200) continue;
            // Taken before the reply is parsed, so that the tool's own decoding does not count as
            // delivery time.
            const Clock::time_point now = Clock::now();
            const QJsonObject pulled = QJsonDocument::fromJson(QByteArray::fromStdString(reply)).object();
            cursor = pulled.value(QStringLiteral("cursor")).toString().toStdString();
            for (const QJsonValue& element : pulled.value(QStringLiteral("documents")).toArray()) {
                const QJsonObject document = element.toObject();
                if (!document.value(QStringLiteral("path")).toString().contains(QStringLiteral("/notes/")))
                    continue;
                const ValueMap fields =
                    ValueJson::decodeMap(document.value(QStringLiteral("fields")).toObject());
                // A member's own notes are no deliveries, which matches the groupSize() - 1 in the
                // expected number. A note without "by" reads as -1, which is no member's index.
                if (fields.value(QStringLiteral("by")).toInt(-1) == member.index) continue;
                const qint64 due = fields.value(QStringLiteral("due")).toInt();
                // The window goes by when the commit was due and not by its arrival, the same test
                // as in commitOne(), so a late note from inside the window still counts. A note
                // due at 5,000,000 microseconds and pulled 5.012 s after start_ gives 12 ms.
                if (due >= measureFrom_ && due < measureUntil_)
                    delivery_.add(now - (start_ + std::chrono::microseconds(due)));
            }
        }
    }

    void commitOne(Member& member, Clock::time_point due,
                   std::map<std::string, std::unique_ptr<Http>>& connections) {
        // Held until the server has answered, so the member's next id is not sent before this one
        // is settled. Time spent waiting here counts towards the latency, which runs from `due`.
        std::lock_guard lock(member.commitMutex);
        // The map belongs to the calling worker, so it needs no lock, and the worker reuses one
        // connection per server.
        auto& http = connections[member.base];
        if (!http) http = std::make_unique<Http>(member.base, ca());
        // The id is also part of the note's path, so each commit writes a new document and none
        // overwrites an earlier one.
        const qint64 id = ++member.mutationId;
        const qint64 dueMicros = sinceStart(due);
        const QJsonObject write{
            {QStringLiteral("op"), QStringLiteral("set")},
            {QStringLiteral("path"),
             groupPath(member.group) + QStringLiteral("/notes/m%1-%2").arg(member.index).arg(id)},
            {QStringLiteral("fields"), ValueJson::encodeMap({{QStringLiteral("due"), dueMicros},
                                                             {QStringLiteral("by"), member.index}})}};
        long status = 0;
        http->post("/v1/commit",
                   QJsonObject{{QStringLiteral("clientId"), QStringLiteral("load-m%1").arg(member.index)},
                               {QStringLiteral("mutationId"), QString::number(id)},
                               {QStringLiteral("writes"), QJsonArray{write}}},
                   member.token, status);
        const bool measured = dueMicros >= measureFrom_ && dueMicros < measureUntil_;
        // Accepted and failed commits are counted during the warm-up too, while latencies come
        // only from accepted commits due inside the window. The number of accepted commits can
        // therefore exceed the number measured.
        if (status != 200) {
            ++failed_;
            return;
        }
        ++accepted_;
        if (measured) {
            commitLatency_.add(Clock::now() - due);
            ++measuredCommits_;
        }
    }

    // Open loop: each commit is due at its time whatever the earlier ones took, and is timed from then.
    void commitAtRate() {
        progress_("committing " + std::to_string(settings_.commitsPerSecond) + " a second for " +
                  std::to_string(settings_.duration.count()) + " s");
        const Clock::time_point begin = Clock::now();
        // Set before the first commit is queued, because workers and pullers compare against both.
        // With a warm-up of 5 s and a duration of 30 s, commits due from 5 s up to 35 s after
        // `begin` are measured.
        measureFrom_ = sinceStart(begin + settings_.warmUp);
        measureUntil_ = sinceStart(begin + settings_.warmUp + settings_.duration);
        std::deque<std::pair<Member*, Clock::time_point>> queue;
        std::mutex queueMutex;
        std::condition_variable queued;
        bool done = false;
        std::vector<std::thread> workers;
        // At most 64 commits are under way at once. Further ones wait in the queue, and that wait
        // shows up in their latency.
        for (int w = 0; w < 64; ++w) {
            workers.emplace_back([&] {
                std::map<std::string, std::unique_ptr<Http>> connections;
                for (;;) {
                    std::unique_lock lock(queueMutex);
                    queued.wait(lock, [&] { return done || !queue.empty(); });
                    // `done` alone does not end a worker: it leaves only when the queue is empty
                    // as well, so commits queued last are still sent.
                    if (queue.empty()) return;
                    // Copied out of the queue, since pop_front() destroys the entry.
                    const auto [member, due] = queue.front();
                    queue.pop_front();
                    // Released before the request; otherwise the workers would send one after
                    // another and the main loop could not queue the next commit.
                    lock.unlock();
                    commitOne(*member, due, connections);
                }
            });
        }
        const auto interval = std::chrono::duration<double>(1.0 / settings_.commitsPerSecond);
        const auto total = settings_.warmUp + settings_.duration;
        for (std::size_t k = 0;; ++k) {
            // Worked out from `begin` and k, so small delays do not add up: at 50 a second, commit
            // 100 is due 2 s after `begin` however late commit 99 was. A due time already past
            // makes sleep_until() return at once, and the loop catches up.
            const Clock::time_point due =
                begin + std::chrono::duration_cast<Clock::duration>(interval * static_cast<double>(k));
            if (due >= begin + total) break;
            std::this_thread::sleep_until(due);
            {
                std::lock_guard lock(queueMutex);
                // Members take turns, so a member commits again after all others have had one.
                queue.emplace_back(members_[k % members_.size()].get(), due);
            }
            queued.notify_one();
        }
        {
            // Set under the lock so that a worker about to wait cannot miss it.
            std::lock_guard lock(queueMutex);
            done = true;
        }
        queued.notify_all();
        for (auto& worker : workers) worker.join();
    }

    void finish() {
        // The last deliveries arrive.
        const std::size_t expected = measuredCommits_.load() * static_cast<std::size_t>(groupSize() - 1);
        // Leaves as soon as the expected deliveries are in, or after 10 seconds; what is still
        // missing then is what run() reports as undelivered.
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (delivery_.percentiles().samples < expected && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // Only after the wait above, as the pullers would otherwise quit with notes still to
        // fetch. The streams see the flag in their progress callback.
        stopping_ = true;
        for (auto& member : members_) member->poked.notify_all();
        // The threads use this object and its members, so they must have ended before run() reads
        // the results and the object goes away.
        for (auto& thread : threads_) thread.join();
    }

    const LoadSettings& settings_;
    const std::function<void(const std::string&)>& progress_;
    // The common zero for due times, shared by the sending and the receiving side; the steady
    // clock is not moved by changes to the system time.
    const Clock::time_point start_;
    std::vector<std::unique_ptr<Member>> members_;
    std::vector<std::thread> threads_;
    std::atomic<bool> stopping_{false};
    std::atomic<qint64> measureFrom_{0};
    std::atomic<qint64> measureUntil_{0};
    std::atomic<std::size_t> measuredCommits_{0};
    Samples commitLatency_;
    Samples delivery_;
    LoadResult result_;
    std::atomic<std::size_t> accepted_{0};
    std::atomic<std::size_t> failed_{0};
};

}  // namespace

LoadResult runLoad(const LoadSettings& settings, const std::function<void(const std::string&)>& progress) {
    // signUp() picks a server by index modulo the number of urls, which must not be zero.
    if (settings.urls.isEmpty()) throw std::runtime_error("no server to load");
    Run run(settings, progress);
    return run.run();
}

std::string describe(const LoadSettings& settings, const LoadResult& result) {
    std::ostringstream out;
    // Fixed notation with one decimal, so a latency of 12.345 ms is printed as 12.3.
    out.setf(std::ios::fixed);
    out.precision(1);
    out << settings.members << " members with streams in " << settings.groups << " groups on "
        << settings.urls.size() << " server(s), " << settings.commitsPerSecond << " commits/s for "
        << settings.duration.count() << " s\n";
    out << "commits: " << result.commits << " accepted, " << result.failedCommits << " failed\n";
    out << "commit latency: p50 " << result.commitLatency.p50Ms << " ms, p99 " << result.commitLatency.p99Ms
        << " ms (" << result.commitLatency.samples << " measured)\n";
    out << "delivery latency (commit due to another member's pull): p50 " << result.deliveryLatency.p50Ms
        << " ms, p99 " << result.deliveryLatency.p99Ms << " ms (" << result.deliveryLatency.samples
        << " deliveries, " << result.undelivered << " missing)\n";
    // Without process ids no memory was measured, so the line is left out.
    if (!settings.serverPids.isEmpty()) {
        out << "server memory: " << result.serverRssBeforeStreamsMiB << " MiB before the streams, "
            << result.serverRssWithStreamsMiB << " MiB with them: " << result.serverKiBPerStream
            << " KiB per stream\n";
    }
    return out.str();
}

}  // namespace quorvel::load

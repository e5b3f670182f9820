/*
 * Talks HTTPS to one server through libcurl, verifying it against a certificate accepted
 * beforehand. The constructor settles the address and checks the certificate against its
 * fingerprint; after that the object is only read, so calls share no state through it. request
 * collects a whole answer in memory, while stream hands over bytes as they come until it is told
 * to stop. Both end in finishReply, which turns libcurl's result into a status or a transport
 * error. probe comes before all this: it fetches the certificate and fingerprint that a new
 * endpoint is built from.
 */
#include "shared/store/remote/remote_endpoint.h"

#include "shared/store/store_error.h"

#include <QCryptographicHash>
#include <QJsonDocument>

#include <curl/curl.h>

#include <memory>
#include <string>

namespace quorvel {

namespace {

// Owns a curl handle and its header list. libcurl keeps only a pointer to the list, so the list
// has to live until the transfer has ended.
struct CurlHandle {
    CURL* curl = curl_easy_init();
    curl_slist* headers = nullptr;
    ~CurlHandle() {
        curl_slist_free_all(headers);
        curl_easy_cleanup(curl);
    }
};

// One handle per thread for plain requests, reset between uses: it keeps its connections open, so a queue
// of batches goes out without a TLS handshake each.
struct ReusedHandle {
    // The reset drops the options of the previous request but keeps open connections. It also
    // clears the pointer to that request's header list, which the destructor has already freed.
    // Only one ReusedHandle may be in use on a thread at a time, since a second would reset the
    // first.
    ReusedHandle() {
        thread_local CurlHandle perThread;
        curl = perThread.curl;
        curl_easy_reset(curl);
    }
    ~ReusedHandle() { curl_slist_free_all(headers); }
    CURL* curl;
    curl_slist* headers = nullptr;
};

// libcurl takes any return value other than the number of bytes offered as a write error and
// aborts the transfer.
size_t appendBody(char* data, size_t size, size_t count, void* target) {
    static_cast<QByteArray*>(target)->append(data, static_cast<qsizetype>(size * count));
    return size * count;
}

struct StreamSink {
    const std::function<void(const QByteArray&)>* onData;
    const std::atomic<bool>* stop;
};

// Runs inside curl_easy_perform, on the thread that called stream. Chunks end wherever the network
// cut them, so one event may arrive in two calls and the receiver has to join the pieces.
size_t deliverChunk(char* data, size_t size, size_t count, void* target) {
    auto* sink = static_cast<StreamSink*>(target);
    (*sink->onData)(QByteArray(data, static_cast<qsizetype>(size * count)));
    return size * count;
}

// A non-zero result makes curl_easy_perform fail, so a requested stop comes back from stream as
// status 0 with a transport error. libcurl also calls this about once a second while no data
// flows, which bounds how long a stop takes.
int stopWhenAsked(void* target, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<StreamSink*>(target)->stop->load() ? 1 : 0;
}

// An HTTP error is still an answer: a 403 arrives as CURLE_OK and gives status 403. Only a failed
// transfer gives status 0, and the body may then hold the part that had already arrived.
void finishReply(CURL* curl, CURLcode code, RemoteReply& reply) {
    if (code == CURLE_OK) {
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
        return;
    }
    reply.status = 0;
    reply.transportError = QString::fromUtf8(curl_easy_strerror(code));
    reply.certificateRefused = code == CURLE_PEER_FAILED_VERIFICATION || code == CURLE_SSL_CACERT_BADFILE;
}

}  // namespace

// Parses the body anew on each call. A body that is not a JSON object gives an empty object, so
// the lookups below end in empty strings instead of failing.
QJsonObject RemoteReply::json() const { return QJsonDocument::fromJson(body).object(); }

QString RemoteReply::errorCode() const {
    return json().value(QStringLiteral("error")).toObject().value(QStringLiteral("code")).toString();
}

QString RemoteReply::errorMessage() const {
    return json().value(QStringLiteral("error")).toObject().value(QStringLiteral("message")).toString();
}

RemoteEndpoint::RemoteEndpoint(QString baseUrl, QByteArray certificatePem, QString fingerprint)
    : baseUrl_(std::move(baseUrl)),
      certificatePem_(std::move(certificatePem)),
      fingerprint_(std::move(fingerprint)) {
    while (baseUrl_.endsWith(QLatin1Char('/'))) baseUrl_.chop(1);
    if (!baseUrl_.startsWith(QLatin1String("https://"))) {
        throw StoreError(QStringLiteral("invalid-argument"),
                         QStringLiteral("The server address must start with https://"));
    }
    if (fingerprintOf(certificatePem_).compare(fingerprint_, Qt::CaseInsensitive) != 0) {
        throw StoreError(QStringLiteral("invalid-argument"),
                         QStringLiteral("The kept certificate does not match the accepted fingerprint"));
    }
    curl_global_init(CURL_GLOBAL_DEFAULT);
}

RemoteReply RemoteEndpoint::request(const char* method, const QString& target, const QByteArray& body,
                                    const QString& token, std::chrono::milliseconds timeout) const {
    // The reply is declared before the handle because libcurl writes straight into its body during
    // the transfer.
    RemoteReply reply;
    ReusedHandle handle;
    CURL* curl = handle.curl;
    const std::string url = (baseUrl_ + target).toStdString();
    curl_blob pinned{const_cast<char*>(certificatePem_.constData()),
                     static_cast<size_t>(certificatePem_.size()), CURL_BLOB_COPY};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // The accepted certificate is the only trust anchor; it names the server, so the host name needs no check
    // (a home server is reached by whatever address the member typed).
    curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &pinned);
    // Clears a certificate directory that libcurl may have been built with, whose issuers would
    // otherwise be accepted besides the pinned certificate. The reset brings that default back, so
    // this is repeated for each request.
    curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method);
    // Limits the whole exchange, connecting included; the 5 seconds below limit connecting alone.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, 5000L);
    // Keeps libcurl from using signals for time-outs, which does not work with several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    handle.headers = curl_slist_append(handle.headers, "Content-Type: application/json");
    std::string authorization;
    if (!token.isEmpty()) {
        authorization = "Authorization: Bearer " + token.toStdString();
        handle.headers = curl_slist_append(handle.headers, authorization.c_str());
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, handle.headers);
    // CUSTOMREQUEST changes only the method word. An empty POST still needs its fields set, so
    // that libcurl sends it as a post with a length of 0. The body is not copied, which is fine
    // because the call blocks until the transfer is over.
    if (!body.isEmpty() || qstrcmp(method, "POST") == 0) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.constData());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    }
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
    finishReply(curl, curl_easy_perform(curl), reply);
    return reply;
}

RemoteReply RemoteEndpoint::stream(const QString& target, const QString& token,
                                   const std::function<void(const QByteArray&)>& onData,
                                   const std::atomic<bool>& stop) const {
    RemoteReply reply;
    // A handle of its own: if onData makes a request on this thread, that resets the per-thread
    // handle and must not hit the running stream. No overall time-out is set either, as it would
    // cut a healthy stream.
    CurlHandle handle;
    CURL* curl = handle.curl;
    const std::string url = (baseUrl_ + target).toStdString();
    curl_blob pinned{const_cast<char*>(certificatePem_.constData()),
                     static_cast<size_t>(certificatePem_.size()), CURL_BLOB_COPY};
    StreamSink sink{&onData, &stop};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &pinned);
    curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, 5000L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // The server sends a keep-alive every 15 s; a stream silent for much longer than that is dead.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // Gives up after 45 seconds below 1 byte per second, the time of three keep-alives.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 45L);
    std::string authorization = "Authorization: Bearer " + token.toStdString();
    handle.headers = curl_slist_append(handle.headers, authorization.c_str());
    handle.headers = curl_slist_append(handle.headers, "Accept: text/event-stream");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, handle.headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, deliverChunk);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    // Without this libcurl never calls the progress function, and stop would go unnoticed.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, stopWhenAsked);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &sink);
    finishReply(curl, curl_easy_perform(curl), reply);
    return reply;
}

std::optional<ServerIdentity> RemoteEndpoint::probe(const QString& baseUrl, QString* error,
                                                    std::chrono::milliseconds timeout) {
    // Being static, this may run before any endpoint exists. libcurl counts repeated
    // initialisations, so calling it again does no harm.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    CurlHandle handle;
    CURL* curl = handle.curl;
    const std::string url = baseUrl.toStdString();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // Only the handshake: the certificate is read so the user can judge it; no request goes out.
    curl_easy_setopt(curl, CURLOPT_CONNECT_ONLY, 1L);
    // Nothing is pinned yet, and a self-signed certificate would fail verification before it could
    // be shown to the user.
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
    curl_easy_setopt(curl, CURLOPT_CERTINFO, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    const CURLcode code = curl_easy_perform(curl);
    if (code != CURLE_OK) {
        if (error) *error = QString::fromUtf8(curl_easy_strerror(code));
        return std::nullopt;
    }
    curl_certinfo* info = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_CERTINFO, &info) != CURLE_OK || !info || info->num_of_certs < 1) {
        if (error) *error = QStringLiteral("The server showed no certificate");
        return std::nullopt;
    }
    // Entry 0 is the server's own certificate; its issuers follow. Each list item reads
    // "name:value", and the PEM text stands after the five characters of "Cert:".
    for (curl_slist* entry = info->certinfo[0]; entry; entry = entry->next) {
        const QByteArray line(entry->data);
        if (!line.startsWith("Cert:")) continue;
        ServerIdentity identity;
        identity.certificatePem = line.mid(5);
        if (!identity.certificatePem.endsWith('\n')) identity.certificatePem.append('\n');
        identity.fingerprint = fingerprintOf(identity.certificatePem);
        if (!identity.fingerprint.isEmpty()) return identity;
    }
    if (error) *error = QStringLiteral("The server's certificate could not be read");
    return std::nullopt;
}

// Hashes the decoded bytes, not the PEM text, so line breaks or text around the block do not
// change the result.
QString RemoteEndpoint::fingerprintOf(const QByteArray& certificatePem) {
    static const QByteArray begin = "-----BEGIN CERTIFICATE-----";
    static const QByteArray end = "-----END CERTIFICATE-----";
    const qsizetype from = certificatePem.indexOf(begin);
    const qsizetype to = certificatePem.indexOf(end, from);
    if (from < 0 || to < 0) return {};
    QByteArray base64 = certificatePem.mid(from + begin.size(), to - from - begin.size());
    // Strict decoding below fails on white space, so it goes first: "MIIB\r\nAbCd" becomes "MIIB
    // AbCd", then "MIIBAbCd".
    base64 = base64.simplified().replace(' ', QByteArray());
    const auto der = QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
    if (!der || der.decoded.isEmpty()) return {};
    // The 32 hash bytes become 95 characters, 64 digits and 31 colons; bytes 0a ff read "0A:FF".
    return QString::fromLatin1(
        QCryptographicHash::hash(der.decoded, QCryptographicHash::Sha256).toHex(':').toUpper());
}

}  // namespace quorvel

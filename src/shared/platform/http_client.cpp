/*
 * Performs a blocking GET through libcurl and turns the outcome into either a response or an error
 * text. get() makes sure the library is initialised, sets up a handle and header list owned by
 * smart pointers, and lets appendBody collect the received bytes in a local buffer that becomes
 * the response body. Handle, list and buffers belong to the single call; the result of the
 * one-time initialisation is the only state that calls share. bodyAsUtf8() runs later, on demand,
 * and picks its decoder from the stored Content-Type.
 */
#include "shared/platform/http_client.h"

#include <QList>
#include <QStringDecoder>

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace quorvel {

namespace {

constexpr long kMaxRedirects = 5;

// curl_global_init is not thread-safe itself; run it once for the whole process.
bool ensureCurlInitialised() {
    static std::once_flag once;
    static bool initialised = false;
    std::call_once(once, [] { initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
    return initialised;
}

// libcurl calls this once per received chunk. It must return the full byte count, since any other
// number makes libcurl abort the transfer with a write error.
size_t appendBody(char* data, size_t size, size_t count, void* userData) {
    auto* body = static_cast<QByteArray*>(userData);
    const size_t bytes = size * count;
    body->append(data, static_cast<qsizetype>(bytes));
    return bytes;
}

struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// For text/html; Charset="ISO-8859-1" the second part matches whatever its case, mid(8) drops the
// eight characters of "charset=", and the quotes are stripped, leaving ISO-8859-1.
QByteArray charsetOf(const QByteArray& contentType) {
    for (const QByteArray& part : contentType.split(';')) {
        const QByteArray trimmed = part.trimmed();
        if (trimmed.toLower().startsWith("charset=")) {
            QByteArray name = trimmed.mid(8).trimmed();
            if (name.size() >= 2 && name.startsWith('"') && name.endsWith('"'))
                name = name.mid(1, name.size() - 2);
            return name;
        }
    }
    return {};
}

}  // namespace

QByteArray HttpResponse::bodyAsUtf8() const {
    const QByteArray charset = charsetOf(contentType);
    const QByteArray name = charset.toLower();
    if (name.isEmpty() || name == "utf-8" || name == "utf8") return body;
    QStringDecoder decoder(charset.constData());
    if (!decoder.isValid()) return body;
    const QString text = decoder.decode(body);
    return text.toUtf8();
}

HttpResult HttpClient::get(const HttpRequest& request) const {
    HttpResult result;
    if (!ensureCurlInitialised()) {
        result.error = QStringLiteral("HTTP client could not be initialised");
        return result;
    }
    std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
    if (!handle) {
        result.error = QStringLiteral("HTTP client could not be initialised");
        return result;
    }
    CURL* curl = handle.get();

    std::unique_ptr<curl_slist, SlistDeleter> headerList;
    for (const auto& [name, value] : request.headers) {
        const QByteArray line = name + ": " + value;
        // On failure the append returns null and leaves the old list intact, still owned by
        // headerList. On success it returns the head, which is the same pointer once the list has
        // an entry; hence the release() before reset(), which would otherwise free the list just
        // extended.
        curl_slist* extended = curl_slist_append(headerList.get(), line.constData());
        if (!extended) {
            result.error = QStringLiteral("out of memory building request headers");
            return result;
        }
        (void)headerList.release();
        headerList.reset(extended);
    }

    QByteArray body;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    const QByteArray url = request.url.toUtf8();
    const long timeoutMs = static_cast<long>(request.timeout.count());
    const long connectMs = static_cast<long>(request.connectTimeout.count());

    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
    // Signals do not mix with worker threads; time-outs still hold without them.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // libcurl reads 0 as "no limit" for the whole transfer and as its own long default for
    // connecting, so zero and negative values become 1 ms.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeoutMs > 0 ? timeoutMs : 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, connectMs > 0 ? connectMs : 1L);
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Quorvel/" QUORVEL_VERSION);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headerList.get());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &appendBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);

    const CURLcode code = curl_easy_perform(curl);
    // Only transport failures end here. A 404 or 500 still gives CURLE_OK and is returned as a
    // response with that status.
    if (code != CURLE_OK) {
        result.error = errorBuffer[0] != '\0' ? QString::fromUtf8(errorBuffer)
                                              : QString::fromUtf8(curl_easy_strerror(code));
        return result;
    }

    HttpResponse response;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
    char* contentType = nullptr;
    // The string belongs to the handle and goes away with it, so it is copied into the response.
    if (curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &contentType) == CURLE_OK && contentType)
        response.contentType = QByteArray(contentType);
    response.body = std::move(body);
    result.response = std::move(response);
    return result;
}

}  // namespace quorvel

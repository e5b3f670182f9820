/*
 * Writes and reads the links that account mails carry. toUrl and fromUrl share modeName, so both
 * directions agree on the spelling of a mode, and findInText hands each candidate in a longer text
 * to fromUrl.
 */
#include "shared/auth/email_action_link.h"

#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

namespace quorvel {

QString EmailActionLink::modeName(Mode mode) {
    return mode == Mode::VerifyEmail ? QStringLiteral("verifyEmail") : QStringLiteral("resetPassword");
}

QString EmailActionLink::toUrl(const QString& baseUrl) const {
    QUrl url(baseUrl);
    // Starts from the base's own query so its parameters survive: "?lang=de" becomes
    // "?lang=de&mode=verifyEmail&oobCode=...".
    QUrlQuery query(url);
    query.addQueryItem(QStringLiteral("mode"), modeName(mode));
    query.addQueryItem(QStringLiteral("oobCode"), code);
    url.setQuery(query);
    return url.toString(QUrl::FullyEncoded);
}

std::optional<EmailActionLink> EmailActionLink::fromUrl(const QString& url) {
    const QUrlQuery query(QUrl(url.trimmed()));
    const QString mode = query.queryItemValue(QStringLiteral("mode"), QUrl::FullyDecoded);
    const QString code = query.queryItemValue(QStringLiteral("oobCode"), QUrl::FullyDecoded);
    // A missing item reads as an empty string, so this covers both an absent and an empty code.
    if (code.isEmpty()) return std::nullopt;
    if (mode == modeName(Mode::VerifyEmail)) return EmailActionLink{Mode::VerifyEmail, code};
    if (mode == modeName(Mode::ResetPassword)) return EmailActionLink{Mode::ResetPassword, code};
    return std::nullopt;
}

std::optional<EmailActionLink> EmailActionLink::findInText(const QString& text) {
    static const QRegularExpression candidate(QStringLiteral("\\S+[?&]oobCode=\\S+"));
    auto matches = candidate.globalMatch(text);
    while (matches.hasNext()) {
        // A candidate with an unknown mode or an empty code is passed over, and the search goes on
        // to the next one.
        if (auto link = fromUrl(matches.next().captured(0))) return link;
    }
    return std::nullopt;
}

}  // namespace quorvel

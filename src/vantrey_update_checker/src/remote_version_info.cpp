/*
 * Turns the bytes of a release document into a RemoteVersionInfo, or throws. fromBody() checks
 * that they are JSON with an object at the top and hands it to fromJson(), which checks the types
 * of all listed members before it reads the first value, so no half-filled result comes out.
 */
#include "vantrey_update_checker/src/remote_version_info.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace quorvel {

namespace {

// The members the document may carry, with their types; the other platforms' members are checked as well,
// so a malformed document is refused whole.
const char* const kNumberMembers[] = {"webBuildNumber",   "androidBuildNumber", "windowsBuildNumber",
                                      "linuxBuildNumber", "minWebBuild",        "minAndroidBuild",
                                      "minWindowsBuild",  "minLinuxBuild"};
const char* const kStringMembers[] = {"androidVersion",     "apkUrl",        "windowsInstallerUrl",
                                      "linuxPackageUrl",    "iosAppStoreId", "releaseNotes",
                                      "linuxReleasePageUrl"};

// Gives messages such as: version.json: "minLinuxBuild" is not a number.
[[noreturn]] void wrongType(const char* member, const char* expected) {
    throw std::runtime_error(std::string("version.json: \"") + member + "\" is not a " + expected);
}

// Truncated toward zero; a number too large for a build counts as the largest build.
qint64 wholeNumber(double value) {
    const double truncated = std::trunc(value);
    // The largest qint64 has no exact double and rounds up to 2^63, one past the range. Hence >=
    // below: casting 2^63 itself would be undefined. In range, 42.9 gives 42 and -3.7 gives -3.
    constexpr double kMax = static_cast<double>(std::numeric_limits<qint64>::max());
    if (truncated >= kMax) return std::numeric_limits<qint64>::max();
    if (truncated <= -kMax) return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(truncated);
}

// An explicit null counts as absent, so it passes the type checks and the member keeps its
// default.
bool present(const QJsonObject& json, const char* member) {
    const QJsonValue value = json.value(QLatin1String(member));
    return !value.isUndefined() && !value.isNull();
}

}  // namespace

RemoteVersionInfo RemoteVersionInfo::fromJson(const QJsonObject& json) {
    for (const char* member : kNumberMembers) {
        if (present(json, member) && !json.value(QLatin1String(member)).isDouble())
            wrongType(member, "number");
    }
    for (const char* member : kStringMembers) {
        if (present(json, member) && !json.value(QLatin1String(member)).isString())
            wrongType(member, "string");
    }
    RemoteVersionInfo info;
    info.apkUrl = json.value(QLatin1String("apkUrl")).toString();
    // An absent or null number becomes 0, the same as the field's default.
    info.linuxBuildNumber = wholeNumber(json.value(QLatin1String("linuxBuildNumber")).toDouble(0));
    info.linuxPackageUrl = json.value(QLatin1String("linuxPackageUrl")).toString();
    info.linuxReleasePageUrl = json.value(QLatin1String("linuxReleasePageUrl")).toString();
    info.minLinuxBuild = wholeNumber(json.value(QLatin1String("minLinuxBuild")).toDouble(0));
    return info;
}

RemoteVersionInfo RemoteVersionInfo::fromBody(const QByteArray& body) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    // Tested before isObject(), since a failed parse yields a null document, which would be
    // reported as a missing object.
    if (error.error != QJsonParseError::NoError)
        throw std::runtime_error("version.json is not JSON: " + error.errorString().toStdString());
    if (!document.isObject()) throw std::runtime_error("version.json is not a JSON object");
    return fromJson(document.object());
}

}  // namespace quorvel

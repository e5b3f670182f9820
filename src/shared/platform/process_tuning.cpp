#include "shared/platform/process_tuning.h"

#include <QByteArray>
#include <QFileInfo>
#include <QtGlobal>

#include <malloc.h>

#include <ctime>

namespace quorvel {

namespace {

constexpr int kTrimThreshold = 256 * 1024 * 1024;
// The largest block the allocator takes from its heaps rather than mapping on its own.
constexpr int kMmapThreshold = 32 * 1024 * 1024;

}  // namespace

void ProcessTuning::apply() {
    pinLocalTimeZone();
    keepFreedMemory();
}

void ProcessTuning::pinLocalTimeZone() {
    if (qEnvironmentVariableIsSet("TZ")) return;
    if (!QFileInfo::exists(QStringLiteral("/etc/localtime"))) return;
    qputenv("TZ", QByteArrayLiteral(":/etc/localtime"));
    tzset();
}

void ProcessTuning::keepFreedMemory() {
#ifdef __GLIBC__
    mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
    mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
#endif
}

}  // namespace quorvel

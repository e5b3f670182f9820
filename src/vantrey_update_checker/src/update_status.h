#pragma once

namespace quorvel {

// What the last successful check found. The numbering is shared with the other platforms' builds of the
// checker; the indices missing here belong to their update paths.
enum class UpdateStatus {
    upToDate = 0,
    webRefresh = 1,     // the web build's path; never produced here
    windowsUpdate = 4,  // the Windows installer's path; never produced here
    linuxUpdate = 5,    // a newer Linux package is published
};

// How the Android build installs its update; kept for the shared configuration, unused on the desktop.
enum class AndroidUpdateChannel {
    apk = 1,
};

}  // namespace quorvel

#pragma once

#include <QString>
#include <QUrl>

#include <chrono>

namespace quorvel {

// Opens a file or an address with the program the desktop has set up for it, and says whether that really
// happened. (Qt's own openUrl answers "opened" as soon as xdg-open starts, even when nothing can open the
// file.) A missing handler is found before anything starts: xdg-mime names none for the file's type or the
// address's scheme.
class DesktopOpener {
  public:
    struct Result {
        bool opened = false;
        QString kind;     // why not, in one word: "noAppToOpen" or "openFailed"
        QString message;  // what to tell the user
    };

    // The desktop's tools; tests put stand-ins in their place.
    struct Tools {
        QString xdgMime = QStringLiteral("xdg-mime");
        QString xdgOpen = QStringLiteral("xdg-open");
        // How long xdg-open may take to hand over; one still running then has started the program.
        std::chrono::milliseconds handOver{std::chrono::seconds(5)};
    };

    // Blocks until the handler has started (at most a few seconds): call it off the UI thread or accept
    // the wait.
    static Result open(const QUrl& url);
    static Result open(const QUrl& url, const Tools& tools);

    // The type xdg-mime is asked about: the file's MIME type, or "x-scheme-handler/<scheme>".
    static QString handlerTypeFor(const QUrl& url);
};

}  // namespace quorvel

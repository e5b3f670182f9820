#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class QLocalServer;
class QLockFile;

namespace quorvel {

// Keeps one running copy of the program per user and database. The first copy takes a lock file and listens
// on a local socket; a later start finds the lock held, hands its arguments to the running copy over the
// socket and exits. Both files live in a folder only the user can enter. A lock or socket left behind by a
// crash is noticed (the lock names a process that is gone) and replaced.
class SingleInstance : public QObject {
    Q_OBJECT
  public:
    enum class Role {
        primary,    // this copy runs the program; arguments of later starts arrive through received()
        secondary,  // another copy runs and took the arguments; this one should exit
        alone,      // neither could be arranged (no private folder, a copy that does not answer); run anyway
    };

    // The socket and lock of a database: a short hash of its absolute path inside the user's runtime folder
    // (or directory when given).
    static QString socketPathFor(const QString& databasePath, const QString& directory = {});

    explicit SingleInstance(QString socketPath, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Becomes the running copy, or hands arguments to the one that runs. Blocks for at most timeoutMs while a
    // copy that is starting up begins to listen.
    Role start(const QStringList& arguments, int timeoutMs = 5000);

    Role role() const { return role_; }
    QString socketPath() const { return socketPath_; }
    // Why the last start ended alone; empty otherwise.
    QString errorString() const { return error_; }

    // Hands arguments to the copy listening on socketPath; true once that copy confirmed it took them.
    static bool send(const QString& socketPath, const QStringList& arguments, int timeoutMs);

  signals:
    // A later start handed these arguments over (possibly none: it only asks for the window).
    void received(const QStringList& arguments);

  private:
    bool listen();
    void acceptConnections();

    QString socketPath_;
    Role role_ = Role::alone;
    QString error_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer* server_ = nullptr;
};

}  // namespace quorvel

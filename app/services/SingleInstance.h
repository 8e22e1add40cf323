#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

namespace aurel {

// Keeps the player to one running copy per user. The first start listens on a local
// socket; a later start connects to it, sends "show" so that the running window comes
// to the front, and then ends without showing anything.
//
// The socket is a file "AurelPlayer.SingleInstance" in the user's own runtime folder
// ($XDG_RUNTIME_DIR, mode 0700) and is itself user-only. It is never put in the shared
// temporary folder: there any local user could take the name first and make every
// start of the player believe it is a duplicate.
//
// GUI thread only: the server and its connections live in the GUI thread's event loop.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    // The socket of this user's player: socketName() in the per-user runtime folder
    // (QStandardPaths::RuntimeLocation). Empty when the user has no usable runtime
    // folder; the player then runs without a guard rather than fall back to a folder
    // that others can write to.
    static QString socketPath();
    static QString socketName();

    // On socketPath().
    explicit SingleInstance(QObject* parent = nullptr);
    // On the given full path (tests use their own); an empty path means no guard.
    SingleInstance(const QString& path, QObject* parent);

    // Call once. False when another instance answered on the socket within 800 ms: it
    // has been sent "show", and this process is the duplicate. True otherwise: this
    // process now listens on the socket, or, when even a second attempt to listen
    // fails (or there is no path), runs unguarded; see guarding().
    bool claim();

    // True while this process listens on the socket.
    bool guarding() const;
    QString path() const;

signals:
    // A later start asked this instance to come to the front. Emitted on the GUI thread,
    // once per connection; what the caller sent is read and dropped unexamined.
    void activationRequested();

private:
    bool listen();
    void takeConnections();

    QString socketFile;
    // Owned by this object; null until claim() listens, and when listening failed.
    QLocalServer* server = nullptr;
};

} // namespace aurel

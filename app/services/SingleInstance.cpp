#include "app/services/SingleInstance.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

namespace aurel {

namespace {

constexpr const char* kSocketName = "AurelPlayer.SingleInstance";
constexpr const char* kShowMessage = "show";
// How long a start waits for a running instance to accept, and for "show" to leave.
constexpr int kConnectWaitMs = 800;
constexpr int kWriteWaitMs = 300;

} // namespace

QString SingleInstance::socketName()
{
    return QString::fromLatin1(kSocketName);
}

QString SingleInstance::socketPath()
{
    // Qt hands out the runtime folder only when it is a folder of this user with mode
    // 0700 (it tightens a looser mode of the user's own folder); otherwise the result
    // is empty.
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty())
        return {};
    return runtime + QLatin1Char('/') + socketName();
}

SingleInstance::SingleInstance(QObject* parent)
    : SingleInstance(socketPath(), parent)
{
}

SingleInstance::SingleInstance(const QString& path, QObject* parent)
    : QObject(parent)
    , socketFile(path)
{
}

bool SingleInstance::claim()
{
    if (socketFile.isEmpty())
        return true;

    {
        QLocalSocket probe;
        probe.connectToServer(socketFile, QIODevice::ReadWrite);
        if (probe.waitForConnected(kConnectWaitMs)) {
            probe.write(kShowMessage);
            probe.flush();
            probe.waitForBytesWritten(kWriteWaitMs);
            return false;
        }
    }

    // Nobody answered: whatever is at the path is left over from a run that ended
    // without cleaning up (or belongs to nothing), so it is removed before listening.
    // A second failure leaves the process unguarded: it still runs as the first
    // instance, and later starts will do the same.
    if (!listen())
        listen();
    return true;
}

bool SingleInstance::listen()
{
    delete server;
    server = new QLocalServer(this);
    // The socket file gets mode 0600 from the start (Qt binds it in a private folder and
    // moves it into place), so no other user can connect to it.
    server->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(socketFile);
    if (!server->listen(socketFile)) {
        delete server;
        server = nullptr;
        return false;
    }
    connect(server, &QLocalServer::newConnection, this, &SingleInstance::takeConnections);
    return true;
}

void SingleInstance::takeConnections()
{
    while (QLocalSocket* connection = server->nextPendingConnection()) {
        // The content is not examined: any connection of this user means "come to the
        // front". What has arrived is read only to empty the socket before it closes.
        connection->readAll();
        connection->close();
        connection->deleteLater();
        emit activationRequested();
    }
}

bool SingleInstance::guarding() const
{
    return server && server->isListening();
}

QString SingleInstance::path() const
{
    return socketFile;
}

} // namespace aurel

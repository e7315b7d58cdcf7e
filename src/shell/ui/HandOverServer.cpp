#include "shell/ui/HandOverServer.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>
#include <string_view>

#include "shell/SingleInstance.h"

namespace cvp {

HandOverServer::HandOverServer(const QString& socketPath, std::function<bool(const std::string&)> onPath,
                               std::filesystem::path dataFolder, QObject* parent)
    : QObject(parent),
      address_(std::make_unique<SocketAddressPath>(socketPath.toStdString())),
      onPath_(std::move(onPath)),
      dataFolder_(std::move(dataFolder)) {
    const QString path = QString::fromStdString(address_->Path());
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // We hold the instance lock, so a socket file left there is stale.
    QLocalServer::removeServer(path);
    server_->listen(path);
    connect(server_, &QLocalServer::newConnection, this, &HandOverServer::OnConnection);
}

// The server removes its socket file through the address it listens on,
// while the folder's descriptor is still open.
HandOverServer::~HandOverServer() { delete server_; }

bool HandOverServer::Listening() const { return server_->isListening(); }

void HandOverServer::OnConnection() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        auto buffer = std::make_shared<QByteArray>();
        QPointer<QLocalSocket> guard(socket);
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // A peer that never finishes its message is dropped.
        QTimer::singleShot(5000, socket, [guard] {
            if (guard)
                guard->abort();
        });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer] {
            buffer->append(socket->read(static_cast<qint64>(kMaxHandOverBytes) + 1 - buffer->size()));
            const std::size_t length =
                HandOverMessageLength(std::string_view(buffer->constData(), static_cast<std::size_t>(buffer->size())));
            if (length == 0 && buffer->size() <= static_cast<qsizetype>(kMaxHandOverBytes))
                return;
            HandOverReply reply = HandOverReply::Rejected;
            if (length > 0) {
                std::string message(buffer->constData(), length - 1);
                const std::string folder = HandOverDataFolder(message);
                if (auto path = AcceptHandOver(message); path && onPath_) {
                    // The file's jobs would go into this folder's queue, with
                    // its servers and save folders: not the sender's.
                    if (!folder.empty() && !dataFolder_.empty() && !SameDataFolder(folder, dataFolder_))
                        reply = HandOverReply::OtherDataFolder;
                    else
                        reply = onPath_(*path) ? HandOverReply::Taken : HandOverReply::Ending;
                }
            }
            const char byte = static_cast<char>(reply);
            socket->write(&byte, 1);
            socket->flush();
            socket->disconnectFromServer();
        });
    }
}

}  // namespace cvp

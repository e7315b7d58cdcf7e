#include "shell/ui/HandOverServer.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>

#include "shell/SingleInstance.h"

namespace cvp {

HandOverServer::HandOverServer(const QString& socketPath, std::function<bool(const std::string&)> onPath,
                               QObject* parent)
    : QObject(parent), onPath_(std::move(onPath)) {
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // We hold the instance lock, so a socket file left there is stale.
    QLocalServer::removeServer(socketPath);
    server_->listen(socketPath);
    connect(server_, &QLocalServer::newConnection, this, &HandOverServer::OnConnection);
}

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
            int zero = buffer->indexOf('\0');
            if (zero < 0 && buffer->size() <= static_cast<qsizetype>(kMaxHandOverBytes))
                return;
            HandOverReply reply = HandOverReply::Rejected;
            if (zero >= 0) {
                std::string message(buffer->constData(), static_cast<std::size_t>(zero));
                if (auto path = AcceptHandOver(message); path && onPath_)
                    reply = onPath_(*path) ? HandOverReply::Taken : HandOverReply::Ending;
            }
            const char byte = static_cast<char>(reply);
            socket->write(&byte, 1);
            socket->flush();
            socket->disconnectFromServer();
        });
    }
}

}  // namespace cvp

#include "shell/ui/LogindPower.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QUuid>

namespace cvp {

namespace {
const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kPath = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");
// The questions are answered at once; an action may wait for the user's
// password when logind asks for it.
constexpr int kAskMs = 3000;
constexpr int kActMs = 120000;
}  // namespace

LogindPowerActions::LogindPowerActions(QString busAddress)
    : connectionName_(QStringLiteral("cvp-logind-") + QUuid::createUuid().toString(QUuid::WithoutBraces)) {
    if (busAddress.isEmpty())
        QDBusConnection::connectToBus(QDBusConnection::SystemBus, connectionName_);
    else
        QDBusConnection::connectToBus(busAddress, connectionName_);
}

LogindPowerActions::~LogindPowerActions() { QDBusConnection::disconnectFromBus(connectionName_); }

bool LogindPowerActions::Can(const char* method) {
    QDBusConnection bus(connectionName_);
    if (!bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kManager, QString::fromLatin1(method));
    QDBusMessage reply = bus.call(call, QDBus::Block, kAskMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    const QString answer = reply.arguments().constFirst().toString();
    return answer == QLatin1String("yes") || answer == QLatin1String("challenge");
}

bool LogindPowerActions::Do(const char* method, std::string& error) {
    QDBusConnection bus(connectionName_);
    if (!bus.isConnected()) {
        error = "The system's login manager (logind) cannot be reached.";
        return false;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kManager, QString::fromLatin1(method));
    // Interactive: logind may ask for the user's password.
    call << true;
    QDBusMessage reply = bus.call(call, QDBus::Block, kActMs);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return true;
    error = reply.errorMessage().isEmpty() ? reply.errorName().toStdString() : reply.errorMessage().toStdString();
    if (error.empty())
        error = "The system's login manager (logind) did not answer.";
    return false;
}

}  // namespace cvp

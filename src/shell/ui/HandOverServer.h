#pragma once
#include <QObject>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

class QLocalServer;

namespace cvp {

class SocketAddressPath;

// The receiving end of the single-instance hand-over: a local socket in the
// private runtime folder. Each accepted message that names an existing .nzb
// file is passed to `onPath`, which says whether the program took it (false:
// it is ending); every message is answered (HandOverReply). A message from a
// start on another data folder than `dataFolder` is not taken.
class HandOverServer : public QObject {
    Q_OBJECT
public:
    HandOverServer(const QString& socketPath, std::function<bool(const std::string&)> onPath,
                   std::filesystem::path dataFolder = {}, QObject* parent = nullptr);
    ~HandOverServer() override;
    bool Listening() const;

private:
    void OnConnection();
    // Where the server listens; its folder stays reachable while it does.
    std::unique_ptr<SocketAddressPath> address_;
    QLocalServer* server_ = nullptr;
    std::function<bool(const std::string&)> onPath_;
    std::filesystem::path dataFolder_;
};

}  // namespace cvp

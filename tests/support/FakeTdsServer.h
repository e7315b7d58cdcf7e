#pragma once
// The least of a SQL Server that a TDS client (FreeTDS) can log in to, on
// 127.0.0.1: PRELOGIN without encryption, then LOGIN7 answered either with
// an ERROR token and DONE (a refused login, with the server's error number)
// or with LOGINACK and DONE; SQL batches after a login are answered with
// DONE until `batchesBeforeDrop` is used up, then the connection is closed
// (a lost server), or closed right after answering `closeIdleAfter` batches
// (a session ended while idle). One connection at a time, each on the
// listening thread.
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace cvp::test {

class FakeTdsServer {
public:
    struct Script {
        int loginError = 0;  // 0: the login succeeds; else the ERROR token's number
        std::string loginMessage = "Login failed.";
        int batchesBeforeDrop = 1000;
        // Answers this many batches of the first session and then ends it
        // at once, while the client is idle (as a server's idle time-out or
        // restart does); 0: never.
        int closeIdleAfter = 0;
    };

    explicit FakeTdsServer(Script script);
    ~FakeTdsServer();
    FakeTdsServer(const FakeTdsServer&) = delete;
    FakeTdsServer& operator=(const FakeTdsServer&) = delete;

    int Port() const { return port_; }
    int Logins() const { return logins_; }
    int Batches() const { return batches_; }
    // Sessions the server has closed (ended, dropped or refused).
    int Closed() const { return closed_; }
    // The next batch is answered with an ERROR token of this number (and
    // class 13, as a deadlock victim's) instead of a plain DONE.
    void FailNextBatch(int number) { failNext_ = number; }
    // From now on batches are read and never answered, nor is the client's
    // cancel (a server that hangs with the connection still open).
    void StallBatches() { stall_ = true; }
    // A FreeTDS connection string for this server (no encryption, TDS 7.4).
    std::string ConnectionString(const std::string& extra = "UID=sa;PWD=x;") const;

private:
    void Loop();
    void Serve(int fd);
    void HoldOpen(int fd);

    Script script_;
    int listenFd_ = -1;
    int wake_[2] = {-1, -1};
    int port_ = 0;
    std::atomic<int> logins_{0}, batches_{0}, failNext_{0}, closed_{0};
    std::atomic<bool> stall_{false};
    std::thread thread_;
};

}  // namespace cvp::test

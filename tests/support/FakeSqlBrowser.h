#pragma once
// A SQL Server Browser on 127.0.0.1: answers the broadcast question (one
// byte 0x02 on UDP) with a scripted instance list, on its own thread.
#include <atomic>
#include <string>
#include <thread>

namespace cvp::test {

class FakeSqlBrowser {
public:
    // `instances`: the reply's text, "ServerName;H;InstanceName;I;...;;" blocks.
    explicit FakeSqlBrowser(std::string instances);
    ~FakeSqlBrowser();
    FakeSqlBrowser(const FakeSqlBrowser&) = delete;
    FakeSqlBrowser& operator=(const FakeSqlBrowser&) = delete;
    unsigned short Port() const { return port_; }
    int Questions() const { return questions_; }

private:
    std::string reply_;
    int fd_ = -1;
    int wake_[2] = {-1, -1};
    unsigned short port_ = 0;
    std::atomic<int> questions_{0};
    std::thread thread_;
};

}  // namespace cvp::test

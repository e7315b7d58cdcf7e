// The single-instance lock, the runtime folder and the hand-over of a file
// to the running instance.
#include "shell/SingleInstance.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "support/TempDir.h"

namespace cvp {
namespace {

using test::TempDir;
using test::WriteFile;

TEST(SingleInstanceTest, LockIsExclusiveAndHandOverIsChecked) {
    TempDir dir;
    {
        InstanceLock first, second;
        EXPECT_TRUE(first.Acquire(dir / "lock"));
        EXPECT_FALSE(second.Acquire(dir / "lock"));
    }
    InstanceLock again;
    EXPECT_TRUE(again.Acquire(dir / "lock"));  // released with its holder
    EXPECT_EQ(again.Error(), "");
    // A lock that cannot be made counts as first, and says why.
    InstanceLock nowhere;
    EXPECT_TRUE(nowhere.Acquire(dir / "missing" / "lock"));
    EXPECT_NE(nowhere.Error().find("missing/lock"), std::string::npos) << nowhere.Error();

    // The runtime folder: $XDG_RUNTIME_DIR, else a private folder in the
    // temporary folder; none when that cannot be made.
    EXPECT_EQ(RuntimeFolderFrom(dir.Path().c_str(), "/nonexistent"), dir.Path());
    const fs::path own = RuntimeFolderFrom((dir / "gone").c_str(), dir.Path());
    ASSERT_FALSE(own.empty());
    EXPECT_EQ(own.parent_path(), dir.Path());
    EXPECT_EQ(fs::status(own).permissions() & fs::perms::all, fs::perms::owner_all);
    WriteFile(dir / "afile", "x");
    EXPECT_EQ(RuntimeFolderFrom(nullptr, dir / "afile"), fs::path());

    WriteFile(dir / "a.NZB", "<nzb/>");
    auto strip = [](std::string m) { return m.substr(0, m.size() - 1); };  // without the final zero
    EXPECT_EQ(AcceptHandOver(strip(EncodeHandOver((dir / "a.NZB").string()))), (dir / "a.NZB").string());
    EXPECT_FALSE(AcceptHandOver(strip(EncodeHandOver((dir / "missing.nzb").string()))));
    WriteFile(dir / "a.txt", "x");
    EXPECT_FALSE(AcceptHandOver(strip(EncodeHandOver((dir / "a.txt").string()))));
    EXPECT_FALSE(AcceptHandOver((dir / "a.NZB").string()));  // no marker
    EXPECT_FALSE(AcceptHandOver(strip(EncodeHandOver(std::string(5000, 'x') + ".nzb"))));
    // Nobody listens: the send fails quietly.
    EXPECT_EQ(SendHandOverMessage(dir / "no.socket", (dir / "a.NZB").string(), 200), HandOverResult::NoListener);
}

// A running instance as the socket shows it: it holds the instance lock,
// listens on the hand-over socket, reads each message and gives the answer
// `answer` chooses for the n-th one (nothing to close without answering).
class FakeReceiver {
public:
    FakeReceiver(const fs::path& runtime, std::function<std::string(int n)> answer)
        : runtime_(runtime), answer_(std::move(answer)) {
        EXPECT_TRUE(lock_->Acquire(LockFilePath(runtime)));
        listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const SocketAddressPath address(HandOverSocketPath(runtime));
        const std::string& path = address.Path();
        EXPECT_LT(path.size(), sizeof addr.sun_path);
        std::memcpy(addr.sun_path, path.c_str(), std::min(path.size() + 1, sizeof addr.sun_path));
        EXPECT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        EXPECT_EQ(listen(listener_, 4), 0);
        thread_ = std::thread([this] { Serve(); });
    }
    ~FakeReceiver() {
        {
            std::lock_guard<std::mutex> guard(enderMutex_);
            if (ender_.joinable())
                ender_.join();
        }
        End();
    }
    // Ends it from another thread (an answer may ask for it).
    void EndSoon() {
        std::lock_guard<std::mutex> guard(enderMutex_);
        ender_ = std::thread([this] { End(); });
    }
    // The instance ends: the socket goes, then the lock.
    void End() {
        if (thread_.joinable()) {
            shutdown(listener_, SHUT_RDWR);
            thread_.join();
            close(listener_);
            fs::remove(HandOverSocketPath(runtime_));
        }
        lock_.reset();
    }
    std::atomic<int> messages{0};
    std::string LastPath() {
        std::lock_guard<std::mutex> guard(pathMutex_);
        return lastPath_;
    }

private:
    void Serve() {
        for (;;) {
            const int fd = accept(listener_, nullptr, nullptr);
            if (fd < 0)
                return;
            std::string got;
            char c = 0;
            while (recv(fd, &c, 1, 0) == 1 && c != '\0')
                got += c;
            {
                std::lock_guard<std::mutex> guard(pathMutex_);
                lastPath_ = got.substr(1);
            }
            const std::string reply = answer_(++messages);
            if (!reply.empty())
                send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
            close(fd);
        }
    }
    fs::path runtime_;
    std::function<std::string(int)> answer_;
    std::unique_ptr<InstanceLock> lock_ = std::make_unique<InstanceLock>();
    int listener_ = -1;
    std::thread thread_;
    std::mutex pathMutex_;
    std::string lastPath_;
    std::mutex enderMutex_;
    std::thread ender_;
};

// A later start hands its NZB over, or runs in the place of an instance that
// is ending, or says why it could not; it never drops the file quietly.
TEST(SingleInstanceTest, HandOverIsDeliveredOrTheLockTakenOrTheReasonGiven) {
    using namespace std::chrono_literals;
    using Kind = HandOverOutcome::Kind;
    TempDir dir;
    const std::string nzb = (dir / "a.nzb").string();
    WriteFile(nzb, "<nzb/>");
    const std::string taken(1, '\x01'), ending(1, '\x02'), rejected(1, '\x00');
    {
        FakeReceiver running(dir.Path(), [&](int) { return taken; });
        InstanceLock later;
        ASSERT_FALSE(later.Acquire(LockFilePath(dir.Path())));
        const HandOverOutcome o = HandOverOrTakeLock(later, dir.Path(), nzb, 5s);
        EXPECT_EQ(o.What, Kind::Delivered);
        EXPECT_EQ(running.LastPath(), nzb);
        EXPECT_EQ(running.messages, 1);
    }
    {
        // Not an NZB it can read: no second try.
        FakeReceiver running(dir.Path(), [&](int) { return rejected; });
        InstanceLock later;
        const HandOverOutcome o = HandOverOrTakeLock(later, dir.Path(), nzb, 5s);
        EXPECT_EQ(o.What, Kind::Failed);
        EXPECT_EQ(o.Reason, "it did not accept the file");
        EXPECT_EQ(running.messages, 1);
    }
    {
        // Ending: asked again until it is gone, then this start takes the lock.
        FakeReceiver running(dir.Path(), [&](int n) {
            if (n == 2)
                running.EndSoon();
            return ending;
        });
        InstanceLock later;
        const HandOverOutcome o = HandOverOrTakeLock(later, dir.Path(), nzb, 60s);
        EXPECT_EQ(o.What, Kind::LockTaken);
        EXPECT_GE(running.messages, 2);
        InstanceLock another;
        EXPECT_FALSE(another.Acquire(LockFilePath(dir.Path())));  // this start holds it now
    }
    {
        // The lock is held and nobody listens, nor ends: said after the wait.
        InstanceLock holder;
        ASSERT_TRUE(holder.Acquire(LockFilePath(dir.Path())));
        InstanceLock later;
        const HandOverOutcome o = HandOverOrTakeLock(later, dir.Path(), nzb, 300ms);
        EXPECT_EQ(o.What, Kind::Failed);
        EXPECT_EQ(o.Reason, "it does not listen for files handed over");
    }
    {
        // Sent, and the instance never answers: said, and sent only once.
        FakeReceiver hung(dir.Path(), [](int) {
            std::this_thread::sleep_for(std::chrono::milliseconds(600));
            return std::string();
        });
        InstanceLock later;
        const HandOverOutcome o = HandOverOrTakeLock(later, dir.Path(), nzb, 300ms);
        EXPECT_EQ(o.What, Kind::Failed);
        EXPECT_EQ(o.Reason, "it did not answer in time (it may still take the file when it does)");
        hung.End();
        EXPECT_EQ(hung.messages, 1);
    }
    {
        // This start is ended (a termination signal) while it waits for an
        // answer, or for an instance that does not listen yet: it stops
        // waiting and says so, long before its minute is up. The busy one
        // still reads the message it was sent, so that is said as well.
        FakeReceiver busy(dir.Path(), [](int) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2000));
            return std::string();
        });
        InstanceLock later;
        int asked = 0;
        const auto begun = std::chrono::steady_clock::now();
        const HandOverOutcome o = HandOverOrTakeLock(later, dir.Path(), nzb, 60s, {}, [&] { return ++asked > 2; });
        EXPECT_LT(std::chrono::steady_clock::now() - begun, 30s);
        EXPECT_EQ(o.What, Kind::Failed);
        EXPECT_EQ(o.Reason,
                  "this start was ended before the running instance answered (it may still take the file when it "
                  "does)");
        busy.End();
        EXPECT_EQ(busy.messages, 1);
    }
    {
        InstanceLock holder;
        ASSERT_TRUE(holder.Acquire(LockFilePath(dir.Path())));
        InstanceLock later;
        int asked = 0;
        const HandOverOutcome o = HandOverOrTakeLock(later, dir.Path(), nzb, 60s, {}, [&] { return ++asked > 1; });
        EXPECT_EQ(o.What, Kind::Failed);
        EXPECT_EQ(o.Reason, "this start was ended before the running instance took it");
    }
}

}  // namespace
}  // namespace cvp

#include "settings/BodyStorage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "core/base/Ascii.h"
#include "core/base/BodyFiles.h"
#include "core/base/DatabaseEngine.h"
#include "core/db/Query.h"
#include "core/db/ScopedPragma.h"
#include "settings/SettingCoding.h"

namespace cvp {

namespace fs = std::filesystem;

namespace {

int SystemRename(const fs::path& from, const fs::path& to) { return ::rename(from.c_str(), to.c_str()); }

bool Hidden(const fs::path& p) {
    const std::string name = p.filename().string();
    return !name.empty() && name.front() == '.';
}

// Moves entries and remembers each move, so that a failure can put them back.
class Mover {
public:
    explicit Mover(const RenameFunction& rename) : rename_(rename ? rename : RenameFunction(SystemRename)) {}

    bool Move(const fs::path& from, const fs::path& to, std::string& error) {
        std::error_code ec;
        const bool fromDir = fs::is_directory(fs::symlink_status(from, ec));
        if (fromDir && fs::is_directory(fs::symlink_status(to, ec))) {
            // The target folder is there already: its content is merged.
            std::vector<fs::path> children;
            for (const auto& e : fs::directory_iterator(from, ec))
                children.push_back(e.path());
            if (ec) {
                error = from.string() + ": " + ec.message();
                return false;
            }
            for (const fs::path& c : children)
                if (!Move(c, to / c.filename(), error))
                    return false;
            fs::remove(from, ec);
            return true;
        }
        if (rename_(from, to) == 0) {
            log_.emplace_back(from, to);
            return true;
        }
        const int err = errno;
        if (err != EXDEV) {
            error = from.string() + ": " + std::strerror(err);
            return false;
        }
        // Another file system: copy, then remove the source.
        fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks |
                               fs::copy_options::overwrite_existing, ec);
        if (ec) {
            std::error_code ignored;
            fs::remove_all(to, ignored);
            error = from.string() + ": " + ec.message();
            return false;
        }
        fs::remove_all(from, ec);
        if (ec) {
            std::error_code ignored;
            fs::remove_all(to, ignored);
            error = from.string() + ": " + ec.message();
            return false;
        }
        log_.emplace_back(from, to);
        return true;
    }

    // Puts back every entry moved, newest first.
    void Undo() {
        for (auto it = log_.rbegin(); it != log_.rend(); ++it) {
            std::error_code ec;
            fs::create_directories(it->first.parent_path(), ec);
            if (::rename(it->second.c_str(), it->first.c_str()) != 0 && errno == EXDEV) {
                fs::copy(it->second, it->first, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
                if (!ec)
                    fs::remove_all(it->second, ec);
            }
        }
        log_.clear();
    }

private:
    RenameFunction rename_;
    std::vector<std::pair<fs::path, fs::path>> log_;
};

// The body file's text (see BodyFileText) into `out`. Linear whatever the
// line ends: the next LF found is kept while CRs before it end lines.
void CrLfText(std::string_view a, std::string& out) {
    out.clear();
    out.reserve(a.size() + a.size() / 32 + 2);
    const char* const base = a.data();
    const std::size_t size = a.size();
    std::size_t i = 0;
    std::size_t lf = 0;  // the next LF at or after i (size when none); valid while >= i
    bool lfKnown = false;
    while (i < size) {
        if (!lfKnown || lf < i) {
            const void* hit = std::memchr(base + i, '\n', size - i);
            lf = hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - base) : size;
            lfKnown = true;
        }
        const void* cr = std::memchr(base + i, '\r', lf - i);
        if (cr) {
            const std::size_t k = static_cast<std::size_t>(static_cast<const char*>(cr) - base);
            out.append(base + i, k - i);
            out += "\r\n";
            i = k + 1;
            if (i < size && base[i] == '\n')
                ++i;
        } else {
            out.append(base + i, lf - i);
            out += "\r\n";
            i = lf < size ? lf + 1 : size;
        }
    }
}

// The file systems a conversion writes to. Each gets two handles, opened
// before the first file is made on it: the final sync goes through one, so
// that syncfs reports every write-back error since (the kernel reports such
// an error once per open handle, and only those that came after the open);
// the other serves the early flushes, whose errors are left to the final
// sync.
class ConversionSync {
public:
    ConversionSync() = default;
    ~ConversionSync() {
        for (const Watched& w : watched_) {
            ::close(w.Final);
            ::close(w.Early);
        }
    }
    ConversionSync(const ConversionSync&) = delete;
    ConversionSync& operator=(const ConversionSync&) = delete;

    // Adds the file system of the open folder `fd` (named `name` in
    // errors). False with the reason.
    bool Watch(int fd, const std::string& name, std::string& error) {
        struct stat st{};
        if (::fstat(fd, &st) != 0) {
            error = name + ": " + std::strerror(errno);
            return false;
        }
        std::lock_guard lock(mutex_);
        for (const Watched& w : watched_)
            if (w.Device == st.st_dev)
                return true;
        Watched w{st.st_dev, ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC),
                  ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC), name};
        if (w.Final < 0 || w.Early < 0) {
            error = name + ": " + std::strerror(errno);
            if (w.Final >= 0)
                ::close(w.Final);
            if (w.Early >= 0)
                ::close(w.Early);
            return false;
        }
        watched_.push_back(std::move(w));
        return true;
    }

    // Starts the disk work on what was written so far, so that the final
    // sync finds little left. Its errors wait for the final sync.
    void Flush() {
        std::vector<int> fds;
        {
            std::lock_guard lock(mutex_);
            for (const Watched& w : watched_)
                fds.push_back(w.Early);
        }
        for (int fd : fds)
            ::syncfs(fd);
    }

    // Every file written is on the disk. False with the reason.
    bool Final(std::string& error) {
        std::lock_guard lock(mutex_);
        for (const Watched& w : watched_)
            if (::syncfs(w.Final) != 0) {
                error = w.Name + ": " + std::strerror(errno);
                return false;
            }
        return true;
    }

private:
    struct Watched {
        dev_t Device;
        int Final;
        int Early;
        std::string Name;
    };
    std::mutex mutex_;
    std::vector<Watched> watched_;
};

// The files of one conversion. Every message has a folder of its own, which
// the conversion nearly always makes itself, so a file is created under its
// final name at once: no temporary name, no rename, no sync per file. That
// is safe here: until the rows go, the table is where bodies are read from,
// and every file reaches the disk before the transaction that removes the
// rows. A name that exists already (an earlier conversion that did not
// finish) is replaced whole through WriteBodyFile, so a file that was there
// is never left half written.
class ConversionFiles {
public:
    ConversionFiles(fs::path root, ConversionSync& sync) : root_(std::move(root)), sync_(sync) {}
    // The length of the last file written.
    std::size_t LastSize() const { return text_.size(); }
    ~ConversionFiles() {
        for (const auto& [wg, fd] : folders_)
            ::close(fd);
    }
    ConversionFiles(const ConversionFiles&) = delete;
    ConversionFiles& operator=(const ConversionFiles&) = delete;

    bool Write(std::int64_t workgroup, std::string_view header, std::string_view part, std::string_view article,
               std::string& error) {
        const fs::path file = BodyFilePath(root_, workgroup, header, part);
        const int folder = WorkgroupFolder(workgroup, error);
        if (folder < 0)
            return false;
        // Names below the workgroup's folder: the message folder and the file.
        const std::string message = file.parent_path().filename().string();
        const std::string inside = message + "/" + file.filename().string();
        CrLfText(article, text_);
        // The folder is made first (a lookup of a name not there yet costs
        // as much as making it), once for the parts of one message.
        if (message != lastFolder_ || workgroup != lastWorkgroup_) {
            if (::mkdirat(folder, message.c_str(), 0755) != 0 && !IsFolderAt(folder, message)) {
                error = "Corvane Pro was not able to create directory: \r\r" + file.parent_path().string();
                return false;
            }
            lastFolder_ = message;
            lastWorkgroup_ = workgroup;
        }
        int fd = Create(folder, inside);
        if (fd < 0 && errno == EEXIST) {
            if (WriteBodyFile(file, text_, error))
                return true;
            error = file.string() + ": " + error;
            return false;
        }
        if (fd < 0) {
            error = file.string() + ": " + std::strerror(errno);
            return false;
        }
        const char* p = text_.data();
        std::size_t left = text_.size();
        while (left > 0) {
            const ssize_t n = ::write(fd, p, left);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                error = file.string() + ": " + std::strerror(n < 0 ? errno : EIO);
                ::close(fd);
                ::unlinkat(folder, inside.c_str(), 0);
                return false;
            }
            p += n;
            left -= static_cast<std::size_t>(n);
        }
        if (::close(fd) != 0) {
            error = file.string() + ": " + std::strerror(errno);
            ::unlinkat(folder, inside.c_str(), 0);
            return false;
        }
        return true;
    }

private:
    static int Create(int folder, const std::string& inside) {
        return ::openat(folder, inside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    }

    static bool IsFolderAt(int folder, const std::string& name) {
        struct stat st{};
        return errno == EEXIST && ::fstatat(folder, name.c_str(), &st, 0) == 0 && S_ISDIR(st.st_mode);
    }

    // The workgroup's folder, made when missing, held open: the files are
    // made relative to it (a short name lookup each).
    int WorkgroupFolder(std::int64_t workgroup, std::string& error) {
        if (const auto it = folders_.find(workgroup); it != folders_.end())
            return it->second;
        const fs::path dir = root_ / std::to_string(workgroup);
        int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT) {
            if (!MakeFolder(dir, error))
                return -1;
            fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        }
        if (fd < 0) {
            error = "Corvane Pro was not able to create directory: \r\r" + dir.string() + " (" +
                    std::strerror(errno) + ")";
            return -1;
        }
        // Watched before its first file: the workgroup's folder may be a
        // mount of its own, and the root's entry for it may be new.
        if (!sync_.Watch(fd, dir.string(), error) || !WatchRoot(error)) {
            ::close(fd);
            return -1;
        }
        folders_.emplace(workgroup, fd);
        return fd;
    }

    // mkdir, then the parents when they are missing too; a folder made
    // meanwhile is fine, anything else in its place is not.
    static bool MakeFolder(const fs::path& dir, std::string& error) {
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (::mkdir(dir.c_str(), 0755) == 0)
                return true;
            const int err = errno;
            struct stat st{};
            if (err == EEXIST && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                return true;
            if (err != ENOENT || attempt > 0 || !dir.has_relative_path() || dir.parent_path() == dir)
                break;
            std::string ignored;
            if (!MakeFolder(dir.parent_path(), ignored))
                break;
        }
        error = "Corvane Pro was not able to create directory: \r\r" + dir.string();
        return false;
    }

    bool WatchRoot(std::string& error) {
        if (rootWatched_)
            return true;
        const int fd = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            error = root_.string() + ": " + std::strerror(errno);
            return false;
        }
        rootWatched_ = sync_.Watch(fd, root_.string(), error);
        ::close(fd);
        return rootWatched_;
    }

    fs::path root_;
    ConversionSync& sync_;
    bool rootWatched_ = false;
    std::string lastFolder_;
    std::int64_t lastWorkgroup_ = 0;
    std::string text_;
    std::map<std::int64_t, int> folders_;
};

// One row handed to the writers.
struct BodyRow {
    std::int64_t Workgroup = 0;
    std::string Header, Part, Article;
};

// The file writes of a conversion, spread over a few threads. Message
// folders all go into their workgroup's folder, and making one holds that
// folder's lock, but the rest of each file (its inode in the new folder, its
// pages) is independent work, which the threads share while the table is
// read. One more thread starts the disk work early, each time a batch of
// bytes was written, so that the sync before the rows go finds little left.
// The queue is bounded: only a few dozen bodies per writer wait in memory.
// The first failure stops every writer and keeps its reason; what other
// writers had made stays (later conversions replace it).
class ConversionWriters {
public:
    ConversionWriters(const fs::path& root, unsigned threads) {
        for (unsigned i = 0; i < threads; ++i)
            threads_.emplace_back([this, root] { Run(root); });
        flusher_ = std::thread([this] { Flush(); });
    }
    // Left early (an exception): what waits is dropped.
    ~ConversionWriters() {
        {
            std::lock_guard lock(mutex_);
            queue_.clear();
        }
        Stop();
    }
    ConversionWriters(const ConversionWriters&) = delete;
    ConversionWriters& operator=(const ConversionWriters&) = delete;

    // Hands a row over; false once a writer failed. Rows go in batches:
    // one lock and at most one wake-up for many files.
    bool Push(BodyRow&& row) {
        batch_.push_back(std::move(row));
        return batch_.size() < kBatch || PushBatch();
    }

    // Waits until every row handed over is written and on the disk; false
    // with the first failure's reason.
    bool Finish(std::string& error) {
        if (!batch_.empty())
            PushBatch();
        Stop();
        if (!failed_ && written_ > 0 && !sync_.Final(error_))
            failed_ = true;
        if (failed_)
            error = error_;
        return !failed_;
    }

    std::int64_t Written() const {
        std::lock_guard lock(mutex_);
        return written_;
    }

private:
    static constexpr std::size_t kBatch = 16;
    static constexpr std::size_t kQueuedPerWriter = 3;  // batches
    // The early flushes: one per this many bytes written.
    static constexpr std::size_t kFlushBytes = std::size_t{48} << 20;

    std::size_t Capacity() const { return kQueuedPerWriter * threads_.size(); }

    bool PushBatch() {
        std::unique_lock lock(mutex_);
        if (!failed_ && queue_.size() >= Capacity()) {
            ++readerWaiting_;
            notFull_.wait(lock, [&] { return failed_ || queue_.size() < Capacity() / 2; });
            --readerWaiting_;
        }
        if (failed_)
            return false;
        queue_.push_back(std::move(batch_));
        batch_ = {};
        batch_.reserve(kBatch);
        // A wake-up is a system call: only for a writer that sleeps.
        if (writersWaiting_ > 0)
            notEmpty_.notify_one();
        return true;
    }

    void Stop() {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        notEmpty_.notify_all();
        for (auto& t : threads_)
            if (t.joinable())
                t.join();
        {
            std::lock_guard lock(mutex_);
            flusherStop_ = true;
        }
        flushDue_.notify_all();
        if (flusher_.joinable())
            flusher_.join();
    }

    void Flush() {
        std::unique_lock lock(mutex_);
        for (;;) {
            flushDue_.wait(lock, [&] { return flusherStop_ || unflushed_ >= kFlushBytes; });
            if (flusherStop_)
                return;
            unflushed_ = 0;
            lock.unlock();
            sync_.Flush();
            lock.lock();
        }
    }

    void Run(const fs::path& root) {
        ConversionFiles files(root, sync_);
        std::string error;
        for (;;) {
            std::vector<BodyRow> rows;
            {
                std::unique_lock lock(mutex_);
                if (!failed_ && !closed_ && queue_.empty()) {
                    ++writersWaiting_;
                    notEmpty_.wait(lock, [&] { return failed_ || closed_ || !queue_.empty(); });
                    --writersWaiting_;
                }
                if (failed_ || queue_.empty())
                    return;
                rows = std::move(queue_.front());
                queue_.pop_front();
                if (readerWaiting_ > 0 && queue_.size() < Capacity() / 2)
                    notFull_.notify_one();
            }
            std::int64_t done = 0;
            std::size_t bytes = 0;
            bool ok = true;
            for (const BodyRow& row : rows) {
                ok = files.Write(row.Workgroup, row.Header, row.Part, row.Article, error);
                if (!ok)
                    break;
                ++done;
                bytes += files.LastSize();
            }
            std::lock_guard lock(mutex_);
            written_ += done;
            unflushed_ += bytes;
            if (unflushed_ >= kFlushBytes)
                flushDue_.notify_one();
            if (ok)
                continue;
            if (!failed_) {
                failed_ = true;
                error_ = error;
            }
            notFull_.notify_all();
            notEmpty_.notify_all();
            return;
        }
    }

    // First: it outlives every thread that uses it.
    ConversionSync sync_;
    mutable std::mutex mutex_;
    std::condition_variable notEmpty_, notFull_, flushDue_;
    std::deque<std::vector<BodyRow>> queue_;
    std::vector<BodyRow> batch_;  // the reader's, not yet handed over
    bool closed_ = false;
    bool failed_ = false;
    bool flusherStop_ = false;
    int readerWaiting_ = 0;
    int writersWaiting_ = 0;
    std::size_t unflushed_ = 0;
    std::string error_;
    std::int64_t written_ = 0;
    std::vector<std::thread> threads_;
    std::thread flusher_;
};

// Four writers: they overlap the file system's work of their files, but
// every message folder is made under its workgroup folder's lock, so more
// of them mostly queue there (measured: eight took more processor time for
// no gain in time taken).
constexpr unsigned kConversionWriters = 4;

fs::path Normal(const fs::path& p) {
    std::error_code ec;
    fs::path n = fs::weakly_canonical(fs::absolute(p, ec), ec);
    return n.lexically_normal();
}

bool Inside(const fs::path& inner, const fs::path& outer) {
    auto i = inner.begin(), o = outer.begin();
    for (; o != outer.end(); ++o, ++i) {
        if (o->empty())
            continue;  // trailing separator
        if (i == inner.end() || *i != *o)
            return false;
    }
    return true;
}

TaskDialog Box(std::string instruction, std::string content) {
    TaskDialog d;
    d.icon = TaskIcon::Information;
    d.instruction = std::move(instruction);
    d.content = std::move(content);
    return d;
}

// The row BodiesAsFiles ("Yes" when bodies go to files), made when missing.
void StoreBodiesFlag(SettingsRowStore& store, bool asFiles) {
    const std::string flag = asFiles ? "Yes" : "No";
    if (!store.UpdateRow("BodiesAsFiles", flag))
        store.InsertMissing({SettingRow{"BodiesAsFiles", flag}});
}

// The rows the conversion wrote out: every row with a header (nothing else
// writes bodies while it runs). Removing them twice does no harm.
void DeleteWrittenBodies(Connection& conn) {
    Query d(conn);
    d.SQL.Add("delete from wgbodies where HeaderID in (select MessageRef from wgheaders)");
    d.ExecSQL();
}

// After a failure of the second step (the setting and the rows) in a
// transaction of the conversion's own, which is rolled back by now, or went
// with its session: what the database holds decides. On tables without
// transactions, or after a commit whose answer went with the session, the
// setting may name the files already, and some rows may be gone: then the
// bodies are read from the files (every one of them is on the disk) and the
// rows are removed once more. Otherwise the table keeps all its rows.
void SettleAfterFailure(Connection& conn, SettingsRowStore& store, ConvertResult& r) {
    try {
        const SettingRows rows = store.ReadAllRows();
        const auto it = rows.find("BodiesAsFiles");
        if (it == rows.end() || !it->second || !FlagFromText(*it->second))
            return;
        r.AsFiles = true;
        DeleteWrittenBodies(conn);
        r.Ok = true;
        r.Error.clear();
    } catch (const std::exception& e) {
        if (r.AsFiles)
            r.Error = "The bodies are read from their files now, but rows of them are left in the table: " +
                      std::string(e.what());
        else
            r.Error += "\r\rWhether the setting was stored could not be read: " + std::string(e.what());
    }
}

std::string WithoutTrailingSlash(std::string_view text) {
    std::string t(text);
    if (t.size() > 1 && t.back() == '/')
        t.pop_back();
    return t;
}

}  // namespace

bool MoveEntry(const fs::path& from, const fs::path& to, std::string& error, const RenameFunction& rename) {
    Mover m(rename);
    if (m.Move(from, to, error))
        return true;
    m.Undo();
    return false;
}

bool FolderHasEntries(const fs::path& folder) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
        if (!Hidden(e.path()))
            return true;
    return false;
}

bool MoveBodies(const fs::path& from, const fs::path& to, std::string& error, const MoveBodiesHooks& hooks) {
    std::error_code ec;
    if (from.empty() || !fs::is_directory(from, ec))
        return true;
    const fs::path src = Normal(from), dst = Normal(to);
    if (to.empty() || Inside(dst, src)) {
        error = "The new bodies folder " + to.string() + " is the old folder or lies inside it.";
        return false;
    }
    std::vector<fs::path> entries;
    for (const auto& e : fs::directory_iterator(from, ec))
        if (!Hidden(e.path()))
            entries.push_back(e.path());
    if (ec) {
        error = from.string() + ": " + ec.message();
        return false;
    }
    if (entries.empty())
        return true;
    if (!fs::is_directory(to, ec)) {
        fs::create_directories(to, ec);
        if (!fs::is_directory(to)) {
            error = "Unable to create " + to.string() + (ec ? ": " + ec.message() : std::string());
            return false;
        }
    }
    Mover mover(hooks.Rename);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (hooks.Step && !hooks.Step(i, entries.size())) {
            mover.Undo();
            error = "The move was cancelled.";
            return false;
        }
        if (!mover.Move(entries[i], to / entries[i].filename(), error)) {
            mover.Undo();
            return false;
        }
    }
    if (hooks.Step)
        hooks.Step(entries.size(), entries.size());
    return true;
}

std::string BodyFileText(std::string_view a) {
    std::string out;
    CrLfText(a, out);
    return out;
}

ConvertResult ConvertBodiesToFiles(Connection& conn, SettingsRowStore& store, const fs::path& bodiesPath,
                                   const ConvertHooks& hooks) {
    ConvertResult r;
    auto progress = [&](const std::string& h, const std::string& m, int p) {
        if (hooks.Progress)
            hooks.Progress(h, m, p);
    };
    // Two steps. First every body is written and on the disk, while the
    // database only reads. Then the setting names the files and the rows
    // go, in one transaction where the tables have them; where they have
    // none (MariaDB's MyISAM) a failure cannot be rolled back, so the
    // setting is written first: rows are never gone while it still names
    // the table.
    bool filesDone = false;
    const bool callersTransaction = conn.InTransaction();
    // Ended (rolled back) on every path that does not commit it, also when
    // its session went with the server: the connection opens again at its
    // next statement. Inside a caller's transaction the caller owns it.
    std::optional<Transaction> own;
    try {
        std::int64_t total = 0, all = 0;
        {
            Query q(conn);
            q.SQL.Add("select count(*) from wgbodies b inner join wgheaders h on h.MessageRef=b.HeaderID");
            q.Open();
            total = q.Fields(0).AsInteger();
            q.Close();
            q.SQL.Clear();
            q.SQL.Add("select count(*) from wgbodies");
            q.Open();
            all = q.Fields(0).AsInteger();
            q.Close();
        }
        progress("*", std::to_string(total) + " articles...", 0);
        {
            // Pages of rows in key order: the client never holds more than
            // one page of bodies, whatever the engine buffers.
            constexpr int kPage = 256;
            const bool top = conn.EngineKind() == Engine::MSSQL;
            Query q(conn);
            q.SQL.Add(std::string("select ") + (top ? "top " + std::to_string(kPage) + " " : "") +
                      "h.WorkgroupID, b.HeaderID, b.PartID, b.Article from wgbodies b");
            q.SQL.Add("inner join wgheaders h on h.MessageRef=b.HeaderID");
            q.SQL.Add("where b.PartID > :Last");
            q.SQL.Add(std::string("order by b.PartID") + (top ? "" : " limit " + std::to_string(kPage)));
            std::string last;
            int shown = 0;
            std::int64_t handed = 0;
            ConversionWriters writers(bodiesPath, kConversionWriters);
            bool stopped = false;
            while (!stopped) {
                q.ParamByName("Last").SetString(last);
                int rows = 0;
                for (q.Open(); !q.Eof(); q.Next()) {
                    ++rows;
                    BodyRow row;
                    row.Workgroup = q.Fields(0).AsInteger();
                    row.Header.assign(q.Fields(1).AsView());
                    row.Part.assign(q.Fields(2).AsView());
                    row.Article.assign(q.Fields(3).AsView());
                    last = row.Part;
                    if (!writers.Push(std::move(row))) {
                        stopped = true;
                        break;
                    }
                    ++handed;
                    const int percent = total > 0 ? static_cast<int>(handed * 100 / total) : 100;
                    if (percent != shown) {
                        shown = percent;
                        progress("*", "*", percent);
                    }
                }
                q.Close();
                if (rows < kPage)
                    break;
            }
            // Every file is on the disk before anything is changed.
            if (!writers.Finish(r.Error))
                return r;
            r.Written = writers.Written();
            r.Orphans = all - r.Written;
        }
        filesDone = true;
        progress("Removing bodies from database...", "Please wait...", 100);
        // For the delete on the embedded database: the system's library
        // zeroes every page a delete frees (a build default), which for
        // stored bodies means writing each of them once more into the log
        // and again into the file. Wiping them protects nothing here: the
        // same bytes now live in the body files. The connection's setting
        // comes back after.
        const ScopedPragma keep(conn, "secure_delete", "OFF");
        if (!callersTransaction)
            own.emplace(conn);
        StoreBodiesFlag(store, true);
        r.AsFiles = true;
        DeleteWrittenBodies(conn);
        if (own)
            own->Commit();
        r.Ok = true;
    } catch (const std::exception& e) {
        r.Ok = false;
        r.AsFiles = false;
        r.Error = e.what();
        own.reset();
        if (filesDone && !callersTransaction)
            SettleAfterFailure(conn, store, r);
    }
    return r;
}

TaskDialog ConvertQuestion(std::string_view folderText) {
    TaskDialog d = Box("Store article bodies as files?",
                       "Store article bodies in:\r\r" + std::string(folderText) +
                           "?\r\rSet the path in \"Default Folders\" BEFORE applying this change...");
    d.icon = TaskIcon::Question;
    d.commonButtons = kButtonYes | kButtonNo;
    return d;
}

std::optional<TaskDialog> ConvertFolderRefusal(std::string_view folderText) {
    const std::string folder = WithoutTrailingSlash(Trim(folderText));
    std::error_code ec;
    if (!folder.empty() && fs::is_directory(folder, ec))
        return std::nullopt;
    if (!folder.empty()) {
        fs::create_directories(folder, ec);
        if (fs::is_directory(folder, ec))
            return std::nullopt;
    }
    return Box("Could not create body storage directory",
               "Corvane Pro was not able to create directory: \r\r" + std::string(folderText));
}

TaskDialog ConvertFailedBox(const std::string& reason) {
    TaskDialog d = Box("Unable to convert article body data",
                       "Corvane Pro encountered an error while converting article body data to files.");
    d.expandedText = reason;
    return d;
}

std::optional<std::string> DatabaseLine(std::string_view engine, std::string_view catalog, std::string_view host) {
    if (engine == "ADS")
        return std::string("You are using the embedded SQLite database as your database engine");
    if (engine == "MySQL")
        return "You are using MySQL as your database engine, connected to catalog " + std::string(catalog) + " on " +
               std::string(host) + ".";
    if (engine == "MSSQL")
        return "You are using SQL Server as your database engine, connected to catalog " + std::string(catalog) +
               " on " + std::string(host) + ".";
    return std::nullopt;
}

std::optional<TaskDialog> FirstRunRefusal(bool useFileSystem, std::string_view text) {
    const std::string trimmed = Trim(text);
    if (useFileSystem && trimmed.empty())
        return Box("Invalid body folder path", "The body folder path cannot be blank...");
    if (useFileSystem && trimmed.front() != '/')
        return Box("Invalid body folder path", "The specified path \"" + std::string(text) +
                                                   "\" is not valid. Corvane Pro requires an absolute folder path.");
    const std::string folder = WithoutTrailingSlash(text);
    std::error_code ec;
    if (!folder.empty() && fs::is_directory(folder, ec))
        return std::nullopt;
    if (!useFileSystem)
        return std::nullopt;
    fs::create_directories(folder, ec);
    if (fs::is_directory(folder, ec))
        return std::nullopt;
    return Box("Could not create body storage directory",
               "Corvane Pro was not able to create directory: \r\r" + folder);
}

std::string FirstRunBodiesPath(std::string_view text) { return WithoutTrailingSlash(text); }

FirstRunStore FirstRunAnswer(const std::optional<std::pair<bool, std::string>>& answer) {
    FirstRunStore s;
    if (!answer)
        return s;
    s.BodiesAsFiles = answer->first;
    if (answer->first)
        s.BodiesPath = FirstRunBodiesPath(answer->second);
    return s;
}

namespace {
std::mutex g_questionMutex;
FirstRunQuestion g_question;
}  // namespace

void SetFirstRunQuestion(FirstRunQuestion question) {
    std::lock_guard lock(g_questionMutex);
    g_question = std::move(question);
}

FirstRunQuestion CurrentFirstRunQuestion() {
    std::lock_guard lock(g_questionMutex);
    return g_question;
}

void SettleFirstRun(SettingsRowStore& store, IniFile& cvpIni, Settings& values, bool unattended) {
    std::optional<std::pair<bool, std::string>> answer;
    const FirstRunQuestion question = unattended ? FirstRunQuestion() : CurrentFirstRunQuestion();
    if (question) {
        answer = question(values);
    } else {
        answer = std::make_pair(true, values.BodiesPath);
        std::error_code ec;
        fs::create_directories(values.BodiesPath, ec);
    }
    const FirstRunStore s = FirstRunAnswer(answer);
    values.BodiesAsFiles = s.BodiesAsFiles;
    if (s.BodiesPath && *s.BodiesPath != values.BodiesPath) {
        values.BodiesPath = *s.BodiesPath;
        cvpIni.WriteString("Folders", "BodiesPath", values.BodiesPath);
    }
    StoreBodiesFlag(store, s.BodiesAsFiles);
}

}  // namespace cvp

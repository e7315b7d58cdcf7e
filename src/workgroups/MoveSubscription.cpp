#include "workgroups/MoveSubscription.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <system_error>

#include "core/base/BodyFiles.h"
#include "core/base/FileUtils.h"
#include "core/db/Query.h"
#include "schema/PartsTables.h"
#include "schema/Schema108.h"
#include "workgroups/SubscriptionJobs.h"

namespace cvp {

namespace fs = std::filesystem;

bool SubscriptionDropAccepted(const TWorkgroupNodeRef& dragged, const TWorkgroupNodeRef& target) {
    if (dragged.Level < 1 || dragged.Level > 2 || dragged.ParentTag <= 0)
        return false;
    return target.Level == 0 && target.NodeTag > 0;
}

int DraggedWorkgroupID(const TWorkgroupNodeRef& dragged) {
    return dragged.Level == 2 ? dragged.GrandparentTag : dragged.ParentTag;
}

namespace {

bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool SameBytes(const fs::path& a, const fs::path& b) {
    std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
    if (!fa || !fb)
        return false;
    char ba[65536], bb[65536];
    for (;;) {
        fa.read(ba, sizeof ba);
        fb.read(bb, sizeof bb);
        const std::streamsize na = fa.gcount(), nb = fb.gcount();
        if (na != nb || std::memcmp(ba, bb, static_cast<std::size_t>(na)) != 0)
            return false;
        if (na == 0)
            return fa.eof() && fb.eof();
    }
}

// Copies to a temporary name beside the target, flushes it, then gives it
// the target's name, so that a target never exists half-written.
bool CopyFlushed(const fs::path& from, const fs::path& to, std::string& error) {
    const fs::path temp = to.string() + ".moving";
    std::ifstream in(from, std::ios::binary);
    if (!in) {
        error = "cannot read " + from.string();
        return false;
    }
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = "cannot write " + temp.string() + ": " + std::strerror(errno);
        return false;
    }
    char buffer[65536];
    bool ok = true;
    while (ok && in) {
        in.read(buffer, sizeof buffer);
        const std::streamsize n = in.gcount();
        if (n > 0)
            ok = WriteAll(fd, buffer, static_cast<std::size_t>(n));
    }
    ok = ok && in.eof() && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    std::error_code ec;
    if (!ok || !SameBytes(from, temp)) {
        error = "copy of " + from.string() + " failed";
        fs::remove(temp, ec);
        return false;
    }
    fs::rename(temp, to, ec);
    if (ec) {
        error = "cannot name " + to.string() + ": " + ec.message();
        fs::remove(temp, ec);
        return false;
    }
    return true;
}

}  // namespace

bool MoveFileExact(const fs::path& from, const fs::path& to, std::string& error, bool forceCopy) {
    std::error_code ec;
    if (fs::exists(to, ec))
        return true;
    fs::create_directories(to.parent_path(), ec);
    if (!forceCopy && ::rename(from.c_str(), to.c_str()) == 0)
        return true;
    if (!forceCopy && errno != EXDEV) {
        error = "cannot move " + from.string() + ": " + std::strerror(errno);
        return false;
    }
    if (!CopyFlushed(from, to, error))
        return false;
    fs::remove(from, ec);
    return true;
}

TMoveSubscriptionResult MoveSubscription(Connection& gui, int G, int oldW, int newW, bool bodiesAsFiles,
                                         const fs::path& bodiesPath,
                                         const std::function<void(int, int, int)>& progress) {
    if (oldW == newW)
        throw std::invalid_argument("a subscription cannot move onto its own workgroup");
    TMoveSubscriptionResult result;
    const std::string oldParts = PartsTableName(oldW);
    const std::string newParts = PartsTableName(newW);
    // Every header of the group with the parts rows the old table holds for
    // it, for the files after the commit.
    std::map<std::string, std::vector<std::string>> parts;
    {
        Transaction t(gui);
        auto exec = [&](const std::string& sql) {
            Query q(gui);
            q.SQL.Add(sql);
            q.ParamByName("G").SetInt(G);
            if (sql.find(":W") != std::string::npos)
                q.ParamByName("W").SetInt(newW);
            q.ExecSQL();
        };
        {
            Query q(gui);
            q.SQL.Add("select MessageRef from wgheaders where NewsgroupID=:G");
            q.ParamByName("G").SetInt(G);
            for (q.Open(); !q.Eof(); q.Next())
                parts.emplace(q.Fields(0).AsString(), std::vector<std::string>());
            q.Close();
        }
        result.Headers = static_cast<int>(parts.size());
        {
            Query q(gui);
            q.SQL.Add("select p.HeaderID, p.MessageRef from " + oldParts + " p");
            q.SQL.Add("join wgheaders h on h.MessageRef=p.HeaderID where h.NewsgroupID=:G");
            q.ParamByName("G").SetInt(G);
            for (q.Open(); !q.Eof(); q.Next()) {
                parts[q.Fields(0).AsString()].push_back(q.Fields(1).AsString());
                ++result.Parts;
            }
            q.Close();
        }
        // Its jobs store by their WorkgroupID: they move along, or the
        // move waits while a worker holds one.
        MoveSubscriptionJobs(gui, G, oldW, newW);
        exec("update workgrpdtl set WorkgroupID=:W where NewsgroupID=:G");
        exec("update wgheaders set WorkgroupID=:W where NewsgroupID=:G");
        // A part the new table holds already (its MessageRef is the key) is
        // not copied; any other failure ends the move with nothing changed.
        exec(CopyPartsSql(oldParts, newParts, "p.HeaderID in (select MessageRef from wgheaders where NewsgroupID=:G)"));
        exec("delete from " + oldParts + " where HeaderID in (select MessageRef from wgheaders where NewsgroupID=:G)");
        t.Commit();
    }
    if (!bodiesAsFiles || bodiesPath.empty() || !bodiesPath.is_absolute())
        return result;
    const int n = static_cast<int>(parts.size());
    int k = 0, handled = 0;
    for (const auto& [ref, partRefs] : parts) {
        ++k;
        if (progress)
            progress(k, n, handled);
        const fs::path oldFolder = BodyFolder(bodiesPath, oldW, ref);
        std::error_code ec;
        if (!fs::is_directory(oldFolder, ec)) {
            handled += static_cast<int>(partRefs.size());
            continue;
        }
        bool allMoved = true;
        for (const std::string& part : partRefs) {
            ++handled;
            const fs::path source = ExistingBodyFilePath(bodiesPath, oldW, ref, part);
            if (!fs::exists(source, ec))
                continue;
            std::string error;
            if (MoveFileExact(source, BodyFilePath(bodiesPath, newW, ref, part), error))
                ++result.Files;
            else {
                allMoved = false;
                result.FileErrors.push_back(error);
            }
        }
        if (allMoved)
            ShellDeleteFile(oldFolder.string(), bodiesPath);
    }
    return result;
}

}  // namespace cvp

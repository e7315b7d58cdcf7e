#include "settings/BodyStorage.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include "core/base/Ascii.h"
#include "core/base/BodyFiles.h"
#include "core/base/DatabaseEngine.h"
#include "core/db/Query.h"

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
    out.reserve(a.size() + a.size() / 32 + 2);
    std::size_t i = 0;
    while (i < a.size()) {
        std::size_t j = i;
        while (j < a.size() && a[j] != '\r' && a[j] != '\n')
            ++j;
        out.append(a.data() + i, j - i);
        out += "\r\n";
        if (j < a.size() && a[j] == '\r' && j + 1 < a.size() && a[j + 1] == '\n')
            j += 2;
        else if (j < a.size())
            ++j;
        i = j;
    }
    return out;
}

ConvertResult ConvertBodiesToFiles(Connection& conn, SettingsRowStore& store, const fs::path& bodiesPath,
                                   const ConvertHooks& hooks) {
    ConvertResult r;
    auto progress = [&](const std::string& h, const std::string& m, int p) {
        if (hooks.Progress)
            hooks.Progress(h, m, p);
    };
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
            for (;;) {
                q.ParamByName("Last").SetString(last);
                int rows = 0;
                for (q.Open(); !q.Eof(); q.Next()) {
                    ++rows;
                    const std::int64_t wg = q.Fields(0).AsInteger();
                    const std::string_view header = q.Fields(1).AsView();
                    const std::string_view part = q.Fields(2).AsView();
                    last.assign(part);
                    const fs::path file = BodyFilePath(bodiesPath, wg, header, part);
                    std::error_code ec;
                    if (!fs::is_directory(file.parent_path(), ec)) {
                        fs::create_directories(file.parent_path(), ec);
                        if (!fs::is_directory(file.parent_path(), ec)) {
                            r.Error = "Corvane Pro was not able to create directory: \r\r" + file.parent_path().string();
                            return r;
                        }
                    }
                    std::string why;
                    if (!WriteBodyFile(file, BodyFileText(q.Fields(3).AsView()), why)) {
                        r.Error = file.string() + ": " + why;
                        return r;
                    }
                    ++r.Written;
                    const int percent = total > 0 ? static_cast<int>(r.Written * 100 / total) : 100;
                    if (percent != shown) {
                        shown = percent;
                        progress("*", "*", percent);
                    }
                }
                q.Close();
                if (rows < kPage)
                    break;
            }
        }
        // The files reach the disk before their rows go.
        if (r.Written > 0) {
            const int fd = ::open(bodiesPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fd < 0 || ::syncfs(fd) != 0) {
                r.Error = bodiesPath.string() + ": " + std::strerror(errno);
                if (fd >= 0)
                    ::close(fd);
                return r;
            }
            ::close(fd);
        }
        progress("Removing bodies from database...", "Please wait...", 100);
        const bool own = !conn.InTransaction();
        try {
            if (own)
                conn.StartTransaction();
            Query d(conn);
            d.SQL.Add("delete from wgbodies where HeaderID in (select MessageRef from wgheaders)");
            d.ExecSQL();
            if (!store.UpdateRow("BodiesAsFiles", std::string("Yes")))
                store.InsertMissing({SettingRow{"BodiesAsFiles", std::string("Yes")}});
            if (own)
                conn.Commit();
        } catch (...) {
            if (own && conn.InTransaction()) {
                try {
                    conn.Rollback();
                } catch (...) {
                }
            }
            throw;
        }
        r.Orphans = all - r.Written;
        r.Ok = true;
    } catch (const std::exception& e) {
        r.Ok = false;
        r.Error = e.what();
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
    const std::string flag = s.BodiesAsFiles ? "Yes" : "No";
    if (!store.UpdateRow("BodiesAsFiles", flag))
        store.InsertMissing({SettingRow{"BodiesAsFiles", flag}});
}

}  // namespace cvp

#include "support/InnServer.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <cstdlib>
#include <map>
#include <sstream>

#include "support/TempDir.h"
#include "support/TestServices.h"

extern char** environ;

namespace cvp::test {

namespace {

std::string ClientScript() { return std::string(CVP_TEST_SUPPORT_DIR) + "/inn_client.py"; }

std::vector<std::string> Split(const std::string& text, char sep) {
    std::vector<std::string> out;
    std::string::size_type start = 0;
    while (start <= text.size()) {
        auto end = text.find(sep, start);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// The lines of a program's output, without the final empty one.
std::vector<std::string> OutputLines(const std::string& out) {
    std::vector<std::string> lines = Split(out, '\n');
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

bool ValidGroupTag(const std::string& tag) {
    if (tag.empty()) return false;
    for (char c : tag)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_' || c == '+'))
            return false;
    return tag.front() != '.' && tag.back() != '.';
}

}  // namespace

int RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv, std::string& out,
               std::string& err) {
    out.clear();
    err.clear();
    int outPipe[2], errPipe[2];
    if (pipe(outPipe) != 0) return -1;
    if (pipe(errPipe) != 0) {
        close(outPipe[0]);
        close(outPipe[1]);
        return -1;
    }
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    for (const auto& x : extraEnv) {
        std::string name = x.substr(0, x.find('=') + 1);
        std::erase_if(env, [&](const std::string& e) { return e.compare(0, name.size(), name) == 0; });
        env.push_back(x);
    }
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(outPipe[1]);
    close(errPipe[1]);
    if (rc != 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        err = "cannot start " + argv[0] + ": " + std::strerror(rc);
        return -1;
    }
    // Both pipes at once, so that neither fills while the other is read.
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&out, &err};
    int open = 2;
    char buf[65536];
    while (open > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (auto& f : fds)
        if (f.fd >= 0) close(f.fd);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string InnPost::Body() const {
    std::string text = ReadFile(ArticleFile);
    auto at = text.find("\r\n\r\n");
    return at == std::string::npos ? std::string() : text.substr(at + 4);
}

InnServer::InnServer() {
    const char* host = std::getenv("CVP_TEST_INN_HOST");
    const char* port = std::getenv("CVP_TEST_INN_PORT");
    const char* conf = std::getenv("CVP_TEST_INN_CONF");
    const char* ctlinnd = std::getenv("CVP_TEST_INN_CTLINND");
    if (!host || !port || !conf || !ctlinnd) {
        ServiceMissing("The INN test server (CVP_TEST_INN_HOST, _PORT, _CONF, _CTLINND)",
                       "scripts/test.sh runs every test with its servers; to run one test program's INN "
                       "cases, start a private server as root with `bash scripts/inn-test-server.sh start "
                       "/tmp/cvp-inn` and `source /tmp/cvp-inn/env.sh` first");
        return;
    }
    host_ = host;
    port_ = static_cast<std::uint16_t>(std::strtoul(port, nullptr, 10));
    conf_ = conf;
    ctlinnd_ = ctlinnd;
    if (const char* groups = std::getenv("CVP_TEST_INN_GROUPS"))
        for (auto& g : Split(groups, ','))
            if (!g.empty()) startGroups_.push_back(g);
    if (const char* peer = std::getenv("CVP_TEST_INN_PEER"); peer && *peer) peer_ = peer;
    ok_ = port_ != 0;
    if (!ok_) ADD_FAILURE() << "CVP_TEST_INN_PORT is not a port: " << port;
}

InnServer::~InnServer() {
    std::string out, err;
    for (const auto& g : made_) RunProgram({ctlinnd_, "-s", "rmgroup", g}, {"INNCONF=" + conf_}, out, err);
}

std::string InnServer::UniqueTag() {
    static std::atomic<int> counter{0};
    static const long long start = std::chrono::duration_cast<std::chrono::milliseconds>(
                                       std::chrono::system_clock::now().time_since_epoch())
                                       .count() %
                                   100000000;
    return "p" + std::to_string(getpid()) + "t" + std::to_string(start) + "n" + std::to_string(counter++);
}

bool InnServer::Ctlinnd(const std::vector<std::string>& args) {
    if (!ok_) return false;
    std::vector<std::string> argv{ctlinnd_, "-s"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out, err;
    int rc = RunProgram(argv, {"INNCONF=" + conf_}, out, err);
    if (rc != 0) {
        std::string line;
        for (const auto& a : args) line += " " + a;
        ADD_FAILURE() << "ctlinnd" << line << " failed (" << rc << "): " << out << err;
        return false;
    }
    return true;
}

bool InnServer::Python(const std::vector<std::string>& args, std::string& out) {
    if (!ok_) return false;
    std::vector<std::string> argv{SystemPython(), ClientScript()};
    argv.push_back(args.at(0));
    argv.push_back(host_);
    argv.push_back(std::to_string(port_));
    argv.insert(argv.end(), args.begin() + 1, args.end());
    std::string err;
    int rc = RunProgram(argv, {}, out, err);
    if (rc != 0) {
        ADD_FAILURE() << "inn_client.py " << args[0] << " failed (" << rc << "): " << err;
        return false;
    }
    return true;
}

std::string InnServer::NewGroup(const std::string& tag, char flag) {
    if (!ValidGroupTag(tag)) {
        ADD_FAILURE() << "not a group name part: " << tag;
        return {};
    }
    std::string name = "cvpt." + UniqueTag() + "." + tag;
    if (!Ctlinnd({"newgroup", name, std::string(1, flag), "cvp-test"})) return {};
    made_.push_back(name);
    return name;
}

bool InnServer::RemoveGroup(const std::string& name) {
    if (!Ctlinnd({"rmgroup", name})) return false;
    std::erase(made_, name);
    return true;
}

bool InnServer::ChangeGroup(const std::string& name, char flag) {
    return Ctlinnd({"changegroup", name, std::string(1, flag)});
}

bool InnServer::Cancel(const std::string& messageID) { return Ctlinnd({"cancel", messageID}); }

bool InnServer::Seed(const InnSeedOptions& o, const std::filesystem::path& folder, std::vector<InnPost>& posts) {
    posts.clear();
    std::string out;
    std::vector<std::string> args = {"seed",         folder.string(),
                                     "--tag",        UniqueTag(),
                                     "--text",       o.TextGroup,
                                     "--binaries",   o.BinaryGroup,
                                     "--cross",      o.CrossGroup,
                                     "--texts",      std::to_string(o.Texts),
                                     "--files",      std::to_string(o.Files),
                                     "--parts",      std::to_string(o.Parts),
                                     "--part-bytes", std::to_string(o.PartBytes),
                                     "--days",       std::to_string(o.Days),
                                     "--seed",       std::to_string(o.Seed),
                                     "--ext",        o.FileExtension};
    args.insert(args.end(), {"--last-part-bytes", std::to_string(o.LastPartBytes)});
    if (!Python(args, out))
        return false;
    std::vector<std::string> lines;
    try {
        lines = OutputLines(ReadFile(folder / "manifest.tsv"));
    } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
        return false;
    }
    if (lines.empty()) {
        ADD_FAILURE() << "empty manifest.tsv";
        return false;
    }
    std::vector<std::string> columns = Split(lines[0], '\t');
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::vector<std::string> fields = Split(lines[i], '\t');
        if (fields.size() != columns.size()) {
            ADD_FAILURE() << "manifest.tsv line " << i << ": " << lines[i];
            return false;
        }
        std::map<std::string, std::string> row;
        for (std::size_t c = 0; c < columns.size(); ++c) row[columns[c]] = fields[c];
        InnPost p;
        p.ArticleFile = folder / row["file"];
        p.MessageID = row["message_id"];
        p.Newsgroups = Split(row["newsgroups"], ',');
        p.Yenc = row["kind"] == "yenc";
        p.DateUnix = std::strtoll(row["date_unix"].c_str(), nullptr, 10);
        p.Subject = row["subject"];
        p.YencName = row["yenc_name"];
        p.Part = std::atoi(row["part"].c_str());
        p.Total = std::atoi(row["total"].c_str());
        if (!row["data_file"].empty()) p.DataFile = folder / row["data_file"];
        posts.push_back(std::move(p));
    }
    return true;
}

bool InnServer::Post(const std::vector<std::filesystem::path>& files) {
    std::vector<std::string> args{"post"};
    for (const auto& f : files) args.push_back(f.string());
    std::string out;
    return Python(args, out);
}

bool InnServer::Feed(const std::string& group, int count, int days, std::vector<std::string>* ids) {
    std::string out;
    if (!Python({"bulk", group, std::to_string(count), "--tag", UniqueTag(), "--source", peer_, "--days",
                 std::to_string(days)},
                out))
        return false;
    if (ids) *ids = OutputLines(out);
    return true;
}

bool InnServer::ReadOverview(const std::string& group, const std::string& range, std::string& groupReply,
                             std::vector<std::string>& lines) {
    std::vector<std::string> args{"xover", group};
    if (!range.empty()) args.push_back(range);
    std::string out;
    lines.clear();
    groupReply.clear();
    if (!Python(args, out)) return false;
    lines = OutputLines(out);
    if (lines.empty()) {
        ADD_FAILURE() << "inn_client.py xover gave no GROUP reply";
        return false;
    }
    groupReply = lines.front();
    lines.erase(lines.begin());
    return true;
}

bool InnServer::ReadArticle(const std::string& messageID, std::string& text) {
    text.clear();
    TempDir dir("cvpinnart");
    const auto file = dir.Path() / "article";
    std::string out;
    if (!Python({"article", messageID, file.string()}, out)) return false;
    try {
        text = ReadFile(file);
    } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
        return false;
    }
    return true;
}

std::uint16_t InnServer::NoPostPort() const {
    const char* port = std::getenv("CVP_TEST_INN_NOPOST_PORT");
    const auto value = port ? std::strtoul(port, nullptr, 10) : 0;
    if (value == 0 || value > 65535)
        ADD_FAILURE() << "The post-less nnrpd of the INN test server is not running (CVP_TEST_INN_NOPOST_PORT)";
    return static_cast<std::uint16_t>(value);
}

namespace {
std::uint16_t PortFromEnv(const char* name, const char* what) {
    const char* port = std::getenv(name);
    const auto value = port ? std::strtoul(port, nullptr, 10) : 0;
    if (value == 0 || value > 65535)
        ADD_FAILURE() << "The " << what << " of the INN test server is not running (" << name
                      << "): restart it with scripts/inn-test-server.sh";
    return static_cast<std::uint16_t>(value);
}
std::string TextFromEnv(const char* name) {
    const char* v = std::getenv(name);
    if (!v || !*v)
        ADD_FAILURE() << name << " is not set: restart the INN test server with scripts/inn-test-server.sh";
    return v ? v : "";
}
}  // namespace

std::uint16_t InnServer::TlsPort() const { return PortFromEnv("CVP_TEST_INN_TLS_PORT", "TLS reader port"); }
std::string InnServer::CaFile() const { return TextFromEnv("CVP_TEST_INN_CA"); }
std::uint16_t InnServer::AuthPort() const { return PortFromEnv("CVP_TEST_INN_AUTH_PORT", "login reader port"); }
std::string InnServer::User() const { return TextFromEnv("CVP_TEST_INN_USER"); }
std::string InnServer::Password() const { return TextFromEnv("CVP_TEST_INN_PASSWORD"); }

std::string RewriteArticle(const std::filesystem::path& article, const std::map<std::string, std::string>& fields,
                           const std::filesystem::path& copy) {
    const std::string text = ReadFile(article);
    std::map<std::string, std::string> f = fields;
    if (!f.count("Message-ID"))
        f["Message-ID"] = "<repost." + InnServer::UniqueTag() + "@example.invalid>";
    const std::size_t end = text.find("\r\n\r\n");
    std::string head = "\r\n" + text.substr(0, end + 2);
    for (const auto& [name, value] : f) {
        const std::size_t at = head.find("\r\n" + name + ": ");
        const std::string line = "\r\n" + name + ": " + value;
        if (at == std::string::npos)
            head.insert(head.size() - 2, line);
        else
            head.replace(at, head.find("\r\n", at + 2) - at, line);
    }
    WriteFile(copy, head.substr(2) + text.substr(end + 2));
    return f["Message-ID"];
}

bool InnServer::ListActive(const std::string& wildmat, std::vector<std::string>& lines) {
    std::vector<std::string> args{"list"};
    if (!wildmat.empty()) args.push_back(wildmat);
    std::string out;
    lines.clear();
    if (!Python(args, out)) return false;
    lines = OutputLines(out);
    return true;
}

}  // namespace cvp::test

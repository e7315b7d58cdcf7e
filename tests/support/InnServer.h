#pragma once
// The private INN news server that scripts/test.sh starts on loopback
// (scripts/inn-test-server.sh), and what tests do with it: make and remove
// their own groups, post a seeded mix of articles, cancel some, and read
// groups and overview back with an independent Python client
// (tests/support/inn_client.py), to compare with what the program reads.
//
//   InnServer inn;                           // skips (or, in CI, fails) the test when INN is missing
//   if (!inn.Ok()) return;
//   std::string g = inn.NewGroup("text");    // "cvpt.p<pid>n<k>.text", removed in ~InnServer
//   std::vector<InnPost> posts;
//   inn.Seed({.TextGroup = g, ...}, folder, posts);
//   inn.Cancel(posts[3].MessageID);          // a gap
//   inn.ReadOverview(g, "", reply, lines);   // what INN gives an independent reader
//
// Tests running in parallel share the one server: each works in groups of
// its own, and Message-IDs carry a tag unique to the process.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace cvp::test {

// What Seed posts, and where.
struct InnSeedOptions {
    std::string TextGroup{};  // plain texts, replies among them
    std::string BinaryGroup{};// multi-part yEnc posts (python3-yenc)
    std::string CrossGroup{}; // cross-posts from both of the above
    int Texts = 12;
    int Files = 2;            // binary files, each in Parts parts
    int Parts = 3;
    int PartBytes = 20000;    // decoded bytes of one part
    int LastPartBytes = 0;    // of each file's last part; 0: a random length
    int Days = 4;             // dates spread over the last Days days
    unsigned Seed = 1;
    std::string FileExtension = ".bin";  // of the binary files' names
};

// One posted article, in the order of posting (oldest Date first).
struct InnPost {
    std::filesystem::path ArticleFile;  // as posted: CR LF lines, not dot-stuffed
    std::string MessageID;              // with angle brackets
    std::vector<std::string> Newsgroups;
    bool Yenc = false;
    std::int64_t DateUnix = 0;
    std::string Subject;
    std::string YencName;  // yEnc only: the file name, part and parts
    int Part = 0, Total = 0;
    std::filesystem::path DataFile;  // yEnc only: the whole file, decoded

    // The body as posted: the bytes after the blank line.
    std::string Body() const;
};

class InnServer {
public:
    // Reads CVP_TEST_INN_HOST, _PORT, _CONF, _CTLINND (and _GROUPS, _PEER).
    // When they are missing, ends the calling test as a skip or a failure
    // (ServiceMissing); outside a test, Ok() is false.
    InnServer();
    // Removes the groups NewGroup made.
    ~InnServer();
    InnServer(const InnServer&) = delete;
    InnServer& operator=(const InnServer&) = delete;

    bool Ok() const { return ok_; }
    const std::string& Host() const { return host_; }
    std::uint16_t Port() const { return port_; }
    // The groups the start script made (cvp.test.*).
    const std::vector<std::string>& StartGroups() const { return startGroups_; }

    // A group name of this process ("cvpt.p<pid>n<k>.<tag>"), made with
    // ctlinnd newgroup; "" (and a test failure) when INN refuses it.
    std::string NewGroup(const std::string& tag, char flag = 'y');
    // ctlinnd rmgroup / cancel; false (and a test failure) when refused.
    bool RemoveGroup(const std::string& name);
    // ctlinnd changegroup: the group's flag ('y' posting allowed, 'n' not).
    bool ChangeGroup(const std::string& name, char flag);
    bool Cancel(const std::string& messageID);

    // Posts the seeded mix through POST; the posted files go to folder.
    bool Seed(const InnSeedOptions& options, const std::filesystem::path& folder, std::vector<InnPost>& posts);
    // Posts article files (CR LF or LF lines, not dot-stuffed) through POST.
    bool Post(const std::vector<std::filesystem::path>& files);
    // Feeds count short texts to group as the server's peer (MODE STREAM,
    // TAKETHIS from CVP_TEST_INN_PEER): about a thousand a second, where POST
    // manages tens. Dates spread over the last `days` days (0: the last
    // minutes), oldest first; their Message-IDs in that order in *ids.
    bool Feed(const std::string& group, int count, int days = 0, std::vector<std::string>* ids = nullptr);
    // GROUP, then XOVER of range ("" = the group's low-high), read by the
    // Python client: the GROUP reply line and the overview lines as received.
    bool ReadOverview(const std::string& group, const std::string& range, std::string& groupReply,
                      std::vector<std::string>& lines);
    // ARTICLE <messageID> read by the Python client: the article as INN
    // gives it (dots unstuffed, CR LF lines).
    bool ReadArticle(const std::string& messageID, std::string& text);
    // The address of the second nnrpd, whose readers may not post
    // (CVP_TEST_INN_NOPOST_PORT); 0 (and a test failure) when there is none.
    std::uint16_t NoPostPort() const;
    // The reader port that speaks TLS from the first byte, and the PEM file
    // of the test authority that signed its certificate
    // (CVP_TEST_INN_TLS_PORT, CVP_TEST_INN_CA); 0 / "" (and a test failure)
    // when there is none.
    std::uint16_t TlsPort() const;
    std::string CaFile() const;
    // The reader port that wants a login, and the login it takes
    // (CVP_TEST_INN_AUTH_PORT, _USER, _PASSWORD); 0 (and a test failure)
    // when there is none.
    std::uint16_t AuthPort() const;
    std::string User() const;
    std::string Password() const;
    // LIST ACTIVE [wildmat] read by the Python client.
    bool ListActive(const std::string& wildmat, std::vector<std::string>& lines);

    // A tag unique to this process and call, for Message-IDs.
    static std::string UniqueTag();

private:
    bool Ctlinnd(const std::vector<std::string>& args);
    bool Python(const std::vector<std::string>& args, std::string& out);

    bool ok_ = false;
    std::string host_;
    std::uint16_t port_ = 0;
    std::string conf_, ctlinnd_, peer_ = "127.0.0.2";
    std::vector<std::string> startGroups_;
    std::vector<std::string> made_;
};

// A copy of an article file, written to `copy`, whose header lines named in
// `fields` ("Subject", "Newsgroups", ...) carry the values given (added
// where the article has none); without a "Message-ID" entry the copy gets
// a new Message-ID of this process. The copy's Message-ID.
std::string RewriteArticle(const std::filesystem::path& article, const std::map<std::string, std::string>& fields,
                           const std::filesystem::path& copy);

// Runs a program from an argument vector (no shell) with extra environment
// entries ("NAME=value"); its standard output in out, its standard error in
// err. Returns the exit status (-1 when it did not start or end normally).
int RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv, std::string& out,
               std::string& err);

}  // namespace cvp::test

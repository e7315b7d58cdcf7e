// The update check against a loopback HTTPS server (python3, the certificate
// from a CA made for this run).
#include <QApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTextBrowser>
#include <csignal>
#include <fstream>
#include <thread>

#include "shell/ui/UpdateCheck.h"
#include "core/base/Prompter.h"
#include "support/TempDir.h"
#include "UiTestSupport.h"

namespace cvp {
namespace {

// Tests the update check over real HTTPS against a small Python server, and the version window on
// its own. The server takes a free port and writes it with its process id to a temporary name,
// then renames the file, so a reader never finds it half written. The suite makes the certificates
// and starts the server once, and Fetch turns one asynchronous UpdateFetcher run into a plain true
// or false. The paths choose the reply: different line ends, an empty or oversized body, a stall,
// or 404 for a path not listed.
const char* kServer = R"PY(
import http.server, ssl, sys, time, os
d = sys.argv[1]
bodies = {
    '/crlf': b'3.2\r\n3.3 beta 1\r\n', '/lf': b'3.2\n3.3 beta 1\n', '/cr': b'3.2\r3.3 beta 1\r',
    '/blank': b'3.2\r\n\r\n\n3.3 beta 1\nmore\n', '/one': b'3.2', '/empty': b'',
    '/big': b'3.2\n' + b'x' * 8192,
}
class H(http.server.BaseHTTPRequestHandler):
    def log_message(self, *a): pass
    def do_GET(self):
        if self.path == '/stall':
            time.sleep(5); return
        if self.path not in bodies:
            self.send_error(404); return
        b = bodies[self.path]
        self.send_response(200); self.send_header('Content-Length', str(len(b))); self.end_headers()
        self.wfile.write(b)
s = http.server.ThreadingHTTPServer(('127.0.0.1', 0), H)
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(os.path.join(d, 'good.pem'), os.path.join(d, 'good.key'))
s.socket = ctx.wrap_socket(s.socket, server_side=True)
with open(os.path.join(d, 'port.tmp'), 'w') as f: f.write(str(s.server_address[1]) + ' ' + str(os.getpid()))
os.rename(os.path.join(d, 'port.tmp'), os.path.join(d, 'port'))
s.serve_forever()
)PY";

// The folder, port and process id are static, because gtest makes a new fixture object for each
// test while the server serves the whole suite.
class UpdateCheckTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new test::TempDir("cvpupd");
        const std::string d = dir_->Path().string();
        // The name in the certificate must match the host in the URL, and Url() uses localhost.
        std::ofstream(dir_->Path() / "good.ext") << "subjectAltName=DNS:localhost,IP:127.0.0.1\n";
        std::ofstream(dir_->Path() / "server.py") << kServer;
        const std::string key = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes ";
        const std::string script =
            "cd " + d + " && openssl req -x509" + key +
            "-keyout ca.key -out ca.pem -days 2 -subj '/CN=Corvane Test CA' "
            "-addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign && "
            "openssl req" + key + "-keyout good.key -out good.csr -subj /CN=localhost && "
            "openssl x509 -req -in good.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out good.pem -days 2 "
            "-extfile good.ext >/dev/null 2>&1 && (python3 server.py " + d + " >/dev/null 2>&1 &)";
        // The server is put in the background, so the shell returns at once. A 0 means the openssl
        // steps worked, not that the server is listening yet.
        ASSERT_EQ(std::system(script.c_str()), 0);
        // The port file appears once the server's socket is open; this waits up to 500 times 10
        // ms, or 5 seconds.
        for (int i = 0; i < 500 && !std::filesystem::exists(dir_->Path() / "port"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream in(dir_->Path() / "port");
        in >> port_ >> pid_;
        // The port stays 0 when the file never came or could not be read, and no test could run
        // then.
        ASSERT_GT(port_, 0);
    }
    static void TearDownTestSuite() {
        // The check matters: kill with process id 0 would signal the test's own process group.
        if (pid_ > 0)
            ::kill(pid_, SIGTERM);
        delete dir_;
        dir_ = nullptr;
    }

    // Runs one check; false when it failed.
    static bool Fetch(const QString& url, VersionFile* file, int timeoutMs = 3000) {
        // The fetcher gets the run's own CA as an extra root, without which the server's
        // certificate is refused.
        UpdateFetcher fetcher;
        fetcher.TimeoutMs = timeoutMs;
        QFile ca(QString::fromStdString((dir_->Path() / "ca.pem").string()));
        if (ca.open(QIODevice::ReadOnly))
            fetcher.ExtraCa = QSslCertificate::fromData(ca.readAll());
        bool done = false, ok = false;
        QObject::connect(&fetcher, &UpdateFetcher::Finished, [&](bool good, const VersionFile& f) {
            done = true;
            ok = good;
            *file = f;
        });
        fetcher.Start(QUrl(url));
        // Waiting keeps the event loop running, which the fetcher needs to finish. The 10 seconds
        // are longer than the fetcher's own time-out, so a stalled fetch should report its failure
        // first; if no signal comes, ok is still false.
        EXPECT_TRUE(test::WaitFor([&] { return done; }, 10000)) << url.toStdString();
        return ok;
    }
    static QString Url(const char* path, const char* scheme = "https") {
        return QStringLiteral("%1://localhost:%2%3").arg(scheme).arg(port_).arg(path);
    }

    static test::TempDir* dir_;
    static int port_;
    static int pid_;
};
test::TempDir* UpdateCheckTest::dir_ = nullptr;
int UpdateCheckTest::port_ = 0;
int UpdateCheckTest::pid_ = 0;

TEST_F(UpdateCheckTest, LineEndsAndBlankLines) {
    // The first line with text is the final version and the second the beta. In "/blank" the empty
    // lines between them are skipped and the later "more" is ignored.
    for (const char* path : {"/crlf", "/lf", "/cr", "/blank"}) {
        VersionFile f;
        EXPECT_TRUE(Fetch(Url(path), &f)) << path;
        EXPECT_EQ(f.Final, "3.2") << path;
        EXPECT_EQ(f.Beta, "3.3 beta 1") << path;
    }
    // One line without a line end is still a good file; the beta is then empty.
    VersionFile one;
    EXPECT_TRUE(Fetch(Url("/one"), &one));
    EXPECT_EQ(one.Final, "3.2");
    EXPECT_EQ(one.Beta, "");
}

TEST_F(UpdateCheckTest, FailuresEndSilently) {
    VersionFile f;
    EXPECT_FALSE(Fetch(Url("/empty"), &f));
    EXPECT_FALSE(Fetch(Url("/missing"), &f));        // 404
    EXPECT_FALSE(Fetch(Url("/big"), &f));            // over 4 KiB
    // The server sleeps 5 seconds on this path, far beyond the 300 ms allowed here.
    EXPECT_FALSE(Fetch(Url("/stall"), &f, 300));     // time-out
    EXPECT_FALSE(Fetch(Url("/lf", "http"), &f));     // plain http is refused
}

TEST_F(UpdateCheckTest, UntrustedCertificateFails) {
    UpdateFetcher fetcher;  // without the test CA
    // ok starts as true, so the false at the end must have come from the signal. "/lf" succeeds
    // when the CA is added, so the missing root is what makes the difference.
    bool done = false, ok = true;
    QObject::connect(&fetcher, &UpdateFetcher::Finished, [&](bool good, const VersionFile&) {
        done = true;
        ok = good;
    });
    fetcher.Start(QUrl(Url("/lf")));
    ASSERT_TRUE(test::WaitFor([&] { return done; }, 10000));
    EXPECT_FALSE(ok);
}

TEST_F(UpdateCheckTest, LastCheckIsWrittenOnlyAfterASuccessfulCheck) {
    QFile ca(QString::fromStdString((dir_->Path() / "ca.pem").string()));
    ASSERT_TRUE(ca.open(QIODevice::ReadOnly));
    const auto roots = QSslCertificate::fromData(ca.readAll());
    QWidget parent;
    test::MapIni ini;
    ini.values["Updates/VersionURL"] = Url("/missing").toStdString();
    auto prompts = std::make_shared<ScriptedPrompter>();
    SetPrompter(prompts);
    CheckForUpdates(&parent, &ini, "3.2", roots);
    // The user asked for the check: its failure is told, not swallowed.
    EXPECT_TRUE(test::WaitFor([&] { return !prompts->shown.empty(); }, 10000));
    SetPrompter(nullptr);
    ASSERT_EQ(prompts->shown.size(), 1u);
    EXPECT_EQ(prompts->shown[0].instruction, "Unable to check for updates");
    EXPECT_NE(prompts->shown[0].content.find(Url("/missing").toStdString()), std::string::npos);
    // A failed check must leave LastCheck unset, otherwise the next automatic check would be put
    // off as if this one had worked.
    EXPECT_EQ(ini.values.count("Updates/LastCheck"), 0u);
    EXPECT_EQ(parent.findChild<FrmVersionCheck*>(), nullptr);

    ini.values["Updates/VersionURL"] = Url("/crlf").toStdString();
    // Same parent and same store as the failed check, with a good file now: the window appears and
    // LastCheck is written.
    CheckForUpdates(&parent, &ini, "3.2", roots);
    ASSERT_TRUE(test::WaitFor([&] { return parent.findChild<FrmVersionCheck*>() != nullptr; }));
    EXPECT_EQ(ini.values.count("Updates/LastCheck"), 1u);
    EXPECT_TRUE(parent.findChild<FrmVersionCheck*>()->edtVersionInfo->toHtml().contains("#008000"));
}

TEST(VersionWindow, EscapesVersionsAndOpensOnlyTheDownloadLink) {
    FrmVersionCheck window("3.1", {"3.2 <b>", "3.3 beta"});
    QList<QUrl> opened;
    // Replaces the opening of the browser, so the test sees which links get through.
    window.OpenUrl = [&opened](const QUrl& u) { opened << u; };
    EXPECT_EQ(window.windowTitle(), "Corvane Pro - Check For Updates");
    // Taken as markup, the "<b>" would vanish from the plain text; finding it there shows that the
    // version was escaped.
    EXPECT_TRUE(window.edtVersionInfo->toPlainText().contains("3.2 <b>"));
    window.edtVersionInfoURLClick(QUrl("https://evil.example/x"));
    window.edtVersionInfoURLClick(QUrl(QString::fromLatin1(kUpdateDownloadUrl)));
    // Both links were clicked, and the list holds the download link alone.
    EXPECT_EQ(opened, (QList<QUrl>{QUrl(QString::fromLatin1(kUpdateDownloadUrl))}));
    if (const char* shots = std::getenv("CVP_SCREENSHOTS")) {
        window.show();
        window.grab().save(QString::fromLocal8Bit(shots) + "/versioncheck.png");
    }
}

}  // namespace
}  // namespace cvp

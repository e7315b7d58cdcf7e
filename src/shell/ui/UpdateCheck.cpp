/*
 * Downloads a small version file over HTTPS and shows the result in a window, or a warning when
 * the download fails. CheckForUpdates creates a fetcher for one check and reacts to its Finished
 * signal. Inside the fetcher, time-out, oversize answer, network error and success all end in
 * Done, which stops the timer and drops the reply before it emits. Control returns to the event
 * loop between these steps, so the GUI keeps running meanwhile.
 */
#include "shell/ui/UpdateCheck.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPushButton>
#include <QSslConfiguration>
#include <QTextBrowser>
#include <QTimer>
#include <QVBoxLayout>

namespace cvp {

UpdateFetcher::UpdateFetcher(QObject* parent) : QObject(parent) {
    net_ = new QNetworkAccessManager(this);
    timer_ = new QTimer(this);
    timer_->setSingleShot(true);
    connect(timer_, &QTimer::timeout, this, [this] { Done(false); });
}

// A call while a reply is pending is ignored and gets no Finished of its own; the running fetch
// still reports once.
void UpdateFetcher::Start(const QUrl& url) {
    if (reply_)
        return;
    if (url.scheme() != QLatin1String("https")) {
        // Never over plain HTTP: the answer could be anybody's.
        QTimer::singleShot(0, this, [this] { Done(false); });
        return;
    }
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Corvane Pro"));
    request.setRawHeader("Accept", "text/plain, */*");
    // Follows redirects but refuses one from https to http, which would get round the scheme check
    // above.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!ExtraCa.isEmpty())
        ssl.addCaCertificates(ExtraCa);
    request.setSslConfiguration(ssl);
    body_.clear();
    reply_ = net_->get(request);
    // One byte above the limit, so an oversize answer can be told from one that just fits: 4096
    // bytes pass, 4097 fail.
    reply_->setReadBufferSize(static_cast<qint64>(kMaxVersionFileBytes) + 1);
    connect(reply_, &QNetworkReply::readyRead, this, [this] {
        body_ += reply_->readAll();
        if (body_.size() > static_cast<qsizetype>(kMaxVersionFileBytes))
            Done(false);
    });
    connect(reply_, &QNetworkReply::finished, this, [this] {
        // Done clears reply_, so a finished signal arriving after the fetch has ended must not
        // touch it.
        if (!reply_)
            return;
        const int status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // Only 200 counts; another success status such as 204 is a failure too.
        if (reply_->error() != QNetworkReply::NoError || status != 200) {
            Done(false);
            return;
        }
        body_ += reply_->readAll();
        if (body_.size() > static_cast<qsizetype>(kMaxVersionFileBytes)) {
            Done(false);
            return;
        }
        const VersionFile file = ParseVersionFile(std::string_view(body_.constData(), body_.size()));
        Done(!file.Final.empty(), file);
    });
    // Runs from the start of the request and is not restarted by arriving data, so it limits the
    // whole fetch.
    timer_->start(TimeoutMs);
}

void UpdateFetcher::Done(bool ok, const VersionFile& file) {
    timer_->stop();
    if (QNetworkReply* r = reply_) {
        // Cleared and disconnected before abort(), which emits finished at once and would
        // otherwise run the handler again. deleteLater is needed because Done may be running
        // inside one of the reply's own signals.
        reply_ = nullptr;
        r->disconnect(this);
        r->abort();
        r->deleteLater();
    }
    emit Finished(ok, file);
}

FrmVersionCheck::FrmVersionCheck(const std::string& appVersion, const VersionFile& latest, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("FrmVersionCheck"));
    setWindowTitle(tr("Corvane Pro - Check For Updates"));
    edtVersionInfo = new QTextBrowser(this);
    edtVersionInfo->setObjectName(QStringLiteral("edtVersionInfo"));
    edtVersionInfo->setFrameShape(QFrame::NoFrame);
    // Keeps the browser from following links itself; clicks arrive only through anchorClicked.
    edtVersionInfo->setOpenLinks(false);
    edtVersionInfo->setHtml(QString::fromStdString(VersionCheckHtml(appVersion, latest, kUpdateDownloadUrl)));
    connect(edtVersionInfo, &QTextBrowser::anchorClicked, this, &FrmVersionCheck::edtVersionInfoURLClick);
    btnClose = new QPushButton(tr("&Close"), this);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(btnClose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(edtVersionInfo);
    layout->addLayout(bottom);
    resize(460, 220);
    OpenUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
}

// Any address other than the exact download URL is ignored, as is every click while OpenUrl is
// empty.
void FrmVersionCheck::edtVersionInfoURLClick(const QUrl& url) {
    if (url == QUrl(QString::fromLatin1(kUpdateDownloadUrl)) && OpenUrl)
        OpenUrl(url);
}

}  // namespace cvp

#include "core/base/DateTime.h"
#include "core/base/Prompter.h"
#include "services/StartupServices.h"

namespace cvp {

void CheckForUpdates(QWidget* parent, IniStore* ini, const std::string& appVersion,
                     const QList<QSslCertificate>& extraCa) {
    const std::string url = ini ? ini->Read("Updates", "VersionURL", kDefaultVersionUrl) : kDefaultVersionUrl;
    auto* fetcher = new UpdateFetcher(parent);
    fetcher->ExtraCa = extraCa;
    // With parent as context, the handler is dropped if parent is destroyed first, and the fetcher
    // goes with it as its child. The ini pointer is captured as it is and must outlive the fetch.
    QObject::connect(fetcher, &UpdateFetcher::Finished, parent,
                     [fetcher, parent, ini, appVersion, url](bool ok, const VersionFile& file) {
                         // Deferred, because this runs inside the fetcher's own signal.
                         fetcher->deleteLater();
                         if (!ok) {
                             // The user asked: a check that could not be made is said so.
                             TaskDialog d;
                             d.id = "Main.UpdateCheckFailed";
                             d.instruction = "Unable to check for updates";
                             d.content = "The version information could not be downloaded from " + url +
                                         ".\r\rPlease check your Internet connection and try again later.";
                             d.icon = TaskIcon::Warning;
                             Prompts().Show(d);
                             return;
                         }
                         if (ini)
                             ini->Write("Updates", "LastCheck", DateTimeToText(Now()));
                         auto* window = new FrmVersionCheck(appVersion, file, parent);
                         // open() returns at once, so the window lives on the heap and deletes
                         // itself when closed.
                         window->setAttribute(Qt::WA_DeleteOnClose);
                         window->open();
                     });
    fetcher->Start(QUrl(QString::fromStdString(url)));
}

}  // namespace cvp

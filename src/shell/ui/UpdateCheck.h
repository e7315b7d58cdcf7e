#pragma once
#include <QDialog>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QUrl>
#include <functional>

#include "shell/VersionCheck.h"

class QNetworkAccessManager;
class QNetworkReply;
class QPushButton;
class QTextBrowser;
class QTimer;

namespace cvp {

class ShellRegistry;

// The address of the version file unless `[Updates] VersionURL` says
// otherwise, and the one link the version window opens.
inline constexpr const char* kDefaultVersionUrl = "https://www.corvane.example/download/version.txt";
inline constexpr const char* kUpdateDownloadUrl = "https://www.corvane.example/download/";

// Fetches the version file without blocking the GUI: HTTPS only, the
// certificate verified, an answer of at most 4 KiB within the time-out.
// Finished reports whether a first line arrived, and the file.
class UpdateFetcher : public QObject {
    Q_OBJECT
public:
    explicit UpdateFetcher(QObject* parent = nullptr);
    void Start(const QUrl& url);
    int TimeoutMs = 10000;
    // Extra trusted roots (tests); the system's roots always count.
    QList<QSslCertificate> ExtraCa;

signals:
    void Finished(bool ok, const cvp::VersionFile& file);

private:
    void Done(bool ok, const VersionFile& file = {});

    QNetworkAccessManager* net_ = nullptr;
    QNetworkReply* reply_ = nullptr;
    QTimer* timer_ = nullptr;
    QByteArray body_;
};

// "Corvane Pro - Check For Updates".
class FrmVersionCheck : public QDialog {
    Q_OBJECT
public:
    FrmVersionCheck(const std::string& appVersion, const VersionFile& latest, QWidget* parent = nullptr);
    QTextBrowser* edtVersionInfo = nullptr;
    QPushButton* btnClose = nullptr;
    // Opens a link; only the built-in download address is handed on.
    std::function<void(const QUrl&)> OpenUrl;
    void edtVersionInfoURLClick(const QUrl& url);
};

}  // namespace cvp

namespace cvp {
class IniStore;
// "Check for &Updates": fetches the version file in the background; when it
// brings a first line, writes `[Updates] LastCheck` and opens the version
// window. A failure is told to the user (only he starts a check) and
// records nothing, so the question comes back.
void CheckForUpdates(QWidget* parent, IniStore* ini, const std::string& appVersion,
                     const QList<QSslCertificate>& extraCa = {});
}  // namespace cvp

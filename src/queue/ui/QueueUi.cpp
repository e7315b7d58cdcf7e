#include "queue/ui/QueueUi.h"

#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QLocale>

#include "core/base/Prompter.h"
#include "core/db/DataModule.h"
#include "core/text/CodePages.h"
#include "queue/QueueFolders.h"
#include "settings/CvpIni.h"
#include "shell/DataStartup.h"
#include "shell/ShellServices.h"

namespace cvp {

namespace queue_ui {

QString Q(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

std::string S(const QString& text) { return text.toStdString(); }

QString WireText(const std::string& bytes) { return Q(TextToUtf8(bytes)); }

std::string LocaleDateTime(TDateTime value) {
    const DateParts p = DecodeDateTime(value);
    const QDateTime dt(QDate(p.year, p.month, p.day), QTime(p.hour, p.minute, p.second));
    return S(QLocale::system().toString(dt, QLocale::ShortFormat));
}

void ShowNotice(const std::string& instruction, const std::string& content) {
    ShowMessage(instruction, content, TaskIcon::Information);
}

void ShowError(const std::string& instruction, const std::string& content) {
    ShowMessage(instruction, content, TaskIcon::Error);
}

}  // namespace queue_ui

using namespace queue_ui;

QueueDialogContext ProgramDialogContext() {
    QueueDialogContext c;
    if (DataModule* dm = ActiveDataModule(); dm && dm->HasRole(Role::GUI))
        c.Gui = &dm->Conn(Role::GUI);
    c.DataFolder = DataFolder();
    c.Ini = std::make_shared<IniFileStore>(CvpIniPath(c.DataFolder));
    return c;
}

QueueHooks& QueueWindowHooks() {
    static QueueHooks hooks;
    return hooks;
}

void FillFolderBox(QComboBox* box, const FolderChoices& choices) {
    const QString text = box->currentText();
    box->clear();
    for (const auto& item : choices.Items)
        box->addItem(Q(item));
    box->setProperty("HistoryCount", choices.HistoryCount);
    box->setCurrentIndex(-1);
    box->setEditText(text);
}

void BrowseForFolder(QComboBox* box, const QString& title, QWidget* parent) {
    const QString start = box->currentText().trimmed();
    const QString folder = QFileDialog::getExistingDirectory(parent, title, start.isEmpty() ? QDir::homePath() : start,
                                                             QFileDialog::ShowDirsOnly);
    if (!folder.isEmpty())
        box->setEditText(folder);
}

}  // namespace cvp

#include "queue/ui/QueueUi.h"

#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QLocale>

#include "attachments/QueueFolders.h"
#include "core/base/GuiCommand.h"
#include "core/base/Prompter.h"
#include "core/db/DataModule.h"
#include "core/text/CodePages.h"
#include "core/ui/ToolbarEditor.h"
#include "services/IniFileStore.h"
#include "services/ShellServices.h"
#include "settings/CvpIni.h"
#include "settings/Settings.h"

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

void TellFolderTooLong() {
    ShowNotice("The path is not valid", "Corvane Pro requires that a download path be at most 200 bytes long.");
}

void ShowError(const std::string& instruction, const std::string& content) {
    ShowMessage(instruction, content, TaskIcon::Error);
}

}  // namespace queue_ui

using namespace queue_ui;

QueueDialogContext ProgramDialogContext() {
    QueueDialogContext c;
    c.Gui = GuiConnection();
    c.DataFolder = DataFolder();
    c.Ini = std::make_shared<IniFileStore>(CvpIniPath(c.DataFolder));
    return c;
}

QueueHooks& QueueWindowHooks() {
    static QueueHooks hooks = [] {
        QueueHooks h;
        h.EditToolbar = [](QToolBar* toolbar, bool showCaptions, QWidget* parent) {
            const auto settings = CurrentSettings();
            return EditToolbar(toolbar, showCaptions, parent, settings ? settings->ListHighlightStyle : 0);
        };
        return h;
    }();
    return hooks;
}

QComboBox* NewFolderBox() {
    auto* box = new QComboBox;
    box->setObjectName(QStringLiteral("cmbSaveDir"));
    box->setEditable(true);
    box->setCompleter(nullptr);
    box->setMinimumWidth(360);
    return box;
}

FolderChoices LoadFolderBox(QComboBox* box, const QueueDialogContext& c, int workgroupID, const char* source) {
    auto s = CurrentSettings();
    FolderChoices choices;
    RunGuiCommand(
        source,
        [&] {
            choices = LoadFolderChoices(c.Gui, c.DataFolder, {s->PicFolder, s->AudFolder, s->VidFolder, s->GenFolder});
        },
        {}, LogReport("Queue", "Unable to read the workgroups' save folders", LogError));
    box->clear();
    for (const auto& item : choices.Items)
        box->addItem(Q(item));
    box->setProperty("HistoryCount", choices.HistoryCount);
    box->setCurrentIndex(-1);
    box->setEditText(QString());
    // A failure leaves no preset: the box starts empty.
    if (workgroupID > 0 && c.Gui)
        RunGuiCommand(
            source,
            [&] {
                const std::string folder = WorkgroupSaveFolder(*c.Gui, workgroupID);
                if (!folder.empty())
                    box->setEditText(Q(folder));
            },
            {}, QuietReport());
    return choices;
}

void BrowseForFolder(QComboBox* box, const QString& title, QWidget* parent) {
    const QString start = box->currentText().trimmed();
    const QString folder = QFileDialog::getExistingDirectory(parent, title, start.isEmpty() ? QDir::homePath() : start,
                                                             QFileDialog::ShowDirsOnly);
    if (!folder.isEmpty())
        box->setEditText(folder);
}

}  // namespace cvp

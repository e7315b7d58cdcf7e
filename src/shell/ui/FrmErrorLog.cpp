#include "shell/ui/FrmErrorLog.h"

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QTextDocument>
#include <QToolBar>
#include <QVBoxLayout>

#include "core/base/DateTime.h"
#include "core/base/Prompter.h"
#include "services/StartupServices.h"
#include "services/ui/FrmPrinterSelect.h"

namespace cvp {

namespace {
QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

void ShowLines(QPlainTextEdit* edit, const std::vector<std::string>& lines, std::size_t& shown, bool full) {
    if (full || shown > lines.size()) {
        QStringList all;
        for (const auto& l : lines)
            all << Q(l);
        edit->setPlainText(all.join(QLatin1Char('\n')));
        shown = lines.size();
    } else {
        for (; shown < lines.size(); ++shown)
            edit->appendPlainText(Q(lines[shown]));
    }
}

QPlainTextEdit* MakeMemo(QWidget* parent) {
    auto* e = new QPlainTextEdit(parent);
    e->setReadOnly(true);
    e->setFrameShape(QFrame::NoFrame);
    e->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    return e;
}

// A pane's own key: active only while the focus is inside the pane, so that
// the two log panes of one window do not both claim Ctrl+S and Ctrl+D.
QAction* PaneKey(QWidget* pane, QAction* action) {
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    pane->addAction(action);
    return action;
}

bool AskClear(const char* instruction, const char* content) {
    TaskDialog d;
    d.instruction = instruction;
    d.content = content;
    d.icon = TaskIcon::Question;
    d.commonButtons = kButtonYes | kButtonNo;
    return Prompts().Show(d).result == kResultYes;
}

bool SaveAsDialog(QWidget* parent, const QString& proposed, const std::vector<std::string>& lines) {
    QString name = QFileDialog::getSaveFileName(parent, QObject::tr("Save log file..."), proposed,
                                                QObject::tr("Log Files (*.log)"));
    if (name.isEmpty())
        return false;
    if (!name.endsWith(QStringLiteral(".log"), Qt::CaseInsensitive) && !name.contains(QLatin1Char('.')))
        name += QStringLiteral(".log");
    if (!WriteLines(name.toStdString(), lines)) {
        TaskDialog d;
        d.instruction = "Unable to create log file";
        d.content = "Corvane Pro was not able to save the log file: \r\r" + name.toStdString();
        d.icon = TaskIcon::Information;
        Prompts().Show(d);
    }
    return true;
}

// The print command of both panes: the print-target dialog, then the lines.
void PrintPane(QWidget* parent, IniStore* ini, const std::vector<std::string>& lines) {
    const std::optional<TPrintTarget> target =
        ini ? ChoosePrintTarget(PrintIniOf(*ini), parent) : ChoosePrintTarget(PrintIni{}, parent);
    if (!target || target->Copies <= 0)
        return;
    QPrinter printer(QPrinter::HighResolution);
    ApplyPrintTarget(printer, *target);
    PrintPaneLines(printer, lines);
}

}  // namespace

void PrintPaneLines(QPrinter& printer, const std::vector<std::string>& lines) {
    printer.setPageMargins(QMarginsF(12.7, 12.7, 12.7, 12.7), QPageLayout::Millimeter);
    QStringList all;
    for (const auto& l : lines)
        all << Q(l);
    QTextDocument doc;
    doc.documentLayout()->setPaintDevice(&printer);
    QFont font = doc.defaultFont();
    font.setPointSize(10);
    doc.setDefaultFont(font);
    doc.setDocumentMargin(0);
    doc.setPlainText(all.join(QLatin1Char('\n')));
    // Laid out on the printer's own page, so the margins stay as set.
    doc.setPageSize(printer.pageRect(QPrinter::DevicePixel).size());
    doc.print(&printer);
}

fs::path SavePaneLines(const fs::path& dataFolder, const std::string& prefix, const std::vector<std::string>& lines,
                       double now) {
    DateParts p = DecodeDateTime(now);
    std::string base = prefix + std::to_string(p.year) + std::to_string(p.month) + std::to_string(p.day);
    std::error_code ec;
    fs::path name = dataFolder / (base + ".log");
    for (int n = 1; fs::exists(name, ec); ++n)
        name = dataFolder / (base + "-" + std::to_string(n) + ".log");
    if (!WriteLines(name, lines))
        return {};
    return name;
}

namespace {
const LogPane::Kind kErrorLog{&ShellLogs::ErrorLines,
                              &ShellLogs::ClearErrors,
                              "Error",
                              "Error.log",
                              "Error Log has been saved to file",
                              "The contents of the Error Log have been saved  to: \r\r",
                              "Clear the Error Log?",
                              "Are you sure you want to clear the current contents of the Error Log?"};
const LogPane::Kind kEventLog{&ShellLogs::EventLines,
                              &ShellLogs::ClearEvents,
                              "Events",
                              "Events.log",
                              "Event log has been saved",
                              "Events saved to ",
                              "Clear the event log?",
                              "Are you sure you want to clear all the events currently shown in the event log?"};
}  // namespace

LogPane::LogPane(ShellLogs& logs, IniStore* ini, const Kind& kind, QWidget* parent)
    : QWidget(parent), logs_(logs), kind_(kind), printIni_(ini) {}

QPlainTextEdit* LogPane::LayOut(QWidget* bar) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(bar);
    memo_ = MakeMemo(this);
    layout->addWidget(memo_);
    return memo_;
}

void LogPane::Refresh(bool full) { ShowLines(memo_, (logs_.*kind_.lines)(), shown_, full); }

void LogPane::Save() {
    fs::path file = SavePaneLines(logs_.DataFolder(), kind_.filePrefix, (logs_.*kind_.lines)(), Now());
    TaskDialog d;
    d.icon = TaskIcon::Information;
    if (file.empty()) {
        d.instruction = "Unable to create log file";
        d.content = "Corvane Pro was not able to save the log file.";
    } else {
        d.instruction = kind_.savedInstruction;
        d.content = kind_.savedContent + file.string();
    }
    Prompts().Show(d);
}

void LogPane::SaveAs() { SaveAsDialog(this, QString::fromLatin1(kind_.saveAsName), (logs_.*kind_.lines)()); }

void LogPane::Print() { PrintPane(this, printIni_, (logs_.*kind_.lines)()); }

void LogPane::Clear() {
    if (AskClear(kind_.clearInstruction, kind_.clearContent)) {
        (logs_.*kind_.clear)();
        Refresh(true);
    }
}

FrmErrorLog::FrmErrorLog(ShellLogs& logs, IniStore* ini, QWidget* parent) : LogPane(logs, ini, kErrorLog, parent) {
    setObjectName(QStringLiteral("FrmErrorLog"));
    setWindowTitle(tr("Error Log"));
    auto* bar = new QToolBar(this);
    PaneKey(this, bar->addAction(tr("&Save"), QKeySequence(QStringLiteral("Ctrl+S")), this, &FrmErrorLog::Save))
        ->setToolTip(tr("Save Log"));
    bar->addAction(tr("Save Log &As"), this, &FrmErrorLog::SaveAs)->setToolTip(tr("Save As"));
    TBXItem2 =
        PaneKey(this, bar->addAction(tr("&Print"), QKeySequence(QStringLiteral("Ctrl+P")), this, &FrmErrorLog::Print));
    TBXItem2->setObjectName(QStringLiteral("TBXItem2"));
    TBXItem2->setToolTip(tr("Print Log"));
    PaneKey(this, bar->addAction(tr("&Clear Log"), QKeySequence(QStringLiteral("Ctrl+D")), this, &FrmErrorLog::Clear))
        ->setToolTip(tr("Clear Log"));
    edtErrorLog = LayOut(bar);
    Refresh(true);
}

void FrmErrorLog::ClearErrorLogClick() {
    constexpr int kMarkViewed = 200, kClearAll = 201;
    TaskDialog d;
    d.id = "Main.ClearErrorLog";
    d.instruction = "Clear Error Log";
    d.icon = TaskIcon::Question;
    d.radios = {{kMarkViewed, "Mark errors as \"Viewed\""}, {kClearAll, "Clear all errors"}};
    d.defaultRadio = kMarkViewed;
    d.commonButtons = kButtonOK | kButtonCancel;
    const TaskAnswer a = Prompts().Show(d);
    if (a.result != kResultOK)
        return;
    logs_.ErrorsSeen = true;
    if (a.radio == kClearAll) {
        logs_.ClearErrors();
        Refresh(true);
    }
}

FrmNotices::FrmNotices(ShellLogs& logs, IniStore& ini, QWidget* parent)
    : LogPane(logs, &ini, kEventLog, parent), ini_(ini) {
    setObjectName(QStringLiteral("FrmNotices"));
    setWindowTitle(tr("Notifications"));
    auto* bar = new QToolBar(this);
    PaneKey(this, bar->addAction(tr("Save"), QKeySequence(QStringLiteral("Ctrl+S")), this, &FrmNotices::Save));
    bar->addAction(tr("Save &As"), this, &FrmNotices::SaveAs)->setToolTip(tr("Save As"));
    mnuPrint =
        PaneKey(this, bar->addAction(tr("Print"), QKeySequence(QStringLiteral("Ctrl+P")), this, &FrmNotices::Print));
    mnuPrint->setObjectName(QStringLiteral("mnuPrint"));
    bar->addSeparator();
    bar->addWidget(new QLabel(tr("Lines:")));
    cmbEventLogSize = new QComboBox;
    const QStringList sizes{"500", "1000", "1500", "2000", "2500", "3000", "3500", "4000", "5000"};
    cmbEventLogSize->addItems(sizes);
    QString stored = Q(ini_.Read("EventLog", "Size", "2500"));
    int index = sizes.indexOf(stored);
    cmbEventLogSize->setCurrentIndex(index >= 0 ? index : sizes.indexOf(QStringLiteral("2500")));
    logs_.SetEventLimit(cmbEventLogSize->currentText().toULong());
    connect(cmbEventLogSize, &QComboBox::activated, this, [this](int) {
        QString v = cmbEventLogSize->currentText();
        ini_.Write("EventLog", "Size", v.toStdString());
        // The rollover follows the chosen size.
        logs_.SetEventLimit(v.toULong());
    });
    bar->addWidget(cmbEventLogSize);
    bar->addSeparator();
    PaneKey(this, bar->addAction(tr("Clear"), QKeySequence(QStringLiteral("Ctrl+D")), this, &FrmNotices::Clear));
    edtEventLog = LayOut(bar);
    Refresh(true);
}

}  // namespace cvp

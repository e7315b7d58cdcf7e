#include "messages/ui/HeaderSearchDialog.h"

// Before any Qt header: the data layer uses "slots" as a name.
#include "core/db/Connection.h"
#include "core/db/DatabaseError.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

#include "core/base/DateTime.h"
#include "core/base/GuiCommand.h"
#include "core/base/Prompter.h"

namespace cvp {

namespace {

QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
std::string S(const QString& s) { return s.toUtf8().toStdString(); }

// TDateTime day 0 is 1899-12-30.
const QDate kDayZero(1899, 12, 30);
QDate DateOf(TDateTime t) { return kDayZero.addDays(static_cast<qint64>(std::floor(t))); }
TDateTime DaysOf(const QDate& d) { return static_cast<TDateTime>(kDayZero.daysTo(d)); }

// Each control of the dialog has a letter of its own (Alt+S searches).
const char* const kFlagCaptions[] = {"C&omplete", "Availa&ble", "&Read", "&New", "Re&trieved", "&Queued", "Sa&ved"};

QVariant ScopeData(int wg, int ng) { return QVariantList{wg, ng}; }

}  // namespace

HeaderSearchDialog::HeaderSearchDialog(HeaderSearchEnv env, QWidget* parent) : QDialog(parent), env_(std::move(env)) {
    setObjectName(QStringLiteral("FrmHeaderSearch"));
    setWindowTitle(tr("Header Search"));
    if (!env_.AskText)
        env_.AskText = [this](const std::string& title, const std::string& label,
                              const std::string& initial) -> std::optional<std::string> {
            bool ok = false;
            const QString text = QInputDialog::getText(this, Q(title), Q(label), QLineEdit::Normal, Q(initial), &ok);
            if (!ok)
                return std::nullopt;
            return S(text);
        };

    auto* form = new QFormLayout;
    edSearchText = new QLineEdit(this);
    edSearchText->setObjectName(QStringLiteral("edSearchText"));
    edSearchText->setMaxLength(static_cast<int>(kMaxSearchText));
    edSearchText->setPlaceholderText(tr("words; \"a phrase\"; word+also-not"));
    form->addRow(tr("Search &for:"), edSearchText);

    auto* typeRow = new QHBoxLayout;
    cbSearchType = new QComboBox(this);
    cbSearchType->setObjectName(QStringLiteral("cbSearchType"));
    cbSearchType->addItems({tr("Subject"), tr("From"), tr("Subject or From"), tr("Message-ID")});
    chkRegularExp = new QCheckBox(tr("Regular e&xpression"), this);
    chkRegularExp->setObjectName(QStringLiteral("chkRegularExp"));
    typeRow->addWidget(cbSearchType, 1);
    typeRow->addWidget(chkRegularExp);
    auto* inLabel = new QLabel(tr("&In:"), this);
    inLabel->setBuddy(cbSearchType);
    form->addRow(inLabel, typeRow);

    auto* dateRow = new QHBoxLayout;
    cbDateOption = new QComboBox(this);
    cbDateOption->setObjectName(QStringLiteral("cbDateOption"));
    cbDateOption->addItems({tr("Any date"), tr("On or after"), tr("On or before")});
    dtSearchDate = new QDateEdit(QDate::currentDate(), this);
    dtSearchDate->setObjectName(QStringLiteral("dtSearchDate"));
    dtSearchDate->setCalendarPopup(true);
    dtSearchDate->setEnabled(false);
    dateRow->addWidget(cbDateOption, 1);
    dateRow->addWidget(dtSearchDate, 1);
    auto* dateLabel = new QLabel(tr("D&ate:"), this);
    dateLabel->setBuddy(cbDateOption);
    form->addRow(dateLabel, dateRow);

    cbScope = new QComboBox(this);
    cbScope->setObjectName(QStringLiteral("cbScope"));
    form->addRow(tr("&Look in:"), cbScope);

    auto* flagsBox = new QGroupBox(tr("Messages that are"), this);
    auto* flags = new QGridLayout(flagsBox);
    for (int k = 0; k < 7; ++k) {
        auto* cb = new QComboBox(flagsBox);
        cb->setObjectName(QStringLiteral("cbFlag%1").arg(k));
        cb->addItems({tr("Either"), tr("Yes"), tr("No")});
        auto* label = new QLabel(tr(kFlagCaptions[k]), flagsBox);
        label->setBuddy(cb);
        flags->addWidget(label, k / 2, (k % 2) * 2);
        flags->addWidget(cb, k / 2, (k % 2) * 2 + 1);
        cbFlags[static_cast<std::size_t>(k)] = cb;
    }

    auto* savedBox = new QGroupBox(tr("Saved searches"), this);
    auto* savedLayout = new QHBoxLayout(savedBox);
    lstSaved = new QListWidget(savedBox);
    lstSaved->setObjectName(QStringLiteral("lstSaved"));
    auto* savedButtons = new QVBoxLayout;
    auto* btnRun = new QPushButton(tr("R&un"), savedBox);
    auto* btnSave = new QPushButton(tr("Sav&e..."), savedBox);
    auto* btnRename = new QPushButton(tr("Rena&me..."), savedBox);
    auto* btnDelete = new QPushButton(tr("&Delete"), savedBox);
    btnSave->setObjectName(QStringLiteral("btnSave"));
    for (QPushButton* b : {btnRun, btnSave, btnRename, btnDelete})
        savedButtons->addWidget(b);
    savedButtons->addStretch();
    savedLayout->addWidget(lstSaved, 1);
    savedLayout->addLayout(savedButtons);

    lblStatus = new QLabel(this);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    lblStatus->setWordWrap(true);

    auto* buttons = new QDialogButtonBox(this);
    btnSearch = buttons->addButton(tr("&Search"), QDialogButtonBox::ActionRole);
    btnSearch->setObjectName(QStringLiteral("btnSearch"));
    btnSearch->setDefault(true);
    btnCancel = buttons->addButton(tr("Sto&p"), QDialogButtonBox::ActionRole);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setEnabled(false);
    buttons->addButton(QDialogButtonBox::Close);

    auto* top = new QVBoxLayout(this);
    top->addLayout(form);
    top->addWidget(flagsBox);
    top->addWidget(savedBox, 1);
    top->addWidget(lblStatus);
    top->addWidget(buttons);

    connect(cbDateOption, &QComboBox::currentIndexChanged, this,
            [this](int i) { dtSearchDate->setEnabled(i != doAnyDate); });
    connect(edSearchText, &QLineEdit::textChanged, this, [this] { CheckPattern(); });
    connect(chkRegularExp, &QCheckBox::toggled, this, [this] { CheckPattern(); });
    connect(btnSearch, &QPushButton::clicked, this, [this] { StartSearch(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { CancelSearch(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    connect(btnRun, &QPushButton::clicked, this, [this] { RunSelectedSaved(); });
    connect(btnSave, &QPushButton::clicked, this, [this] { SaveCurrent(); });
    connect(btnRename, &QPushButton::clicked, this, [this] { RenameSelected(); });
    connect(btnDelete, &QPushButton::clicked, this, [this] { DeleteSelected(); });
    connect(lstSaved, &QListWidget::itemDoubleClicked, this, [this] { RunSelectedSaved(); });
    connect(lstSaved, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0 && static_cast<std::size_t>(row) < saved_.size())
            SetFields(saved_[static_cast<std::size_t>(row)]);
    });

    FillScopes();
    ReloadSaved();
    resize(560, 600);
}

HeaderSearchDialog::~HeaderSearchDialog() {
    HandKeysToResults(false);
    StopWorker();
}

void HeaderSearchDialog::StopWorker() {
    cancel_ = true;
    if (worker_.joinable())
        worker_.join();
}

void HeaderSearchDialog::closeEvent(QCloseEvent* event) {
    HandKeysToResults(false);
    StopWorker();
    QDialog::closeEvent(event);
}

void HeaderSearchDialog::SetStatus(const std::string& text) {
    lblStatus->setText(Q(text));
    if (env_.SetStatusText)
        env_.SetStatusText(text);
}

std::string FillScopeBox(QComboBox* box, Connection& c, bool withTrash) {
    box->clear();
    box->addItem(QObject::tr("All workgroups"), ScopeData(0, 0));
    if (withTrash)
        box->addItem(QObject::tr("Trash"), ScopeData(0, kTrashScopeNewsgroup));
    try {
        int last = 0;
        for (const SearchScopeRow& r : SearchScopeRows(c)) {
            const int wg = r.WorkgroupID;
            const std::string& name = r.Description;
            if (wg != last) {
                box->addItem(Q(name), ScopeData(wg, 0));
                last = wg;
            }
            if (r.HasNewsgroup)
                box->addItem(QStringLiteral("    ") + Q(name) + QStringLiteral(": ") + Q(r.GroupName),
                             ScopeData(wg, r.NewsgroupID));
        }
    } catch (const DatabaseError& e) {
        return std::string("Unable to read the workgroups: ") + e.what();
    }
    return {};
}

void HeaderSearchDialog::FillScopes() {
    if (!env_.Gui) {
        cbScope->addItem(tr("All workgroups"), ScopeData(0, 0));
        return;
    }
    try {
        const std::string error = FillScopeBox(cbScope, env_.Gui(), true);
        if (!error.empty())
            SetStatus(error);
    } catch (const DatabaseError& e) {
        SetStatus(std::string("Unable to read the workgroups: ") + e.what());
    }
}

GlobalSearch HeaderSearchDialog::Fields() const {
    GlobalSearch s;
    s.SearchText = S(edSearchText->text());
    s.SearchType = cbSearchType->currentIndex();
    s.RegularExp = chkRegularExp->isChecked();
    s.DateOption = cbDateOption->currentIndex();
    s.SearchDate = s.DateOption == doAnyDate ? 0 : DaysOf(dtSearchDate->date());
    int* flags[] = {&s.Complete, &s.Available, &s.IsRead, &s.IsNew, &s.Retrieved, &s.IsQueued, &s.IsSaved};
    for (std::size_t k = 0; k < 7; ++k)
        *flags[k] = cbFlags[k]->currentIndex();
    const QVariantList scope = cbScope->currentData().toList();
    if (scope.size() == 2) {
        s.WorkgroupID = scope[0].toInt();
        s.NewsgroupID = scope[1].toInt();
    }
    return s;
}

void HeaderSearchDialog::SetFields(const GlobalSearch& s) {
    edSearchText->setText(Q(s.SearchText));
    cbSearchType->setCurrentIndex(std::clamp(s.SearchType, 0, 3));
    chkRegularExp->setChecked(s.RegularExp);
    cbDateOption->setCurrentIndex(std::clamp(s.DateOption, 0, 2));
    if (s.DateOption != doAnyDate)
        dtSearchDate->setDate(DateOf(s.SearchDate));
    const int flags[] = {s.Complete, s.Available, s.IsRead, s.IsNew, s.Retrieved, s.IsQueued, s.IsSaved};
    for (std::size_t k = 0; k < 7; ++k)
        cbFlags[k]->setCurrentIndex(std::clamp(flags[k], 0, 2));
    const int at = cbScope->findData(ScopeData(s.WorkgroupID, s.NewsgroupID));
    cbScope->setCurrentIndex(at < 0 ? 0 : at);
}

void HeaderSearchDialog::CheckPattern() {
    // A pattern that does not compile says so while it is typed.
    if (!chkRegularExp->isChecked() || edSearchText->text().isEmpty()) {
        lblStatus->clear();
        return;
    }
    GlobalSearch s;
    s.RegularExp = true;
    s.SearchText = S(edSearchText->text());
    lblStatus->setText(Q(CheckSearch(s)));
}

void HeaderSearchDialog::StartSearch() {
    if (Running())
        return;
    GlobalSearch s = Fields();
    const std::string problem = CheckSearch(s);
    if (!problem.empty()) {
        lblStatus->setText(Q(problem));
        ShowMessage("The search cannot run", problem, TaskIcon::Information);
        return;
    }
    if (SearchIsUnbounded(s)) {
        TaskDialog d;
        d.id = "HeaderSearchEverything";
        d.instruction = "Search without conditions?";
        d.content = "This lists every message in the database (up to the message list's limit). Do you want to "
                    "continue?";
        d.icon = TaskIcon::Question;
        d.commonButtons = kButtonYes | kButtonNo;
        d.defaultButton = kResultNo;
        if (Prompts().Show(d).result != kResultYes)
            return;
    }
    if (!env_.Search) {
        SetStatus("No database is connected");
        return;
    }
    cancel_ = false;
    btnSearch->setEnabled(false);
    btnCancel->setEnabled(true);
    SetStatus("Searching message headers...");
    worker_ = std::thread([this, s] {
        auto outcome = std::make_shared<SearchOutcome>();
        std::string error;
        // The search's thread: the failure goes to the window with the outcome.
        RunGuiCommand(
            "Search",
            [&] {
                Connection& c = env_.Search();
                if (!c.Connected())
                    c.Connect();
                *outcome = RunHeaderSearch(c, s, &cancel_, 0, 0, 0, &sessions_);
            },
            {}, OwnReport([&error](const std::string& e) { error = e; }));
        QMetaObject::invokeMethod(this, [this, outcome, error] { Finished(outcome, error); }, Qt::QueuedConnection);
    });
}

void HeaderSearchDialog::CancelSearch() { cancel_ = true; }

void HeaderSearchDialog::Finished(std::shared_ptr<SearchOutcome> outcome, const std::string& error) {
    if (worker_.joinable())
        worker_.join();
    btnSearch->setEnabled(true);
    btnCancel->setEnabled(false);
    if (!error.empty()) {
        SetStatus("The search failed: " + error);
        emit SearchFinished();
        return;
    }
    std::string text = outcome->Cancelled ? "Search stopped: " : "";
    text += std::to_string(outcome->Refs.size()) + (outcome->Refs.size() == 1 ? " message found" : " messages found");
    if (outcome->LimitSkipped)
        text += "; " + std::to_string(outcome->LimitSkipped) +
                " headers were skipped because the regular expression needed more work than its limits allow";
    SetStatus(text);
    // No match shows too: the list must not go on showing the last search's
    // results under its title.
    if (env_.ShowResults) {
        auto refs = std::make_shared<const std::vector<std::string>>(std::move(outcome->Refs));
        const std::string title = "Header Search: " + (edSearchText->text().isEmpty() ? std::string("all messages")
                                                                                        : S(edSearchText->text()));
        const bool found = !refs->empty();
        env_.ShowResults(refs, title);
        HandKeysToResults(found);
    }
    emit SearchFinished();
}

void HeaderSearchDialog::HandKeysToResults(bool on) {
    if (on == keysToResults_)
        return;
    keysToResults_ = on;
    // The keys go to the focused control, anywhere in the window.
    if (on)
        qApp->installEventFilter(this);
    else
        qApp->removeEventFilter(this);
}

bool HeaderSearchDialog::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (!keysToResults_ || (type != QEvent::KeyPress && type != QEvent::MouseButtonPress) || !watched->isWidgetType() ||
        static_cast<QWidget*>(watched)->window() != this)
        return QDialog::eventFilter(watched, event);
    if (type == QEvent::MouseButtonPress) {
        HandKeysToResults(false);
        return QDialog::eventFilter(watched, event);
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    // A control that steps with these keys itself (a box of choices, the
    // saved searches, the date) keeps them: the user is working there. A
    // button takes its own Return and Enter (the focus sits on Close once
    // a search started with the mouse has disabled Search).
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    for (const QObject* w = watched; w && w != this; w = w->parent())
        if (qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractItemView*>(w) ||
            qobject_cast<const QAbstractSpinBox*>(w) || (enter && qobject_cast<const QAbstractButton*>(w))) {
            HandKeysToResults(false);
            return QDialog::eventFilter(watched, event);
        }
    switch (key->key()) {
        case Qt::Key_Shift:
        case Qt::Key_Control:
        case Qt::Key_Alt:
        case Qt::Key_Meta: return QDialog::eventFilter(watched, event);
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if ((key->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier)) != 0)
                break;
            if (QWidget* results = env_.ResultsView ? env_.ResultsView() : nullptr) {
                QKeyEvent handed(QEvent::KeyPress, key->key(), key->modifiers(), key->text(), key->isAutoRepeat(),
                                 key->count());
                QCoreApplication::sendEvent(results, &handed);
                return true;
            }
            break;
        default: break;
    }
    HandKeysToResults(false);
    return QDialog::eventFilter(watched, event);
}

// --- saved searches ------------------------------------------------------------------

void HeaderSearchDialog::ReloadSaved() {
    lstSaved->blockSignals(true);
    lstSaved->clear();
    saved_.clear();
    if (env_.Gui) {
        try {
            saved_ = LoadSavedSearches(env_.Gui());
        } catch (const DatabaseError& e) {
            SetStatus(std::string("Unable to read the saved searches: ") + e.what());
        }
    }
    for (const GlobalSearch& s : saved_)
        lstSaved->addItem(Q(s.Description));
    lstSaved->blockSignals(false);
}

void HeaderSearchDialog::SaveCurrent() {
    GlobalSearch s = Fields();
    const std::string problem = CheckSearch(s);
    if (!problem.empty()) {
        lblStatus->setText(Q(problem));
        return;
    }
    const auto name = env_.AskText("Save Search", "Description:", S(edSearchText->text()).substr(0, 50));
    if (!name || name->empty())
        return;
    s.Description = name->substr(0, kMaxSearchDescription);
    try {
        SaveSearch(env_.Gui(), s);
    } catch (const DatabaseError& e) {
        SetStatus(std::string("Unable to save the search: ") + e.what());
        return;
    }
    ReloadSaved();
    for (std::size_t k = 0; k < saved_.size(); ++k)
        if (saved_[k].SearchID == s.SearchID)
            lstSaved->setCurrentRow(static_cast<int>(k));
}

void HeaderSearchDialog::RenameSelected() {
    const int row = lstSaved->currentRow();
    if (row < 0 || static_cast<std::size_t>(row) >= saved_.size())
        return;
    const GlobalSearch& s = saved_[static_cast<std::size_t>(row)];
    const auto name = env_.AskText("Rename Search", "Description:", s.Description);
    if (!name || name->empty())
        return;
    try {
        RenameSearch(env_.Gui(), s.SearchID, *name);
    } catch (const DatabaseError& e) {
        SetStatus(std::string("Unable to rename the search: ") + e.what());
        return;
    }
    ReloadSaved();
}

void HeaderSearchDialog::DeleteSelected() {
    const int row = lstSaved->currentRow();
    if (row < 0 || static_cast<std::size_t>(row) >= saved_.size())
        return;
    TaskDialog d;
    d.id = "HeaderSearchDelete";
    d.instruction = "Delete the saved search \"" + saved_[static_cast<std::size_t>(row)].Description + "\"?";
    d.icon = TaskIcon::Question;
    d.commonButtons = kButtonYes | kButtonNo;
    d.defaultButton = kResultYes;
    if (Prompts().Show(d).result != kResultYes)
        return;
    try {
        DeleteSearch(env_.Gui(), saved_[static_cast<std::size_t>(row)].SearchID);
    } catch (const DatabaseError& e) {
        SetStatus(std::string("Unable to delete the search: ") + e.what());
        return;
    }
    ReloadSaved();
}

void HeaderSearchDialog::RunSelectedSaved() {
    const int row = lstSaved->currentRow();
    if (row < 0 || static_cast<std::size_t>(row) >= saved_.size() || Running())
        return;
    GlobalSearch& s = saved_[static_cast<std::size_t>(row)];
    try {
        if (!SearchScopeExists(env_.Gui(), s)) {
            // Said once: the widened scope is saved with the search.
            ScopeToAll(s);
            SaveSearch(env_.Gui(), s);
            ShowMessage("The saved search now looks in all workgroups",
                        "The workgroup or subscription of \"" + s.Description +
                            "\" no longer exists; the search runs over all workgroups.",
                        TaskIcon::Information);
        }
    } catch (const DatabaseError& e) {
        SetStatus(std::string("Unable to read the saved search: ") + e.what());
        return;
    }
    SetFields(s);
    StartSearch();
}

}  // namespace cvp

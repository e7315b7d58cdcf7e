/*
 * Builds the filter and quick-filter toolbars of the message list and serves as the view of a
 * FilterController. User actions go from the widgets to the controller or straight to the list's
 * ApplyFilter, and state comes back through the getters and the Set and Rebuild methods. The
 * actions' handlers hang on triggered, which setChecked does not emit; the invert box uses toggled
 * and is blocked while code sets it. Picking a saved filter or history entry starts its pass from
 * the event loop, because the pass rebuilds the menu. InstallFilterToolbars connects the parts and
 * then loads the stored quick-filter defaults.
 */
#include "filters/ui/FilterToolbars.h"

#include <typeinfo>

#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFocusEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include "appearance/ThemeColours.h"
#include "core/base/Ascii.h"
#include "core/base/Prompter.h"
#include "core/text/TextUtils.h"
#include "core/ui/Drawing.h"
#include "filters/ui/FrmFilterBuilder.h"
#include "filters/ui/FrmFilters.h"
#include "messages/MessageListController.h"
#include "services/ui/HelpFile.h"
#include "settings/Settings.h"

namespace cvp {

namespace {
QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
// A menu caption shows "&" as it is.
QString Caption(const std::string& s) { return Q(s).replace(QLatin1Char('&'), QStringLiteral("&&")); }
}  // namespace

// The dock is the QObject parent and so owns this object. The controller exists before Build
// because the handlers connected there call it.
FilterToolbars::FilterToolbars(MessageListController& list, QWidget* dock, std::filesystem::path dataFolder)
    : QObject(dock), list_(list) {
    controller_ = std::make_unique<FilterController>(*this, std::move(dataFolder));
    controller_->Attach(&list);
    Build(dock);
}

// The toolbars live in the list window's dock, which the window deletes
// after its list: the list is gone by then and is not touched here.
FilterToolbars::~FilterToolbars() = default;

// Creates the widgets and connects them. The dock must already have a layout, since both toolbars
// are added to it without a check.
void FilterToolbars::Build(QWidget* dock) {
    tbxFilters = new QToolBar(tr("Filters"), dock);
    tbxFilters->setObjectName(QStringLiteral("tbxFilters"));
    tbxFilters->setToolButtonStyle(Qt::ToolButtonTextOnly);
    tbxFilters->addWidget(new QLabel(tr(" Filters "), tbxFilters));
    edtFilterEdit = new QLineEdit(tr("All Messages"), tbxFilters);
    edtFilterEdit->setObjectName(QStringLiteral("edtFilterEdit"));
    edtFilterEdit->setReadOnly(true);
    edtFilterEdit->setToolTip(tr("Click the button to the right to create or modify\r\nfilters. Right-click to select "
                                 "from a list of filters\r\nthat have already been created."));
    edtFilterEdit->setFixedWidth(200);
    // The palette is kept before an alarm can colour the box; SetFilterBoxAlarm starts from this
    // copy each time.
    filterPalette_ = edtFilterEdit->palette();
    mnuFilters = new QMenu(edtFilterEdit);
    mnuFilters->setObjectName(QStringLiteral("mnuFilters"));
    edtFilterEdit->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(edtFilterEdit, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { mnuFilters->popup(edtFilterEdit->mapToGlobal(p)); });
    tbxFilters->addWidget(edtFilterEdit);
    mnuFilterBuilder = tbxFilters->addAction(tr("Filter Builder"));
    mnuFilterBuilder->setObjectName(QStringLiteral("mnuFilterBuilder"));
    mnuFilterBuilder->setToolTip(tr("Filter Builder"));
    connect(mnuFilterBuilder, &QAction::triggered, this, [this] { OpenFilterBuilder(); });
    mnuClearFilter = tbxFilters->addAction(tr("Clear Filter"));
    mnuClearFilter->setObjectName(QStringLiteral("mnuClearFilter"));
    mnuClearFilter->setToolTip(tr("Clear Filter"));
    connect(mnuClearFilter, &QAction::triggered, this, [this] { controller_->ClearSavedFilter(); });
    mnuFilterToggle = tbxFilters->addAction(tr("Filter Toggle"));
    mnuFilterToggle->setObjectName(QStringLiteral("mnuFilterToggle"));
    mnuFilterToggle->setToolTip(tr("Filter Toggle"));
    mnuFilterToggle->setCheckable(true);
    connect(mnuFilterToggle, &QAction::triggered, this, [this] {
        // The action's own check flip is undone: the controller decides.
        mnuFilterToggle->setChecked(!mnuFilterToggle->isChecked());
        // ToggleFilter returns false when there is nothing to switch, and the user is told so. The
        // check mark was put back above, so it then still shows the state from before the click.
        if (!controller_->ToggleFilter()) {
            TaskDialog d;
            d.icon = TaskIcon::Information;
            d.instruction = "There are no active filters";
            Prompts().Show(d);
        }
    });
    mnuFilterOptions = new QMenu(tr("Options"), tbxFilters);
    mnuFilterOptions->setObjectName(QStringLiteral("mnuFilterOptions"));
    mnuAlwaysShowKept = mnuFilterOptions->addAction(tr("Always Show \"Kept\" Articles"));
    mnuAlwaysShowKept->setObjectName(QStringLiteral("mnuAlwaysShowKept"));
    mnuAlwaysShowKept->setCheckable(true);
    mnuAlwaysShowInteresting = mnuFilterOptions->addAction(tr("Always Show \"Interesting\" Articles"));
    mnuAlwaysShowInteresting->setObjectName(QStringLiteral("mnuAlwaysShowInteresting"));
    mnuAlwaysShowInteresting->setCheckable(true);
    // Without current settings both options start unticked. Setting the ticks here does not reach
    // the controller, because its handlers wait for triggered.
    if (auto s = CurrentSettings()) {
        mnuAlwaysShowKept->setChecked(s->ShowKept);
        mnuAlwaysShowInteresting->setChecked(s->ShowInteresting);
    }
    connect(mnuAlwaysShowKept, &QAction::triggered, this, [this](bool on) { controller_->SetShowKept(on); });
    connect(mnuAlwaysShowInteresting, &QAction::triggered, this,
            [this](bool on) { controller_->SetShowInteresting(on); });
    QAction* options = tbxFilters->addAction(tr("Options"));
    options->setObjectName(QStringLiteral("mnuFilterOptionsButton"));
    options->setToolTip(tr("Options"));
    options->setMenu(mnuFilterOptions);
    // With InstantPopup a plain click opens the menu; in the default mode it would take a long
    // press. The button exists only once the action is in the toolbar, hence the lookup.
    if (auto* b = qobject_cast<QToolButton*>(tbxFilters->widgetForAction(options)))
        b->setPopupMode(QToolButton::InstantPopup);
    chkInvertFilter = new QCheckBox(tr("Invert"), tbxFilters);
    chkInvertFilter->setObjectName(QStringLiteral("chkInvertFilter"));
    chkInvertFilter->setToolTip(tr("Invert current filter"));
    // The box stays off until SetInvert enables it.
    chkInvertFilter->setEnabled(false);
    // toggled fires for changes made by code as well, which is why SetInvert blocks the signals.
    connect(chkInvertFilter, &QCheckBox::toggled, this, [this] { list_.ApplyFilter(); });
    tbxFilters->addWidget(chkInvertFilter);
    mnuFilterHelp = tbxFilters->addAction(tr("Help"));
    mnuFilterHelp->setObjectName(QStringLiteral("mnuFilterHelp"));
    connect(mnuFilterHelp, &QAction::triggered, this, [] { OpenHelp(); });

    tbxQuickFilter = new QToolBar(tr("Quick Filter"), dock);
    tbxQuickFilter->setObjectName(QStringLiteral("tbxQuickFilter"));
    tbxQuickFilter->setToolButtonStyle(Qt::ToolButtonTextOnly);
    edtQuickFilter = new QLineEdit(tbxQuickFilter);
    edtQuickFilter->setObjectName(QStringLiteral("edtQuickFilter"));
    edtQuickFilter->setToolTip(tr("Enter a filter expression here to apply a quick filter"));
    edtQuickFilter->setFixedWidth(200);
    // Kept for SetQuickBoxAlarm, which goes back to exactly this palette when the alarm ends.
    quickPalette_ = edtQuickFilter->palette();
    connect(edtQuickFilter, &QLineEdit::returnPressed, this, [this] { ApplyQuick(); });
    mnuQuickFilter = new QMenu(edtQuickFilter);
    mnuQuickFilter->setObjectName(QStringLiteral("mnuQuickFilter"));
    edtQuickFilter->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(edtQuickFilter, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
        // The paste entry is looked up by name at each opening because RebuildQuickHistory
        // replaces the actions. Its state is set here since the clipboard can change between two
        // openings.
        for (QAction* a : mnuQuickFilter->actions())
            if (a->objectName() == QLatin1String("QFMenuPaste")) {
                const QMimeData* m = QApplication::clipboard()->mimeData();
                a->setEnabled(m && m->hasText());
            }
        mnuQuickFilter->popup(edtQuickFilter->mapToGlobal(p));
    });
    tbxQuickFilter->addWidget(edtQuickFilter);
    cmbQFilterStyle = new QComboBox(tbxQuickFilter);
    cmbQFilterStyle->setObjectName(QStringLiteral("cmbQFilterStyle"));
    // The order is part of the stored setting: the index goes to the ini as Style and out through
    // QuickStyle, so 0 is Google, 1 Literal and 2 Regex. Moving an item would change the meaning
    // of saved values.
    cmbQFilterStyle->addItems({tr("Google"), tr("Literal"), tr("Regex")});
    cmbQFilterStyle->setToolTip(tr("Filter Style"));
    // The choice is stored when the box is left, not per pick.
    cmbQFilterStyle->installEventFilter(this);
    tbxQuickFilter->addWidget(cmbQFilterStyle);
    // An action group is exclusive by default, so ticking one target unticks the other and
    // QuickOnSubject needs to look at only one of them.
    auto* target = new QActionGroup(this);
    tbxQFSubject = tbxQuickFilter->addAction(tr("Subj"));
    tbxQFSubject->setObjectName(QStringLiteral("tbxQFSubject"));
    tbxQFSubject->setToolTip(tr("Quick Filter on Subject"));
    tbxQFAuthor = tbxQuickFilter->addAction(tr("Auth"));
    tbxQFAuthor->setObjectName(QStringLiteral("tbxQFAuthor"));
    tbxQFAuthor->setToolTip(tr("Quick Filter on Author"));
    for (QAction* a : {tbxQFSubject, tbxQFAuthor}) {
        a->setCheckable(true);
        target->addAction(a);
    }
    tbxQFSubject->setChecked(true);
    // Only a click writes the target; SetQFDefault ticks an action without writing it back. The
    // two words must match those read there.
    connect(tbxQFSubject, &QAction::triggered, this, [this] { list_.Env().Ini->Write("QuickFilter", "Filter", "Subject"); });
    connect(tbxQFAuthor, &QAction::triggered, this, [this] { list_.Env().Ini->Write("QuickFilter", "Filter", "Author"); });
    mnuQFApply = tbxQuickFilter->addAction(tr("Apply"));
    mnuQFApply->setObjectName(QStringLiteral("mnuQFApply"));
    mnuQFApply->setToolTip(tr("Apply Quick Filter"));
    connect(mnuQFApply, &QAction::triggered, this, [this] { ApplyQuick(); });
    mnuClearQuickFilter = tbxQuickFilter->addAction(tr("Clear"));
    mnuClearQuickFilter->setObjectName(QStringLiteral("mnuClearQuickFilter"));
    mnuClearQuickFilter->setToolTip(tr("Clear Filter"));
    connect(mnuClearQuickFilter, &QAction::triggered, this, [this] { controller_->ClearQuickFilter(); });

    dock->layout()->addWidget(tbxFilters);
    dock->layout()->addWidget(tbxQuickFilter);
    dock->show();
    // An empty history still gives the menu its Clear and Paste entries.
    RebuildQuickHistory({});
}

// Loads the stored style and target into the widgets, so it has to run after Build. Text that is
// not a number falls back to 0: "1" selects Literal, "abc" Google, and "7" clears the selection.
void FilterToolbars::SetQFDefault() {
    const std::string style = list_.Env().Ini->Read("QuickFilter", "Style", "0");
    std::int64_t v = 0;
    if (!TryTextToInt64(style, v))
        v = 0;
    // A number outside the items leaves no selection (which filters like Google).
    cmbQFilterStyle->setCurrentIndex(v >= 0 && v <= 2 ? static_cast<int>(v) : -1);
    // Only the exact word Author selects the author; other text falls back to the subject.
    const bool author = list_.Env().Ini->Read("QuickFilter", "Filter", "Subject") == "Author";
    (author ? tbxQFAuthor : tbxQFSubject)->setChecked(true);
}

// With no selection this stores -1, which SetQFDefault reads back as no selection again.
void FilterToolbars::cmbQFilterStyleExit() {
    list_.Env().Ini->Write("QuickFilter", "Style", std::to_string(cmbQFilterStyle->currentIndex()));
}

bool FilterToolbars::eventFilter(QObject* watched, QEvent* event) {
    if (watched == cmbQFilterStyle && event->type() == QEvent::FocusOut) {
        // Opening the drop-down list moves the focus to the popup only for a
        // moment; the box is still the one being edited.
        if (static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason)
            cmbQFilterStyleExit();
    }
    // The event is passed on in either case, so the combo box still handles its own loss of focus.
    return QObject::eventFilter(watched, event);
}

// Shared by Enter, the Apply button and the history entries. The focus moves to the list
// afterwards, so the keyboard works on the filtered messages.
void FilterToolbars::ApplyQuick() {
    list_.ApplyFilter();
    list_.Env().View->FocusList();
}

// An accepted window runs a filter pass. A cancelled one leaves the list as it is and only has the
// popup of saved filters rebuilt. A caller can pass exec to answer the window without showing it.
void FilterToolbars::OpenFilterBuilder(const std::function<int(QDialog&)>& exec) {
    TFrmFilters window(list_.Env().Gui(), list_.ActiveFilterID, edtFilterEdit->window());
    if ((exec ? exec(window) : window.exec()) == QDialog::Accepted)
        list_.ApplyFilter();
    else
        controller_->RebuildPopup();
    list_.Env().View->FocusList();
}

std::string FilterToolbars::QuickText() const { return edtQuickFilter->text().toStdString(); }
void FilterToolbars::SetQuickText(const std::string& text) { edtQuickFilter->setText(Q(text)); }
// Returns -1 when no style is selected.
int FilterToolbars::QuickStyle() const { return cmbQFilterStyle->currentIndex(); }
bool FilterToolbars::QuickOnSubject() const { return !tbxQFAuthor->isChecked(); }
bool FilterToolbars::InvertChecked() const { return chkInvertFilter->isChecked(); }

// Unblocked, setChecked would emit toggled and call ApplyFilter from within the running pass. The
// blocker ends with the method, so the user's next click works as usual.
void FilterToolbars::SetInvert(bool checked, bool enabled) {
    // The pass sets the box; that is no click of the user.
    QSignalBlocker block(chkInvertFilter);
    chkInvertFilter->setChecked(checked);
    chkInvertFilter->setEnabled(enabled);
}

void FilterToolbars::SetFilterText(const std::string& name) { edtFilterEdit->setText(Q(name)); }

namespace {
// The red palette is built from the normal one, not from the box's present one, so repeated alarms
// do not pile up and switching off restores the normal colours in full.
void Alarm(QLineEdit* box, const QPalette& normal, bool red) {
    if (!red) {
        box->setPalette(normal);
        return;
    }
    QPalette p = normal;
    p.setColor(QPalette::Base, Qt::red);
    p.setColor(QPalette::Text, Qt::white);
    box->setPalette(p);
}
}  // namespace

// The theme colours are resolved again at each call, so a changed theme shows from the next call
// on. filterPalette_ itself stays untouched.
void FilterToolbars::SetFilterBoxAlarm(bool red) {
    // A filter applied: the box takes the theme's colour with button text.
    QPalette normal = filterPalette_;
    normal.setColor(QPalette::Base, ToQColor(ResolveColour(FilterEditColor())));
    normal.setColor(QPalette::Text, ToQColor(ResolveColour(0x80000012)));
    Alarm(edtFilterEdit, normal, red);
}
void FilterToolbars::SetQuickBoxAlarm(bool red) { Alarm(edtQuickFilter, quickPalette_, red); }

// Shows a state decided elsewhere; the toggle's click handler is not run by this.
void FilterToolbars::SetToggleChecked(bool checked) {
    QSignalBlocker block(mnuFilterToggle);
    mnuFilterToggle->setChecked(checked);
}

// Rebuilds the menu from scratch; clear also deletes the old actions, which the menu owns. With
// checkedID 0 or less "All Messages" is ticked, with 3 the filter whose id is 3, and with an id
// not in the list nothing is.
void FilterToolbars::RebuildFiltersPopup(const std::vector<FilterRow>& filters, int checkedID) {
    mnuFilters->clear();
    auto add = [this](const std::string& name, bool checked) {
        QAction* a = mnuFilters->addAction(Caption(name));
        // The plain name is kept as data because the caption doubles each "&": "R&D" has the
        // caption "R&&D".
        a->setData(Q(name));
        a->setCheckable(true);
        a->setChecked(checked);
        // The name is captured by value, since the filters vector need not outlive this call. With
        // this object as context, the timer call is dropped if the toolbars are destroyed first.
        connect(a, &QAction::triggered, this, [this, name] {
            // The pass rebuilds this menu: run it after the click returns.
            QTimer::singleShot(0, this, [this, name] { controller_->ChooseFilter(name); });
        });
    };
    add(std::string(kAllMessagesName), checkedID < 1);
    for (const FilterRow& f : filters)
        add(f.FilterName, checkedID >= 1 && f.FilterID == checkedID);
}

// Clear and Paste come first on each rebuild, then the entries in the order given. The object name
// of Paste must stay, as the popup handler finds the action by it.
void FilterToolbars::RebuildQuickHistory(const std::vector<std::string>& entries) {
    mnuQuickFilter->clear();
    QAction* clear = mnuQuickFilter->addAction(tr("&Clear"));
    clear->setObjectName(QStringLiteral("QFMenuClear"));
    connect(clear, &QAction::triggered, this, [this] { controller_->ClearQuickFilter(); });
    QAction* paste = mnuQuickFilter->addAction(tr("&Paste"));
    paste->setObjectName(QStringLiteral("QFMenuPaste"));
    connect(paste, &QAction::triggered, this, [this] { edtQuickFilter->paste(); });
    mnuQuickFilter->addSeparator();
    for (const std::string& e : entries) {
        QAction* a = mnuQuickFilter->addAction(Caption(e));
        a->setData(Q(e));
        connect(a, &QAction::triggered, this, [this, e] {
            // The text is set at once and only the pass waits. The style and the target stay as
            // they are, so an old entry runs under the current choice.
            edtQuickFilter->setText(Q(e));
            // The pass rebuilds this menu: run it after the click returns.
            QTimer::singleShot(0, this, [this] { ApplyQuick(); });
        });
    }
}

// Comparing as QString folds case beyond ASCII, so "Ärger" and "ärger" count as one entry. The
// function captures nothing and can outlive the toolbars.
QuickFilterHistory::SameText FilterToolbars::HistoryComparison() const {
    return [](const std::string& a, const std::string& b) {
        return QString::compare(Q(a), Q(b), Qt::CaseInsensitive) == 0;
    };
}

// The dock owns the returned object, so the caller must not delete it.
FilterToolbars* InstallFilterToolbars(MessageListController& list, QWidget* dock, const std::filesystem::path& dataFolder) {
    auto* t = new FilterToolbars(list, dock, dataFolder);
    // Filters another subsystem plugged in before (kill filters, tracking)
    // keep serving the loads.
    ListFilters* before = list.Env().Filters;
    // The exact type is compared: a plain ListFilters counts as nothing plugged in, while a
    // derived one is handed to the controller. The old pointer has to be read before Filters is
    // replaced, or the controller would be given itself.
    if (before && typeid(*before) != typeid(ListFilters))
        t->Controller().SetLoadFilters(before);
    list.Env().Filters = &t->Controller();
    // This comes last because it needs the finished widgets and the list's ini.
    t->SetQFDefault();
    return t;
}

}  // namespace cvp

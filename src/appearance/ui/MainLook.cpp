#include "appearance/ui/MainLook.h"

#include "core/ui/TdcSplitter.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
#include <QEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QScreen>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyle>
#include <QStyleFactory>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>
#include <QWindow>
#include <algorithm>
#include <cmath>

#include "appearance/ListLooks.h"
#include "appearance/WindowGeometry.h"
#include "appearance/ui/ListLookDelegate.h"
#include "core/base/ColourRules.h"
#include "core/base/FileUtils.h"
#include "core/base/GuiCommand.h"
#include "core/base/Prompter.h"
#include "core/db/DataModule.h"
#include "core/ui/ColumnFit.h"
#include "core/ui/Drawing.h"
#include "core/ui/ScreenPlace.h"
#include "core/ui/SelectionFillDelegate.h"
#include "messages/MessageListController.h"
#include "messages/MessageListOwner.h"
#include "services/CommandNames.h"
#include "services/StartupServices.h"
#include "services/ui/HelpFile.h"
#include "services/ui/ShellHost.h"
#include "settings/Settings.h"

namespace cvp {

namespace {

QColor Q(ColourValue c) { return ToQColor(ResolveColour(c)); }

// The height a widget will have once shown where its window is shown but
// it is not (a view of the workspace that is not on show): a page of a
// stack has the stack's room; in a column of widgets, what the column will
// have less its margins, its spacing and the heights the others ask for.
int HeightWhenShown(const QWidget* w) {
    const QWidget* parent = w ? w->parentWidget() : nullptr;
    if (!parent || w->isVisible())
        return w ? w->height() : 0;
    if (auto* stack = qobject_cast<const QStackedWidget*>(parent))
        return stack->contentsRect().height();
    int room = HeightWhenShown(parent);
    const QLayout* lay = parent->layout();
    if (!lay)
        return room;
    const QMargins margins = lay->contentsMargins();
    room -= margins.top() + margins.bottom();
    const auto* column = qobject_cast<const QBoxLayout*>(lay);
    if (!column || (column->direction() != QBoxLayout::TopToBottom && column->direction() != QBoxLayout::BottomToTop))
        return std::max(0, room);
    int shown = 0;
    for (int i = 0; i < column->count(); ++i) {
        QLayoutItem* item = column->itemAt(i);
        if (!item || item->isEmpty())
            continue;
        ++shown;
        if (item->widget() != w)
            room -= item->sizeHint().height();
    }
    room -= std::max(0, shown - 1) * std::max(0, column->spacing());
    return std::max(0, room);
}

// The sizes of a stacked splitter whose upper pane is `upper` high.
QList<int> UpperPaneSizes(const TdcSplitter& s, int upper) {
    QList<int> sizes = s.sizes();
    if (sizes.size() < 2)
        return {};
    const int total = sizes[0] + sizes[1];
    sizes[0] = std::clamp(upper, 0, total);
    sizes[1] = total - sizes[0];
    return sizes;
}

// The bounds the window returns to when not maximized: the place of its
// frame (what move() takes) and the size of its inside (what resize() takes),
// so that a restart puts it back exactly.
ScreenRect NormalBounds(const QWidget& w) {
    const QRect n = w.normalGeometry().isValid() ? w.normalGeometry() : w.geometry();
    const QPoint frame = w.geometry().topLeft() - w.pos();
    return {n.x() - frame.x(), n.y() - frame.y(), n.width(), n.height()};
}

// The pixels per inch the forms are scaled to; a test may pin it.
int ScalePPI(const QObject* main) {
    bool ok = false;
    const int pinned = main ? main->property("cvpScalePPI").toInt(&ok) : 0;
    return ok && pinned > 0 ? pinned : ScreenPixelsPerInch();
}

void PaintBackground(QWidget* w, ColourValue c) {
    if (!w)
        return;
    w->setAutoFillBackground(true);
    QPalette p = w->palette();
    p.setColor(QPalette::Window, Q(c));
    w->setPalette(p);
    w->setProperty("cvpColor", static_cast<uint>(c));
}

QColor TitleColour(ColourValue c) { return ToQColor(CaptionColour(c)); }

// The colour of the title's gradient where its text ends: the text stands
// on the gradient from its left end to there.
ColourValue GradientUnderText(const QWidget& title, ColourValue left, ColourValue right) {
    const auto* label = qobject_cast<const QLabel*>(&title);
    if (!label || title.width() <= 0)
        return left;
    QFont bold = title.font();
    bold.setBold(true);
    const int end = 12 + QFontMetrics(bold).horizontalAdvance(label->text());  // the padding each side
    const double t = std::clamp(static_cast<double>(end) / title.width(), 0.0, 1.0);
    const Rgb a = Components(left), b = Components(right);
    auto mix = [t](int x, int y) { return static_cast<int>(std::lround(x + (y - x) * t)); };
    return FromComponents(mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b));
}

// The title bars: a gradient from Color1 on the left to Color, in the font
// colour where it reads on the gradient behind the text, else in black or
// white, whichever reads better there.
void PaintTitle(QWidget* title, ColourValue color1, ColourValue color, ColourValue font) {
    if (!title)
        return;
    const ColourValue left = FromQColor(TitleColour(color1));
    const ColourValue under = GradientUnderText(*title, left, FromQColor(TitleColour(color)));
    ColourValue text = FromQColor(TitleColour(font));
    auto worst = [&](ColourValue c) { return std::min(ContrastRatio(c, left), ContrastRatio(c, under)); };
    if (worst(text) < kReadableContrast)
        text = worst(0x000000) >= worst(0xFFFFFF) ? 0x000000 : 0xFFFFFF;
    const QString sheet = QStringLiteral("QLabel { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, "
                                         "stop:0 %1, stop:1 %2); color: %3; font-weight: bold; padding: 3px 6px; }")
                              .arg(TitleColour(color1).name(), TitleColour(color).name(), ToQColor(text).name());
    if (title->styleSheet() != sheet)
        title->setStyleSheet(sheet);
    title->setProperty("cvpColor1", static_cast<uint>(color1));
    title->setProperty("cvpColor", static_cast<uint>(color));
    title->setProperty("cvpFontColor", static_cast<uint>(font));
}

}  // namespace

MainLook::MainLook(ShellHost& main, std::function<Connection&()> connection)
    : QObject(&main), main_(&main), connection_(std::move(connection)) {
    setObjectName(QStringLiteral("MainLook"));
    BuildToolbar();
    main.installEventFilter(this);
    if (QWidget* top = Part("pnlTop"))
        top->installEventFilter(this);
}

MainLook::~MainLook() = default;

MainLook* MainLook::Of(QWidget* main) {
    return main ? main->findChild<MainLook*>(QStringLiteral("MainLook"), Qt::FindDirectChildrenOnly) : nullptr;
}

QWidget* MainLook::Part(const char* name) const {
    if (!main_)
        return nullptr;
    const QString n = QString::fromLatin1(name);
    if (auto* w = main_->findChild<QWidget*>(n))
        return w;
    // A part moved into a window of its own (the detached connections pane).
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top != main_.data())
            if (auto* w = top->objectName() == n ? top : top->findChild<QWidget*>(n))
                return w;
    return nullptr;
}

TdcSplitter* MainLook::Splitter(LayoutPane pane) const {
    switch (pane) {
        case LayoutPane::NavPane: return qobject_cast<TdcSplitter*>(Part("dcSplitNav"));
        case LayoutPane::QueuePane: return qobject_cast<TdcSplitter*>(Part("dcSplitQueue"));
        case LayoutPane::MsgViewer: return qobject_cast<TdcSplitter*>(Part("tdcSplitMessage"));
        case LayoutPane::ImgViewer: return qobject_cast<TdcSplitter*>(Part("tdcSplitterPicture"));
    }
    return nullptr;
}

QAbstractItemView* MainLook::Tree(const std::string& name) const {
    return qobject_cast<QAbstractItemView*>(Part(name.c_str()));
}

// ---- the layouts toolbar ----

void MainLook::BuildToolbar() {
    tbxLayouts = new QToolBar(tr("Layouts"), main_);
    tbxLayouts->setObjectName(QStringLiteral("tbxLayouts"));
    auto* label = new QLabel(tr("Layout "), tbxLayouts);
    label->setObjectName(QStringLiteral("lblLayout"));
    tbxLayouts->addWidget(label);
    cmbLayouts = new QComboBox(tbxLayouts);
    cmbLayouts->setObjectName(QStringLiteral("cmbLayouts"));
    cmbLayouts->setEditable(true);
    cmbLayouts->setInsertPolicy(QComboBox::NoInsert);
    cmbLayouts->setMinimumContentsLength(18);
    cmbLayouts->setToolTip(tr("Enter the name for a new layout and click \"Save\" or\n"
                              "select an existing layout and click \"Load\""));
    tbxLayouts->addWidget(cmbLayouts);
    struct Button {
        const char* name;
        const char* caption;
        const char* hint;
        void (MainLook::*run)();
    };
    const Button buttons[] = {
        {cmd::SaveLayout, "Save Layout", "Save Layout", &MainLook::mnuSaveLayoutClick},
        {cmd::LoadLayout, "Load Layout", "Load Layout", nullptr},
        {cmd::DeleteLayout, "Delete Layout", "Delete Layout", &MainLook::mnuDeleteLayoutClick},
        {cmd::HelpLayouts, "Help", "", &MainLook::mnuHelpLayoutsClick},
    };
    for (const Button& b : buttons) {
        QAction* a = tbxLayouts->addAction(tr(b.caption));
        a->setObjectName(QString::fromLatin1(b.name));
        if (*b.hint)
            a->setToolTip(tr(b.hint));
        if (b.run)
            connect(a, &QAction::triggered, this, b.run);
        else
            connect(a, &QAction::triggered, this, [this] { mnuLoadLayoutClick(); });
    }
    main_->addToolBar(Qt::TopToolBarArea, tbxLayouts);
}

void MainLook::LoadLayouts() {
    cmbLayouts->clear();
    RunGuiCommand(
        "LoadLayouts",
        [this] {
            for (const std::string& name : ListLayouts(connection_()))
                cmbLayouts->addItem(QString::fromStdString(name));
        },
        {}, LogReport("Main", "The layouts could not be read", LogThrough(main_)));
    cmbLayouts->setEditText(QString());
}

void MainLook::mnuSaveLayoutClick() {
    const std::string typed = cmbLayouts->currentText().toStdString();
    const LayoutSave r = SaveLayout(connection_(), typed, *this, [&] {
        TaskDialog d;
        d.icon = TaskIcon::Question;
        d.instruction = "Overwrite layout \"" + typed + "\"?";
        d.content = "Are you sure you want to overwrite this layout?";
        d.commonButtons = kButtonOK | kButtonCancel;
        return Prompts().Show(d).result == kResultOK;
    });
    if (r == LayoutSave::EmptyName) {
        ShowMessage("Error saving layout",
                    "Please select an existing layout from the drop-down list to overwrite or type in a new layout "
                    "name.",
                    TaskIcon::Information);
        return;
    }
    if (r == LayoutSave::Declined)
        return;
    LoadLayouts();
    cmbLayouts->setEditText(QString::fromStdString(typed));
}

bool MainLook::mnuLoadLayoutClick() {
    const std::string typed = cmbLayouts->currentText().toStdString();
    const LayoutLoad r = LoadLayout(connection_(), typed, *this);
    if (r == LayoutLoad::NotFound)
        ShowMessage("Cannot load selected layout",
                    "The layout \"" + typed +
                        "\" cannot be loaded because it could not be found in the database. This can happen if you "
                        "have recently rebuilt your database and the default layout is still set to a deleted "
                        "layout.",
                    TaskIcon::Information);
    return r == LayoutLoad::Loaded;
}

void MainLook::mnuDeleteLayoutClick() {
    const std::string typed = cmbLayouts->currentText().toStdString();
    if (LayoutKey(typed).empty())
        return;
    if (!AskYesNo("Are you sure you want to delete the selected layout?", ""))
        return;
    DeleteLayout(connection_(), typed);
    LoadLayouts();
}

void MainLook::mnuHelpLayoutsClick() { OpenHelp(); }

bool MainLook::SetLayout(const std::string& name) {
    const QString n = QString::fromStdString(name);
    if (n.trimmed().isEmpty() || cmbLayouts->findText(n) < 0)
        return false;
    cmbLayouts->setEditText(n);
    bool loaded = false;
    RunGuiCommand(
        "LoadLayout", [&] { loaded = mnuLoadLayoutClick(); }, {},
        LogReport("Main", "The layout could not be loaded", LogThrough(main_)));
    return loaded;
}

// ---- the layout's view of the window ----

int MainLook::PaneSize(LayoutPane pane) {
    TdcSplitter* s = Splitter(pane);
    if (!s)
        return 0;
    switch (pane) {
        case LayoutPane::NavPane:
        case LayoutPane::ImgViewer: return s->PaneSize();
        // The upper area's height and the list's height: the first panes.
        case LayoutPane::QueuePane: return s->sizes().value(0);
        case LayoutPane::MsgViewer: {
            const QList<int> sizes = s->sizes();
            if (s->LaidOut() && sizes.value(0) + sizes.value(1) > 0)
                return sizes.value(0);
            if (waitingListHeight_ >= 0)
                return waitingListHeight_;
            // The message list was never shown, so never laid out: its 0 is
            // no height the user saw, and a layout storing it would leave
            // the list no room. The height its first showing gives it
            // instead, in the panel the list and the preview will fill once
            // shown (the view's toolbars above it and the bar between them
            // left out).
            int panes = HeightWhenShown(s);
            if (s->count() >= 2 && !s->widget(0)->isHidden() && !s->widget(1)->isHidden())
                panes = std::max(0, panes - s->handleWidth());
            return s->StartAt(panes);
        }
    }
    return 0;
}

bool MainLook::PaneMinimized(LayoutPane pane) {
    TdcSplitter* s = Splitter(pane);
    return s && s->Minimized();
}

void MainLook::SetPaneMinimized(LayoutPane pane, bool minimized) {
    if (pane == LayoutPane::MsgViewer && minimized)
        waitingListHeight_ = -1;  // the list takes the whole panel instead
    if (TdcSplitter* s = Splitter(pane))
        s->SetMinimized(minimized);
}

void MainLook::SetPaneSize(LayoutPane pane, int size) {
    TdcSplitter* s = Splitter(pane);
    if (!s)
        return;
    if (pane == LayoutPane::NavPane || pane == LayoutPane::ImgViewer) {
        s->SetPaneSize(size);
        return;
    }
    if (pane == LayoutPane::MsgViewer && !s->LaidOut()) {
        // The message list was never shown, so it has no height to share
        // out yet: the list gets this height once it is shown (after the
        // window's own first sizes).
        if (waitingListHeight_ < 0)
            s->installEventFilter(this);
        waitingListHeight_ = size;
        return;
    }
    if (const QList<int> sizes = UpperPaneSizes(*s, size); !sizes.isEmpty())
        s->setSizes(sizes);
}

void MainLook::SetPaneRestorePos(LayoutPane pane, int size) {
    TdcSplitter* s = Splitter(pane);
    if (!s)
        return;
    // The size is the upper pane's; a bar that sizes the pane below it (the
    // connections pane's) restores that pane to the rest.
    if (s->Align() == alBottom)
        if (const QList<int> sizes = UpperPaneSizes(*s, size); !sizes.isEmpty())
            size = sizes[1];
    s->SetRestorePos(size);
}

int MainLook::CollapsedRestoreSize(LayoutPane pane) {
    switch (pane) {
        case LayoutPane::NavPane: return NavigatorRestoreSize(main_ ? main_->width() : 0);
        case LayoutPane::QueuePane: return QueueRestoreSize(main_ ? main_->height() : 0);
        case LayoutPane::MsgViewer: {
            // The list and the viewer share the messages panel.
            TdcSplitter* s = Splitter(pane);
            return ViewerRestoreSize(s ? s->height() : 0);
        }
        case LayoutPane::ImgViewer: {
            QWidget* w = Part("pnlPreviewPane");
            return PreviewRestoreSize(w ? w->width() : 0);
        }
    }
    return 0;
}

bool MainLook::ConnectionsUndocked() {
    QWidget* outer = Part("pnlConnectionOuter");
    return outer && main_ && outer->window() != main_.data();
}

int MainLook::ColumnPosition(int column) {
    QHeaderView* h = ColumnHeader(Tree("tvMessages"));
    return h ? h->visualIndex(column) : column;
}

void MainLook::MoveColumn(int column, int position) {
    if (QHeaderView* h = ColumnHeader(Tree("tvMessages")))
        if (position >= 0 && position < h->count())
            h->moveSection(h->visualIndex(column), position);
}

void MainLook::ViewMessage() {
    auto* owner = main_ ? dynamic_cast<MessageListOwner*>(main_->ViewWidget(QStringLiteral("FrmMessages"))) : nullptr;
    if (owner)
        owner->OwnedList().ViewMessage();
}

// ---- geometry ----

void MainLook::SizeStatusPanels() {
    if (!main_)
        return;
    const int ppi = ScalePPI(main_);
    // The panels of a width of their own (0, 3, 4, 5) are scaled with the
    // window, as the forms are.
    for (int i : {0, 3, 4, 5})
        if (auto* w = main_->findChild<QWidget*>(QStringLiteral("StatusBarMainPanel%1").arg(i)))
            if (const int form = w->property("cvpFormWidth").toInt(); form > 0)
                w->setFixedWidth(ScaledToPPI(form, ppi));
    const auto [p1, p2] = StatusPanelWidths(main_->width(), ppi);
    if (auto* w = main_->findChild<QWidget*>(QStringLiteral("StatusBarMainPanel1")))
        w->setFixedWidth(p1);
    // Panel 2 has its width while the rate text of the stretching panel 6
    // has the room it needs; it gives up width for that text, down to what
    // its own text needs.
    if (auto* w = main_->findChild<QWidget*>(QStringLiteral("StatusBarMainPanel2"))) {
        w->setMinimumWidth(0);
        w->setMaximumWidth(p2);
    }
}

void MainLook::RestoreWindow() {
    if (!main_ || !main_->Ini())
        return;
    IniStore& ini = *main_->Ini();
    const WindowPlacement p = ReadWindowPlacement(ini);
    theme_ = p.Theme;
    LoadLayouts();
    cmbLayouts->setEditText(QString::fromStdString(p.Layout));

    const auto [w, h] = MinimumApplied(p.Width, p.Height);
    restored_ = false;  // our own moves write nothing
    PlaceOnScreens(*main_, QRect(p.Left, p.Top, w, h));
    if (p.Maximized)
        main_->setWindowState(main_->windowState() | Qt::WindowMaximized);
    SizeStatusPanels();

    // The image preview starts collapsed until a layout or the user opens it.
    if (TdcSplitter* pic = Splitter(LayoutPane::ImgViewer)) {
        pic->SetMinimized(true);
        QWidget* pane = Part("pnlPreviewPane");
        pic->SetRestorePos(PreviewRestoreSize(pane ? pane->width() : 0));
    }
    // The toolbar's place ("MaintbxLayouts").
    tbxLayouts->setVisible(ini.Read("MaintbxLayouts", "Visible", "1") == "1");
    if (ini.Read("MaintbxLayouts", "Area", "top") == "bottom")
        main_->addToolBar(Qt::BottomToolBarArea, tbxLayouts);

    SetTheme(theme_);
    StartingProportions();
    restored_ = true;
}

void MainLook::StartingProportions() {
    if (TdcSplitter* nav = Splitter(LayoutPane::NavPane)) {
        QWidget* top = Part("pnlTop");
        const int kept = main_->Ini() ? ReadNavigatorWidth(*main_->Ini()) : 0;
        nav->SetPaneSize(StartNavigatorWidth(top ? top->width() : main_->width(), kept));
    }
    if (TdcSplitter* queue = Splitter(LayoutPane::QueuePane)) {
        // Only a start: the views above may still ask the idle connections
        // pane for its room.
        QWidget* pnlMain = Part("pnlMain");
        const QList<int> sizes = UpperPaneSizes(*queue, StartTopHeight(pnlMain ? pnlMain->height() : queue->height()));
        if (!sizes.isEmpty())
            queue->SetStartingSizes(sizes);
    }
    // A message list never shown takes its starting height when it is
    // (its own start); one shown already takes it now.
    if (TdcSplitter* msg = Splitter(LayoutPane::MsgViewer); msg && msg->LaidOut()) {
        const QList<int> sizes = msg->sizes();
        SetPaneSize(LayoutPane::MsgViewer, msg->StartAt(sizes.value(0) + sizes.value(1)));
    }
}

void MainLook::FormResize() {
    if (!main_)
        return;
    if (restored_ && main_->isVisible() && main_->Ini()) {
        QScreen* screen = main_->screen();
        const QRect area = screen ? screen->geometry() : QRect(0, 0, 1 << 20, 1 << 20);
        const bool maximized = main_->isMaximized();
        if (ResizeWritesBounds(maximized, main_->width(), main_->height(), area.width(), area.height())) {
            RunGuiCommand(
                "FormResize", [this] { WriteNormalBounds(*main_->Ini(), NormalBounds(*main_)); }, {},
                LogReport("Main", "The window's size could not be saved", LogThrough(main_)));
        }
    }
    SizeStatusPanels();
}

void MainLook::pnlTopResize() {
    TdcSplitter* queue = Splitter(LayoutPane::QueuePane);
    QWidget* pnlMain = Part("pnlMain");
    if (!main_ || !queue || !pnlMain || !queue->Bar())
        return;
    const int splitterTop = queue->Bar()->mapTo(main_.data(), QPoint(0, 0)).y();
    QStatusBar* bar = main_->statusBar();
    const int statusTop = bar && bar->isVisible() ? bar->mapTo(main_.data(), QPoint(0, 0)).y() : main_->height();
    if (!ConnectionsPaneHidden(ConnectionsUndocked(), splitterTop, statusTop))
        return;
    const int target = TopAreaHeight(pnlMain->height());
    // A window too small for its panes cannot bring the pane back: resizing
    // again from inside the resize would never end.
    if (inTopResize_ || (!queue->Minimized() && PaneSize(LayoutPane::QueuePane) == target))
        return;
    inTopResize_ = true;
    if (queue->Minimized())
        queue->SetMinimized(false);
    SetPaneSize(LayoutPane::QueuePane, target);
    inTopResize_ = false;
}

void MainLook::SaveWindow() {
    if (!main_ || !main_->Ini())
        return;
    IniStore& ini = *main_->Ini();
    RunGuiCommand(
        "SaveWindow",
        [&] {
            SaveWindowPlacement(ini, main_->isMaximized(), NormalBounds(*main_),
                                cmbLayouts->currentText().toStdString());
        },
        {}, LogReport("Main", "The window's place could not be saved", LogThrough(main_)));
    RunGuiCommand(
        "SaveWindow",
        [&] {
            ini.Write("MaintbxLayouts", "Visible", tbxLayouts->isVisibleTo(main_) ? "1" : "0");
            // A collapsed navigator comes back open at the width it had.
            if (TdcSplitter* nav = Splitter(LayoutPane::NavPane))
                WriteNavigatorWidth(ini, nav->Minimized() ? nav->RestorePos() : nav->PaneSize());
            ini.Write("MaintbxLayouts", "Area",
                      main_->toolBarArea(tbxLayouts) == Qt::BottomToolBarArea ? "bottom" : "top");
        },
        {}, LogReport("Main", "The toolbar's place could not be saved", LogThrough(main_)));
}

bool MainLook::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show && waitingListHeight_ >= 0 && watched == Splitter(LayoutPane::MsgViewer)) {
        watched->removeEventFilter(this);
        QTimer::singleShot(0, this, [this] {
            const int height = waitingListHeight_;
            waitingListHeight_ = -1;
            if (TdcSplitter* s = Splitter(LayoutPane::MsgViewer); s && height >= 0 && s->LaidOut() && !s->Minimized())
                SetPaneSize(LayoutPane::MsgViewer, height);
        });
    }
    if (event->type() == QEvent::Resize) {
        if (watched == main_.data())
            FormResize();
        else if (watched->objectName() == QLatin1String("pnlTop") && !topResizeDue_) {
            // Judged once the window's layout is done: while it moves the
            // panes one by one, the status bar may already stand above the
            // splitter's old place, and the pane would be given a third of
            // the height for nothing.
            topResizeDue_ = true;
            QTimer::singleShot(0, this, [this] {
                topResizeDue_ = false;
                pnlTopResize();
            });
        } else if (auto* title = qobject_cast<QWidget*>(watched); title && title->property("cvpColor1").isValid())
            // The gradient behind the text moves with the title's width.
            PaintTitle(title, title->property("cvpColor1").toUInt(), title->property("cvpColor").toUInt(),
                       title->property("cvpFontColor").toUInt());
    }
    return QObject::eventFilter(watched, event);
}

// ---- themes ----

PublishedColours MainLook::Published(int themeIndex) const {
    const QPalette pal = main_ ? main_->palette() : QApplication::palette();
    PublishedColours p;
    p.Face = FromQColor(pal.color(QPalette::Button));
    if (themeIndex == 14) {
        p.Shadow = FromQColor(pal.color(QPalette::Dark));
        p.Light = FromQColor(pal.color(QPalette::Highlight));
    } else {
        p.Shadow = FromQColor(pal.color(QPalette::Mid));
        p.Light = FromQColor(pal.color(QPalette::Light));
    }
    return p;
}

void MainLook::SetTheme(int themeIndex) {
    if (!main_)
        return;
    theme_ = themeIndex;
    const ThemePlan plan = PlanTheme(themeIndex, Published(themeIndex));
    const ThemeColours& c = plan.Colours;
    for (LayoutPane pane : kLayoutPanes) {
        TdcSplitter* s = Splitter(pane);
        if (!s)
            continue;
        if (plan.Texture)
            s->SetButtonStyle(*plan.Texture ? btTexture : btGradient);
        if (plan.AutoHighlight)
            s->SetAutoHighlightColor(*plan.AutoHighlight);
        // The bar itself.
        if (QSplitterHandle* bar = s->Bar()) {
            bar->setAutoFillBackground(true);
            QPalette p = bar->palette();
            p.setColor(QPalette::Window, Q(c.SplitterColor));
            bar->setPalette(p);
        }
        s->setProperty("cvpColor", static_cast<uint>(c.SplitterColor));
        s->SetButtonColor(c.ButtonColor);
        s->SetButtonHighlightColor(c.ButtonHighlightColor);
    }
    SetFilterEditColor(c.FilterEditColor);
    for (const char* name : {"pnlNavigatorTitle", "pnlWorkspaceTitle", "pnlConnectionsTitle"})
        if (QWidget* title = Part(name)) {
            PaintTitle(title, c.TitleColor1, c.TitleColor, c.TitleFontColor);
            title->removeEventFilter(this);
            title->installEventFilter(this);
        }
    for (const char* outer : {"pnlNavigator", "pnlWorkspace", "pnlConnectionOuter"})
        PaintBackground(Part(outer), c.OuterColor);
    if (!plan.ToolbarTheme)
        return;  // an unknown number keeps the previous look of menus and toolbars
    toolbarTheme_ = QString::fromStdString(*plan.ToolbarTheme);
    // Menus and toolbars: the Fusion style in the set's face colour.
    static QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"));
    QPalette bars = QApplication::palette();
    bars.setColor(QPalette::Window, Q(c.SplitterColor));
    bars.setColor(QPalette::Button, Q(c.SplitterColor));
    QList<QWidget*> targets;
    if (main_->menuBar())
        targets << main_->menuBar();
    for (QToolBar* t : main_->findChildren<QToolBar*>())
        targets << t;
    for (QWidget* w : targets) {
        if (fusion)
            w->setStyle(fusion);
        w->setPalette(bars);
        w->setAutoFillBackground(true);
    }
    main_->setProperty("cvpToolbarTheme", toolbarTheme_);
}

// ---- fonts and colours of the lists ----

void MainLook::ApplyFonts(const Settings& s) {
    const ColourEnvironment env = ColourEnvironmentFrom(s, [](ColourValue c) { return ResolveColour(c); });
    for (ListGroup group : kListGroups) {
        const ListLook look = ListLookOf(group, s, env);
        QFont font(QString::fromStdString(look.FontName));
        if (look.FontSize > 0)
            font.setPointSize(look.FontSize);
        font.setBold(look.Bold);
        font.setItalic(look.Italic);
        for (const std::string& name : TreesOf(group)) {
            QAbstractItemView* tree = Tree(name);
            if (!tree)
                continue;  // a view not built (the trash) is passed over
            if (group == ListGroup::Messages)
                if (QHeaderView* h = ColumnHeader(tree))
                    h->resizeSection(0, ThreadColumnWidth(s.MsgFontSize));
            // A table draws its own grid. Its colour goes in a style sheet,
            // which re-polishes the palette: so before the palette.
            if (auto* table = qobject_cast<QTableView*>(tree)) {
                table->setShowGrid(look.HorizontalLines || look.VerticalLines);
                const QString sheet =
                    QStringLiteral("QTableView { gridline-color: %1; }")
                        .arg(Q(look.HorizontalLines ? look.HorzLineColor : look.VertLineColor).name());
                if (table->styleSheet() != sheet)
                    table->setStyleSheet(sheet);
            }
            tree->setFont(font);
            QPalette p = tree->palette();
            for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
                p.setColor(g, QPalette::Base, Q(look.Background));
                p.setColor(g, QPalette::Text, Q(look.Text));
                p.setColor(g, QPalette::AlternateBase, Q(look.Striped ? look.StripedOdd : look.Background));
            }
            p.setColor(QPalette::Active, QPalette::Highlight, Q(look.SelectedBack));
            p.setColor(QPalette::Active, QPalette::HighlightedText, Q(look.SelectedText));
            p.setColor(QPalette::Inactive, QPalette::Highlight, Q(look.UnfocusedBack));
            p.setColor(QPalette::Inactive, QPalette::HighlightedText, Q(look.UnfocusedText));
            tree->setPalette(p);
            // The rows lie on the viewport, which fills the background: under
            // the program's style sheet it keeps the palette it was polished
            // with instead of taking its tree's.
            tree->viewport()->setPalette(p);
            tree->setAlternatingRowColors(look.Striped);
            if (QHeaderView* h = ColumnHeader(tree); h && look.HeaderFont) {
                h->setFont(font);
                // The header draws on its viewport, whose font the program's
                // style sheet fixed when it was first polished: it would not
                // follow the header's.
                h->viewport()->setFont(font);
                QPalette hp = h->palette();
                hp.setColor(QPalette::ButtonText, Q(look.HeaderText));
                h->setPalette(hp);
            }
            ApplyListLook(tree, look);
        }
    }
    // The article labels of the viewer take the message list's font, not its
    // colours: they lie on the viewer's own panel, beside their captions,
    // and keep its text colour (the list's white on a navy list of the
    // user's own would be white on that panel).
    const ListLook msg = ListLookOf(ListGroup::Messages, s, env);
    QFont msgFont(QString::fromStdString(msg.FontName));
    if (msg.FontSize > 0)
        msgFont.setPointSize(msg.FontSize);
    for (const char* name : {"lblArticleSender", "lblArticleDate", "lblArticleSubject"})
        if (QWidget* l = Part(name))
            l->setFont(msgFont);
    for (const char* name : {"edtMessagePane", "pnlImagePreview"})
        if (QWidget* w = Part(name)) {
            w->setAutoFillBackground(true);
            QPalette p = w->palette();
            p.setColor(QPalette::Base, Q(s.ViewBackground));
            p.setColor(QPalette::Window, Q(s.ViewBackground));
            w->setPalette(p);
        }
    // No message on view, or no database: nothing to render again.
    RunGuiCommand(
        "ViewMessage", [this] { ViewMessage(); }, {}, QuietReport());
}

}  // namespace cvp

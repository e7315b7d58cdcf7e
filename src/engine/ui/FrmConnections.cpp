#include "engine/ui/FrmConnections.h"

#include <QAction>
#include <QActionGroup>
#include <QFontMetrics>
#include <QHeaderView>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QStyleOption>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "core/base/ColourRules.h"
#include "core/ui/ColumnFit.h"
#include "core/ui/Drawing.h"
#include "engine/EngineViews.h"
#include "services/CommandNames.h"
#include "services/StartupServices.h"
#include "services/ui/ShellHost.h"
#include "services/ui/ShellRegistry.h"
#include "settings/Settings.h"

namespace cvp {

namespace {
enum Column { colServer = 0, colTask, colStatus, colCount };
constexpr int kIdRole = Qt::UserRole + 1;
constexpr int kRefreshMs = 100;

QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }
QRect ToQ(const ConnRect& r) { return QRect(QPoint(r.L, r.T), QPoint(r.R - 1, r.B - 1)); }
QColor Darker(const QColor& c, int by) {
    return ToQColor(ShiftColour(FromQColor(c), -by));
}

// The list needs its header and the scroll bar under it, and room for two
// connection lines once connections are open: the pane gives up the rest of
// its height first when the views above want room for reading, and never
// less than that. It asks for no more: the pane keeps the height it has as
// connections open and close, so that the views above do not move while
// one reads, and the lines beyond its height scroll. Connections that close
// leave the two lines' room.
class ConnectionList : public QTreeWidget {
public:
    using QTreeWidget::QTreeWidget;
    QSize minimumSizeHint() const override {
        QSize s = QTreeWidget::minimumSizeHint();
        s.setHeight(HeightFor(held_ ? kLeastLines : 0));
        return s;
    }
    QSize sizeHint() const override {
        QSize s = QTreeWidget::sizeHint();
        s.setHeight(minimumSizeHint().height());
        return s;
    }
    // Notes that connections are open; true the first time.
    bool NoteConnectionsOpen() {
        if (held_ || topLevelItemCount() == 0)
            return false;
        held_ = true;
        return true;
    }

private:
    static constexpr int kLeastLines = 2;
    bool held_ = false;
    int HeightFor(int lines) const {
        const int head = header()->isHidden() ? 0 : header()->sizeHint().height();
        const int bar =
            horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff ? 0 : horizontalScrollBar()->sizeHint().height();
        return 2 * frameWidth() + head + bar + (lines > 0 ? lines * LineHeight() : 0);
    }
    // A line's height at the list's font, also once no line is left to ask:
    // a line of text as the style sizes it.
    int LineHeight() const {
        if (topLevelItemCount() > 0)
            return sizeHintForRow(0);
        QStyleOptionViewItem opt;
        initViewItemOption(&opt);
        opt.features |= QStyleOptionViewItem::HasDisplay;
        opt.text = QStringLiteral("M");
        return style()->sizeFromContents(QStyle::CT_ItemViewItem, &opt, QSize(), this).height();
    }
};

bool ShowBars() {
    const auto s = CurrentSettings();
    return !s || s->HQProgress;
}

// Draws the Status cells: a bar in the first third, the text beside it.
class StatusDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        try {
            PaintCell(p, option, index);
        } catch (...) {
            // A cell that cannot be drawn stays empty.
        }
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        s.setWidth(200);
        return s;
    }

private:
    void PaintCell(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
        QStyleOptionViewItem opt(option);
        initStyleOption(&opt, index);
        const std::string cell = index.data(Qt::DisplayRole).toString().toStdString();
        opt.text.clear();
        const QWidget* w = option.widget;
        QStyle* style = w ? w->style() : nullptr;
        if (style)
            style->drawControl(QStyle::CE_ItemViewItem, &opt, p, w);
        const ConnStatusCell status = ParseConnStatus(cell);
        const QRect r = option.rect;
        const QColor textColour = option.state & QStyle::State_Selected ? option.palette.highlightedText().color()
                                                                         : option.palette.text().color();
        p->save();
        // The list's font, as in the other columns (the painter came with the viewport's).
        p->setFont(option.font);
        p->setPen(textColour);
        auto drawText = [&](const QRect& where) {
            const QString text =
                QFontMetrics(option.font).elidedText(Q(status.Text), Qt::ElideRight, where.width() - 4);
            p->drawText(where.adjusted(2, 0, -2, 0), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text);
        };
        if (!status.HasBar || !ShowBars()) {
            drawText(r);
            p->restore();
            return;
        }
        const ConnBarGeometry g = LayoutConnBar({r.left(), r.top(), r.right() + 1, r.bottom() + 1}, status.Percent);
        const QPalette& pal = option.palette;
        const QColor base = option.state & QStyle::State_Selected ? pal.highlight().color() : pal.base().color();
        p->setBrush(Qt::NoBrush);
        p->setPen(Darker(base, 50));
        p->drawRect(ToQ(g.Shadow1).adjusted(0, 0, -1, -1));
        p->setPen(Darker(base, 25));
        p->drawRect(ToQ(g.Shadow2).adjusted(0, 0, -1, -1));
        auto frame = [p](const QRect& f, const QColor& topLeft, const QColor& bottomRight) {
            p->setPen(topLeft);
            p->drawLine(f.topLeft(), f.topRight());
            p->drawLine(f.topLeft(), f.bottomLeft());
            p->setPen(bottomRight);
            p->drawLine(f.bottomLeft(), f.bottomRight());
            p->drawLine(f.topRight(), f.bottomRight());
        };
        frame(ToQ(g.RaisedFrame), pal.light().color(), pal.mid().color());
        frame(ToQ(g.SunkenFrame), pal.mid().color(), pal.light().color());
        // The trough and the bar in 255 bands each: the trough from the dark
        // shadow at the top to the button shadow at the bottom, the bar from
        // the start colour at the left to the end colour at the right.
        GradientFillRect(*p, ToQ(g.Trough), 255, FromQColor(pal.shadow().color()), FromQColor(pal.mid().color()), 0);
        if (g.HasFill) {
            // The done part in the caption colours, from the dark blue to the
            // light one: it stands out from the grey trough of what is left.
            const QColor start = ToQColor(CaptionColour(kSysActiveCaption));
            const QColor end = ToQColor(CaptionColour(kSysGradientActiveCaption));
            GradientFillRect(*p, ToQ(g.Fill), 255, FromQColor(start), FromQColor(end), 1);
            p->setPen(Darker(end, 35));
            p->drawLine(g.EdgeX, g.Trough.T, g.EdgeX, g.Trough.B - 1);
            if (g.HasSecondEdge) {
                p->setPen(Darker(end, 50));
                p->drawLine(g.Fill.R, g.Trough.T, g.Fill.R, g.Trough.B - 1);
            }
        }
        p->setPen(textColour);
        drawText(ToQ(g.TextRect));
        p->restore();
    }
};
}  // namespace

FrmConnections::FrmConnections(IniStore* ini, QWidget* parent) : QWidget(parent), ini_(ini) {
    setObjectName(QStringLiteral("FrmConnections"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    TBXToolbarConnections = new QToolBar(this);
    TBXToolbarConnections->setObjectName(QStringLiteral("TBXToolbarConnections"));
    TBXToolbarConnections->setToolButtonStyle(Qt::ToolButtonTextOnly);
    auto act = [this](const char* name, const QString& caption, const QString& hint) {
        auto* a = new QAction(caption, this);
        a->setObjectName(QString::fromLatin1(name));
        a->setToolTip(hint);
        a->setStatusTip(hint);
        return a;
    };
    mnuConnStartQueue = act(cmd::ConnectionsStartQueue, tr("Start"), tr("Start Jobs"));
    mnuConnPauseQueue = act(cmd::ConnectionsPauseQueue, tr("Pause"), tr("Pause Jobs"));
    mnuConnStopQueue = act(cmd::ConnectionsStopQueue, tr("Stop"), tr("Stop All Online Activity"));
    for (QAction* a : {mnuConnStartQueue, mnuConnPauseQueue, mnuConnStopQueue}) {
        a->setProperty(kCommandProperty, a->objectName());
        TBXToolbarConnections->addAction(a);
        connect(a, &QAction::triggered, this, [this, a] {
            if (RunCommand)
                RunCommand(a->objectName());
            UpdateButtons();
        });
    }
    mnuConnectionsFromTop = act("mnuConnectionsFromTop", tr("Oldest Connection At Bottom"),
                                tr("Connections cycle from the top of the view and move down the list with age"));
    mnuConnectionsFromBottom = act("mnuConnectionsFromBottom", tr("Oldest Connection At Top"),
                                   tr("Connections cycle from the bottom of the view and move up the list with age"));
    mnuConnectionsNoCycle =
        act("mnuConnectionsNoCycle", tr("Do Not Cycle Connections"),
            tr("Connection appear on the list as created and stay in the same relative position until disconnected"));
    auto* modes = new QActionGroup(this);
    auto* settingsMenu = new QMenu(this);
    const std::pair<QAction*, int> modeItems[] = {
        {mnuConnectionsFromTop, 1}, {mnuConnectionsFromBottom, 2}, {mnuConnectionsNoCycle, 0}};
    for (const auto& [a, mode] : modeItems) {
        a->setCheckable(true);
        modes->addAction(a);
        settingsMenu->addAction(a);
        connect(a, &QAction::triggered, this, [this, mode = mode] {
            SetCycleMode(mode);
            if (ini_)
                ini_->Write("Connections", "CycleMode", std::to_string(mode));
        });
    }
    // Detach or attach: the main window's command; its caption follows the state.
    settingsMenu->addSeparator();
    auto* detach = act(cmd::ConnectionsDetachAttach, tr("&Detach Connection Window"), QString());
    detach->setProperty(kCommandProperty, detach->objectName());
    settingsMenu->addAction(detach);
    connect(detach, &QAction::triggered, this, [this] {
        if (RunCommand)
            RunCommand(QString::fromLatin1(cmd::ConnectionsDetachAttach));
    });
    mnuConnectionsSettings = act("mnuConnectionsSettings", tr("Settings"), tr("Settings"));
    mnuConnectionsSettings->setMenu(settingsMenu);
    TBXToolbarConnections->addAction(mnuConnectionsSettings);
    if (auto* button = qobject_cast<QToolButton*>(TBXToolbarConnections->widgetForAction(mnuConnectionsSettings)))
        button->setPopupMode(QToolButton::InstantPopup);
    layout->addWidget(TBXToolbarConnections);

    tvConnections = new ConnectionList(this);
    tvConnections->setObjectName(QStringLiteral("tvConnections"));
    tvConnections->setRootIsDecorated(false);
    tvConnections->setUniformRowHeights(true);
    tvConnections->setSelectionMode(QAbstractItemView::SingleSelection);
    tvConnections->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tvConnections->setExpandsOnDoubleClick(false);
    tvConnections->setColumnCount(colCount);
    tvConnections->setHeaderLabels({tr("Server"), tr("Task"), tr("Status")});
    tvConnections->setItemDelegateForColumn(colStatus, new StatusDelegate(tvConnections));
    tvConnections->header()->setStretchLastSection(true);
    restoringWidths_ = true;
    const char* defaults[] = {"120", "320", "200"};
    for (int c = 0; c < colCount; ++c) {
        const std::string stored = ini_ ? ini_->Read("Connections", ConnColumnKey(c), defaults[c]) : defaults[c];
        bool ok = false;
        int w = QString::fromStdString(stored).toInt(&ok);
        if (!ok)
            w = std::atoi(defaults[c]);
        // The status column comes back one pixel narrower than stored.
        if (c == colStatus)
            w -= 1;
        tvConnections->setColumnWidth(c, SnapConnColumnWidth(w));
    }
    restoringWidths_ = false;
    // The task takes the pane's width left by the others, and the status
    // stretches to the edge: the server's name is what may be cut.
    FitColumns(tvConnections, {{120, {QStringLiteral("news.example.net")}}});
    connect(tvConnections->header(), &QHeaderView::sectionResized, this, &FrmConnections::ColumnResized);
    layout->addWidget(tvConnections);

    SetCycleMode(ParseCycleMode(ini_ ? ini_->Read("Connections", "CycleMode", "1") : "1"));

    refresh_ = new QTimer(this);
    refresh_->setSingleShot(true);
    refresh_->setInterval(kRefreshMs);
    connect(refresh_, &QTimer::timeout, this, &FrmConnections::Flush);
    UpdateButtons();
}

FrmConnections::~FrmConnections() = default;

void FrmConnections::SetCycleMode(int mode) {
    cycleMode_ = mode == 0 || mode == 1 ? mode : 2;
    mnuConnectionsNoCycle->setChecked(cycleMode_ == 0);
    mnuConnectionsFromTop->setChecked(cycleMode_ == 1);
    mnuConnectionsFromBottom->setChecked(cycleMode_ == 2);
}

void FrmConnections::UpdateButtons() {
    for (QAction* a : {mnuConnStartQueue, mnuConnPauseQueue, mnuConnStopQueue})
        a->setEnabled(HasCommand && HasCommand(a->objectName()));
}

void FrmConnections::ColumnResized(int section, int, int newSize) {
    if (restoringWidths_ || FittingColumns(tvConnections->header()))
        return;
    const int width = SnapConnColumnWidth(newSize);
    if (width != newSize) {
        restoringWidths_ = true;
        tvConnections->setColumnWidth(section, width);
        restoringWidths_ = false;
    }
    if (ini_ && !ConnColumnKey(section).empty())
        ini_->Write("Connections", ConnColumnKey(section), std::to_string(width));
}

void FrmConnections::ShowRow(std::uint64_t id, const std::string& caption, const std::string& task, int) {
    Flush();  // updates posted before this job belong to the old one
    rows_.ShowRow(id, caption, task, cycleMode_);
    Sync();
}

void FrmConnections::RemoveRow(std::uint64_t id) {
    Flush();
    pending_.erase(id);
    rows_.RemoveRow(id);
    Sync();
}

void FrmConnections::UpdateConnStatus(std::uint64_t id, int progress, const std::string& text) {
    try {
        pending_[id] = {progress, text};
        ScheduleRefresh();
    } catch (...) {
        // A lost update leaves the row as it was.
    }
}

void FrmConnections::ScheduleRefresh() {
    if (!refresh_->isActive())
        refresh_->start();
}

void FrmConnections::Flush() {
    if (pending_.empty())
        return;
    auto pending = std::move(pending_);
    pending_.clear();
    // Status updates change cells only: those cells are rewritten and the
    // tree repaints just them (a whole Sync would repaint every row).
    bool changed = false;
    for (const auto& [id, update] : pending) {
        if (!rows_.UpdateStatus(id, update.first, update.second))
            continue;
        changed = true;
        const int i = rows_.IndexOf(id);
        QTreeWidgetItem* item = i >= 0 ? tvConnections->topLevelItem(i) : nullptr;
        if (!item || item->data(colServer, kIdRole).toULongLong() != id) {
            Sync();
            return;
        }
        const ConnRow& row = rows_.Rows()[static_cast<std::size_t>(i)];
        item->setText(colTask, Q(row.Task));
        item->setText(colStatus, Q(row.Status));
    }
    if (changed)
        ++refreshes_;
}

void FrmConnections::Sync() {
    ++refreshes_;
    const auto& rows = rows_.Rows();
    QTreeWidgetItem* current = tvConnections->currentItem();
    const qulonglong selected = current ? current->data(colServer, kIdRole).toULongLong() : 0;
    // Only the cells whose text changed repaint (an item's setText with the
    // same text is nothing); switching updates off and on would repaint the
    // whole tree, its scroll bars and the window behind it on every job.
    const int lines = tvConnections->topLevelItemCount();
    while (tvConnections->topLevelItemCount() > static_cast<int>(rows.size()))
        delete tvConnections->takeTopLevelItem(tvConnections->topLevelItemCount() - 1);
    while (tvConnections->topLevelItemCount() < static_cast<int>(rows.size()))
        tvConnections->addTopLevelItem(new QTreeWidgetItem());
    // The least height grows once, with the first connection.
    if (lines != tvConnections->topLevelItemCount() &&
        static_cast<ConnectionList*>(tvConnections)->NoteConnectionsOpen())
        tvConnections->updateGeometry();
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        const ConnRow& row = rows[static_cast<std::size_t>(i)];
        QTreeWidgetItem* item = tvConnections->topLevelItem(i);
        item->setData(colServer, kIdRole, static_cast<qulonglong>(row.Id));
        item->setText(colServer, Q(row.Caption));
        item->setText(colTask, Q(row.Task));
        item->setText(colStatus, Q(row.Status));
        // No hint over the Status cells: the bar says it.
        item->setToolTip(colStatus, QString());
        if (selected && row.Id == selected)
            tvConnections->setCurrentItem(item);
    }
}

void ConnectPane(FrmConnections* pane) {
    QPointer<FrmConnections> p(pane);
    ConnectionViewSinks sinks;
    sinks.ShowRow = [p](std::uint64_t id, const std::string& caption, const std::string& task, int mode) {
        if (p)
            p->ShowRow(id, caption, task, mode);
    };
    sinks.RemoveRow = [p](std::uint64_t id) {
        if (p)
            p->RemoveRow(id);
    };
    sinks.UpdateStatus = [p](std::uint64_t id, int progress, const std::string& text) {
        if (p)
            p->UpdateConnStatus(id, progress, text);
    };
    SetConnectionViewSinks(std::move(sinks));
    QObject::connect(pane, &QObject::destroyed, [] { SetConnectionViewSinks({}); });
}

void RegisterEngineUi(ShellRegistry& registry) {
    ViewPlugin view;
    view.FormName = QStringLiteral("FrmConnections");
    view.Caption = QStringLiteral("Connections");
    view.Create = [](ShellHost& main, QWidget* parent) -> QWidget* {
        auto* pane = new FrmConnections(main.Ini(), parent);
        QPointer<ShellHost> m(&main);
        pane->RunCommand = [m](const QString& name) { return m && m->RunCommand(name); };
        pane->HasCommand = [m](const QString& name) { return m && m->HasCommand(name); };
        pane->UpdateButtons();
        ConnectPane(pane);
        return pane;
    };
    view.FocusControl = [](QWidget* v) -> QWidget* {
        auto* pane = qobject_cast<FrmConnections*>(v);
        return pane ? static_cast<QWidget*>(pane->tvConnections) : v;
    };
    view.UpdateButtons = [](QWidget* v) {
        if (auto* pane = qobject_cast<FrmConnections*>(v))
            pane->UpdateButtons();
    };
    registry.AddView(std::move(view));
    // A post that went out says so in the status line.
    registry.AddStartupHook([](ShellHost& main) {
        QPointer<ShellHost> m(&main);
        EngineViewSinks sinks = CurrentEngineViewSinks();
        sinks.StatusLine = [m](const std::string& text) {
            if (m)
                m->ShowStatusLine(QString::fromStdString(text));
        };
        SetEngineViewSinks(std::move(sinks));
    });
}

}  // namespace cvp

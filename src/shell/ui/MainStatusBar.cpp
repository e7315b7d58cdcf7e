#include "shell/ui/MainStatusBar.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <algorithm>

#include "core/ui/ElidedLabel.h"

namespace cvp {

namespace {
struct StatusPanelForm {
    int Width;  // 0: stretches
    const char* Caption;
    const char* Hint;
    Qt::Alignment Align;
};
const StatusPanelForm kStatusPanels[MainStatusBar::kPanelCount] = {
    {200, "0 Messages, 0 Unread", "", Qt::AlignLeft},
    {100, "0", "Trash", Qt::AlignLeft},
    {290, "", "Header Processing", Qt::AlignLeft},
    {25, "", "Queue", Qt::AlignCenter},
    {25, "", "Scheduler", Qt::AlignCenter},
    {25, "", "Attachment Processing", Qt::AlignCenter},
    {0, "Offline", "", Qt::AlignLeft},
};
}  // namespace

// A panel's place. A panel given a width by its maximum (panel 2's by the
// window's width) asks for that width. The two panels whose texts change
// (panel 2's parser reports, panel 6's rate) ask at least for their whole
// text (panel 2 gives up its spare width before the rate text is cut), but
// never for more than the bar has left beside the other panels: past that
// they share the room and a text narrows and ends in an ellipsis, rather
// than running off the window's edge.
class MainStatusBar::PanelSlot : public QWidget {
public:
    using QWidget::QWidget;
    bool KeepsText = false;
    int Room = -1;  // the most it asks for at least; -1: no limit
    QSize sizeHint() const override {
        QSize s = QWidget::sizeHint();
        if (maximumWidth() < QWIDGETSIZE_MAX)
            s.setWidth(maximumWidth());
        return s;
    }
    // The least of the content: an ellipsis and what is drawn beside it.
    int Least() const { return QWidget::minimumSizeHint().width(); }
    // The whole text, within the panel's largest width.
    int Whole() const { return std::min(std::max(Least(), QWidget::sizeHint().width()), maximumWidth()); }
    QSize minimumSizeHint() const override {
        QSize s = QWidget::minimumSizeHint();
        if (KeepsText)
            s.setWidth(Room >= 0 ? std::clamp(Room, Least(), std::max(Least(), Whole())) : Whole());
        return s;
    }
};

MainStatusBar::MainStatusBar(PopupShower showPopup, QWidget* parent)
    : QStatusBar(parent), showPopup_(std::move(showPopup)) {
    // As QMainWindow's own status bar: wide panels never widen the window.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    for (int i = 0; i < kPanelCount; ++i) {
        const StatusPanelForm& form = kStatusPanels[i];
        auto* slot = new PanelSlot;
        slot->setObjectName(QStringLiteral("StatusBarMainPanel%1").arg(i));
        // The width of the form's design, at 96 pixels per inch; the
        // window's geometry scales it to the screen's.
        slot->setProperty("cvpFormWidth", form.Width);
        slot->KeepsText = i == kParserPanel || i == kRatePanel;
        auto* lay = new QHBoxLayout(slot);
        lay->setContentsMargins(0, 0, 0, 0);
        auto* label = new ElidedLabel(tr(form.Caption), slot);
        label->setObjectName(QStringLiteral("StatusBarMainText%1").arg(i));
        label->setAlignment(form.Align | Qt::AlignVCenter);
        label->setToolTip(tr(form.Hint));
        lay->addWidget(label);
        if (form.Width > 0)
            slot->setFixedWidth(form.Width);
        slot->setCursor(Qt::PointingHandCursor);
        addWidget(slot, form.Width > 0 ? 0 : 1);
        panels_[static_cast<std::size_t>(i)] = slot;
    }
    // Clicks on any widget inside a panel, the subsystems' included, are the
    // panel's: the filter sees them before the widgets do.
    qApp->installEventFilter(this);
}

MainStatusBar::~MainStatusBar() { qApp->removeEventFilter(this); }

QWidget* MainStatusBar::Panel(int index) const {
    return index >= 0 && index < kPanelCount ? panels_[static_cast<std::size_t>(index)] : nullptr;
}

void MainStatusBar::SetPanel(int index, QWidget* content) {
    QWidget* slot = Panel(index);
    if (!slot || !content)
        return;
    for (QLabel* old : slot->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
        old->hide();
    content->setParent(slot);
    slot->layout()->addWidget(content);
    content->show();
}

void MainStatusBar::SetTrashText(const QString& text) {
    if (auto* label = panels_[1]->findChild<QLabel*>(QStringLiteral("StatusBarMainText1")))
        label->setText(text);
}

void MainStatusBar::resizeEvent(QResizeEvent* event) {
    QStatusBar::resizeEvent(event);
    FitTextPanels();
}

bool MainStatusBar::event(QEvent* event) {
    // A panel's width or content changed: the room left is counted again.
    if (event->type() == QEvent::LayoutRequest)
        FitTextPanels();
    return QStatusBar::event(event);
}

void MainStatusBar::FitTextPanels() {
    auto* parser = static_cast<PanelSlot*>(panels_[kParserPanel]);
    auto* rate = static_cast<PanelSlot*>(panels_[kRatePanel]);
    // The row of panels: the status bar's horizontal box (QStatusBar keeps
    // it inside a vertical one).
    const QBoxLayout* row = nullptr;
    for (const QBoxLayout* box : findChildren<QBoxLayout*>())
        if (box->direction() == QBoxLayout::LeftToRight && box->indexOf(rate) >= 0)
            row = box;
    if (!row)
        return;
    // What the row is given (the size grip beside it takes its own), less
    // what its other items (spacers included) and the spacing need.
    const QMargins m = row->contentsMargins();
    int others = m.left() + m.right(), shown = 0;
    for (int i = 0; i < row->count(); ++i) {
        QLayoutItem* item = row->itemAt(i);
        shown += item->isEmpty() ? 0 : 1;
        if (item->widget() != parser && item->widget() != rate)
            others += item->minimumSize().width();
    }
    others += std::max(0, shown - 1) * std::max(0, row->spacing());
    const int width = row->geometry().isValid() ? row->geometry().width() : contentsRect().width();
    const int room = std::max(0, width - others);
    // Both texts whole where they fit; otherwise panel 2 keeps at least half
    // of the room, or what the rate text leaves of it, and the rate text
    // takes the rest; each at least its ellipsis.
    const int parserRoom = std::min(parser->Whole(), std::max(room / 2, room - rate->Whole()));
    const int rateRoom = std::max(0, room - std::max(parserRoom, parser->Least()));
    for (const auto& [slot, r] : {std::pair{parser, parserRoom}, std::pair{rate, rateRoom}})
        if (slot->Room != r) {
            slot->Room = r;
            slot->updateGeometry();
        }
}

int MainStatusBar::PanelAt(QObject* watched) const {
    for (int i = 0; i < kPanelCount; ++i)
        for (QObject* o = watched; o; o = o->parent())
            if (o == panels_[static_cast<std::size_t>(i)])
                return i;
    return -1;
}

void MainStatusBar::PanelClick(int panel, const QPoint& globalPos) {
    const QString name = panel == 1   ? QStringLiteral("popTrash")
                         : panel == 2 ? QStringLiteral("popHeaderParser")
                                      : QString();
    if (name.isEmpty())
        return;
    if (showPopup_ && showPopup_(name, globalPos))
        lastPopup_ = name;
}

bool MainStatusBar::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::ContextMenu) {
        if (const int panel = PanelAt(watched); panel >= 0) {
            // A right click behaves as a left click; no other menu opens.
            const QPoint pos = event->type() == QEvent::ContextMenu
                                   ? static_cast<QContextMenuEvent*>(event)->globalPos()
                                   : static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
            const bool left = event->type() == QEvent::ContextMenu ||
                              static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
            if (left)
                PanelClick(panel, pos);
            return true;
        }
    }
    return QStatusBar::eventFilter(watched, event);
}

}  // namespace cvp

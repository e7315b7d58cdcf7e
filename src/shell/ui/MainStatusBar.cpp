#include "shell/ui/MainStatusBar.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>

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
// A panel's place. A panel given a width by its maximum (panel 2's by the
// window's width) asks for that width and gives it up, down to what its
// content needs, before the stretching panel's content is cut.
class PanelSlot : public QWidget {
public:
    using QWidget::QWidget;
    QSize sizeHint() const override {
        QSize s = QWidget::sizeHint();
        if (maximumWidth() < QWIDGETSIZE_MAX)
            s.setWidth(maximumWidth());
        return s;
    }
};
}  // namespace

MainStatusBar::MainStatusBar(PopupShower showPopup, QWidget* parent)
    : QStatusBar(parent), showPopup_(std::move(showPopup)) {
    // As QMainWindow's own status bar: wide panels never widen the window.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    for (int i = 0; i < kPanelCount; ++i) {
        const StatusPanelForm& form = kStatusPanels[i];
        auto* slot = new PanelSlot;
        slot->setObjectName(QStringLiteral("StatusBarMainPanel%1").arg(i));
        auto* lay = new QHBoxLayout(slot);
        lay->setContentsMargins(0, 0, 0, 0);
        auto* label = new QLabel(tr(form.Caption), slot);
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

#include "core/ui/TdcSplitter.h"

#include <QBoxLayout>
#include <algorithm>
#include <QToolButton>

namespace cvp {

namespace {
class Handle : public QSplitterHandle {
public:
    Handle(Qt::Orientation o, TdcSplitter* parent) : QSplitterHandle(o, parent) {
        auto* lay = new QBoxLayout(o == Qt::Horizontal ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight, this);
        lay->setContentsMargins(0, 0, 0, 0);
        button = new QToolButton(this);
        button->setObjectName(QStringLiteral("btnMinimize"));
        button->setAutoRaise(true);
        if (o == Qt::Horizontal)
            button->setFixedSize(8, 40);
        else
            button->setFixedSize(40, 8);
        button->setToolTip(QObject::tr("Minimise or restore the pane"));
        lay->addStretch();
        lay->addWidget(button);
        lay->addStretch();
        QObject::connect(button, &QToolButton::clicked, parent, [parent] { parent->SetMinimized(!parent->Minimized()); });
    }
    QSize sizeHint() const override { return QSize(8, 8); }
    QToolButton* button = nullptr;
};
}  // namespace

TdcSplitter::TdcSplitter(Qt::Orientation orientation, Collapse collapse, QWidget* parent)
    : QSplitter(orientation, parent), collapse_(collapse) {
    setHandleWidth(8);
    setChildrenCollapsible(true);
    connect(this, &QSplitter::splitterMoved, this, [this] {
        // Dragging the pane open again ends the minimised state.
        if (minimized_ && PaneSize() > 0) {
            minimized_ = false;
            UpdateArrow();
        }
    });
}

QSplitterHandle* TdcSplitter::createHandle() {
    auto* h = new Handle(orientation(), this);
    h->button->setArrowType(Arrow());
    return h;
}

Qt::ArrowType TdcSplitter::Arrow() const {
    // The arrow points the way the handle moves on a click.
    const bool first = collapse_ == Collapse::First;
    if (orientation() == Qt::Horizontal)
        return minimized_ == first ? Qt::RightArrow : Qt::LeftArrow;
    return minimized_ == first ? Qt::DownArrow : Qt::UpArrow;
}

int TdcSplitter::PaneSize() const {
    const QList<int> s = sizes();
    if (s.size() < 2)
        return 0;
    return collapse_ == Collapse::First ? s[0] : s[1];
}

void TdcSplitter::SetPaneSize(int pixels) {
    QList<int> s = sizes();
    if (s.size() < 2)
        return;
    const int total = s[0] + s[1];
    pixels = std::clamp(pixels, 0, total);
    if (collapse_ == Collapse::First)
        setSizes({pixels, total - pixels});
    else
        setSizes({total - pixels, pixels});
}

void TdcSplitter::SetMinimized(bool minimized) {
    if (count() < 2 || minimized == minimized_)
        return;
    if (minimized) {
        restorePos_ = PaneSize();
        minimized_ = true;
        SetPaneSize(0);
        UpdateArrow();
        emit Minimize();
    } else {
        minimized_ = false;
        SetPaneSize(restorePos_);
        UpdateArrow();
        emit Restore();
    }
}

void TdcSplitter::UpdateArrow() {
    if (auto* h = static_cast<Handle*>(handle(1)))
        h->button->setArrowType(Arrow());
}

}  // namespace cvp

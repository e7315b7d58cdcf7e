/*
 * Puts a button on the splitter handle that shuts the second pane and opens it again. The pane
 * sizes themselves are the state: Minimized reads them afresh, so a pane dragged shut counts as
 * minimized too.
 */
#include "messages/ui/CollapsibleSplitter.h"

#include <QHBoxLayout>
#include <QToolButton>

namespace cvp {

namespace {
class Handle : public QSplitterHandle {
public:
    Handle(Qt::Orientation o, CollapsibleSplitter* parent) : QSplitterHandle(o, parent) {
        auto* lay = new QHBoxLayout(this);
        lay->setContentsMargins(0, 0, 0, 0);
        button_ = new QToolButton(this);
        button_->setObjectName(QStringLiteral("btnCollapse"));
        button_->setAutoRaise(true);
        button_->setFixedSize(40, 8);
        button_->setArrowType(Qt::DownArrow);
        button_->setToolTip(QObject::tr("Collapse or restore the pane"));
        lay->addStretch();
        lay->addWidget(button_);
        lay->addStretch();
        QObject::connect(button_, &QToolButton::clicked, parent, [parent] { parent->SetMinimized(!parent->Minimized()); });
    }
    QSize sizeHint() const override { return QSize(8, 8); }
    QToolButton* button_;
};
}  // namespace

CollapsibleSplitter::CollapsibleSplitter(Qt::Orientation orientation, QWidget* parent) : QSplitter(orientation, parent) {
    setHandleWidth(8);
    // A collapsible pane can go to size 0, which is what Minimized tests for.
    setChildrenCollapsible(true);
}

QSplitterHandle* CollapsibleSplitter::createHandle() { return new Handle(orientation(), this); }

bool CollapsibleSplitter::Minimized() const {
    const QList<int> s = sizes();
    return s.size() >= 2 && s[1] == 0;
}

void CollapsibleSplitter::SetMinimized(bool minimized) {
    // Leaving early when nothing changes also keeps a second collapse from overwriting
    // restoreSizes_ with a zero pane.
    if (count() < 2 || minimized == Minimized())
        return;
    QList<int> s = sizes();
    if (minimized) {
        restoreSizes_ = s;
        setSizes({s[0] + s[1], 0});
        emit Minimize();
    } else {
        // Without a usable saved size the panes share the total: 301 becomes 150 and 151, so no
        // pixel is lost.
        const int total = s[0] + s[1];
        if (restoreSizes_.size() >= 2 && restoreSizes_[1] > 0)
            setSizes(restoreSizes_);
        else
            setSizes({total / 2, total - total / 2});
        emit Restore();
    }
    // Handle 1 lies between the first two panes; createHandle makes only Handle objects, which the
    // cast relies on.
    if (auto* h = static_cast<Handle*>(handle(1)))
        h->button_->setArrowType(Minimized() ? Qt::UpArrow : Qt::DownArrow);
}

}  // namespace cvp

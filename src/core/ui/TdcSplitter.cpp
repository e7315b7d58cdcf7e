#include "core/ui/TdcSplitter.h"

#include <QApplication>
#include <QChildEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QShowEvent>
#include <algorithm>
#include <cmath>
#include "core/ui/ControlTrace.h"

#include "core/base/ColourRules.h"
#include "core/ui/Drawing.h"

namespace cvp {

// The bar: paints the button over the plain bar, keeps the highlight in step
// with the mouse, toggles on a click that starts and ends on the button and
// passes drags to the platform's splitter handle.
class TdcSplitterHandle : public QSplitterHandle {
public:
    TdcSplitterHandle(Qt::Orientation o, TdcSplitter* parent) : QSplitterHandle(o, parent), split_(parent) {
        setMouseTracking(true);
        setObjectName(QStringLiteral("dcSplitterBar"));
    }
    QSize sizeHint() const override { return QSize(split_->handleWidth(), split_->handleWidth()); }
    bool highlighted = false;
    bool buttonPressed = false;

    void UpdateHighlight(const QPoint& p) {
        const bool over = UpdateCursor(p);
        if (over != highlighted) {
            highlighted = over;
            update(split_->GetButtonRect());
        }
    }

protected:
    void paintEvent(QPaintEvent* e) override {
        QSplitterHandle::paintEvent(e);
        const QImage img = split_->ButtonImage(highlighted);
        if (img.isNull()) return;
        QPainter p(this);
        p.drawImage(split_->GetButtonRect().topLeft(), img);
    }
    void enterEvent(QEnterEvent* e) override {
        QSplitterHandle::enterEvent(e);
        UpdateHighlight(mapFromGlobal(QCursor::pos()));
    }
    void leaveEvent(QEvent* e) override {
        QSplitterHandle::leaveEvent(e);
        if (highlighted) {
            highlighted = false;
            update(split_->GetButtonRect());
        }
        buttonPressed = false;
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (!split_->allowDrag_) return;
        QSplitterHandle::mouseMoveEvent(e);
        UpdateHighlight(e->position().toPoint());
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton && isEnabled()) {
            buttonPressed = split_->IsOverButton(e->position().toPoint());
            pressedAt_ = e->globalPosition().toPoint();
        }
        if (split_->allowDrag_) QSplitterHandle::mousePressEvent(e);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        QSplitterHandle::mouseReleaseEvent(e);
        if (e->button() != Qt::LeftButton) return;
        // The bar moves with a drag, so a drag that starts on the button
        // ends on it too: only a press that stayed put is a click.
        const bool dragged = split_->allowDrag_ && (e->globalPosition().toPoint() - pressedAt_).manhattanLength() >=
                                                       QApplication::startDragDistance();
        if (buttonPressed && !dragged) {
            buttonPressed = false;
            if (split_->IsOverButton(e->position().toPoint())) split_->SetMinimized(!split_->Minimized());
            return;
        }
        buttonPressed = false;
        if (split_->allowDrag_ && split_->count() >= 2) {
            // A pane dragged shut is minimised, so that the button (and
            // whatever else restores it) brings it back; otherwise the size
            // reached by dragging is the size to restore.
            if (!split_->minimized_ && split_->PaneSize() == 0)
                split_->SetMinimized(true);
            else
                split_->restorePos_ = split_->SizedSize();
            update();
        }
    }

private:
    bool UpdateCursor(const QPoint& p) {
        const QRect b = split_->GetButtonRect();
        const bool over = split_->IsOverButton(p);
        const bool outside = split_->AlongVertical() ? (p.y() < b.top() || p.y() > b.bottom() + 1)
                                                     : (p.x() < b.left() || p.x() > b.right() + 1);
        if (split_->allowDrag_ && (b.isEmpty() || outside))
            setCursor(split_->AlongVertical() ? Qt::SplitHCursor : Qt::SplitVCursor);
        else
            setCursor(split_->buttonCursor_);
        return over;
    }
    TdcSplitter* split_;
    QPoint pressedAt_;
};

TdcSplitter::TdcSplitter(Qt::Orientation orientation, Collapse collapse, QWidget* parent)
    : QSplitter(orientation, parent), collapse_(collapse) {
    qCDebug(lcControls, "CVP: Creating TDCSplitter object...");
    if (orientation == Qt::Horizontal)
        align_ = collapse == Collapse::First ? alLeft : alRight;
    else
        align_ = collapse == Collapse::First ? alTop : alBottom;
    // 8 pixels: the windows' pane sizes and limits are laid out for it.
    setHandleWidth(8);
    // Only the pane that minimises may be collapsed by a drag; the other one
    // keeps at least its minimum, so that it never vanishes unasked.
    setChildrenCollapsible(false);
    connect(this, &QSplitter::splitterMoved, this, [this] {
        // Dragging the pane open again ends the minimised state.
        if (minimized_ && PaneSize() > 2) {
            minimized_ = false;
            if (Bar()) Bar()->update();
        }
        RecordShare();
        // The sizes a drag leaves are the user's: the pane's to come back
        // to, and all the other pane asks for while the room is short.
        if (!minimized_ && count() >= 2) {
            given_ = PaneSize();
            givenAtStart_ = false;
            otherWants_ = sizes().value(1 - PaneIndex());
        }
    });
}

void TdcSplitter::childEvent(QChildEvent* event) {
    QSplitter::childEvent(event);
    if (!event->added())
        return;
    // A widget that joins through addWidget or insertWidget (a pane put back
    // after it lived elsewhere) is counted only once this event is over: the
    // rule now for a child made inside the splitter, and again afterwards.
    KeepCollapseRule();
    QMetaObject::invokeMethod(
        this, [this] { KeepCollapseRule(); }, Qt::QueuedConnection);
}

void TdcSplitter::KeepCollapseRule() {
    // Only the pane that minimises may be collapsed, whenever it joined.
    if (count() >= 2)
        setCollapsible(PaneIndex(), true);
}

void TdcSplitter::setSizes(const QList<int>& list) { GiveSizes(list, laidOut_); }

void TdcSplitter::SetStartingSizes(const QList<int>& list) { GiveSizes(list, false); }

void TdcSplitter::GiveSizes(const QList<int>& list, bool usersSplit) {
    QSplitter::setSizes(list);
    RecordShare();
    // Sizes that leave the pane nothing once the splitter was laid out (a
    // layout stored so) shut it as a drag to the end does: it is minimised.
    if (laidOut_ && !minimized_ && !givingWay_ && !restoring_ && list.size() >= 2 && list[0] + list[1] > 0 &&
        list[PaneIndex()] <= 0) {
        SetMinimized(true);
        return;
    }
    if (!minimized_ && !givingWay_ && list.size() >= 2 && list[0] + list[1] > 0) {
        // Sizes given once the splitter was laid out are the user's split,
        // as a drag's are; before that, or at the start, the other pane's
        // is only a start.
        given_ = list[PaneIndex()];
        // A pane restored to the size it had keeps what that size was.
        if (!restoring_)
            givenAtStart_ = !usersSplit;
        otherWants_ = usersSplit ? list[1 - PaneIndex()] : -1;
        GiveWay();
        KeepStartingSplit();
    }
}

void TdcSplitter::RecordShare() {
    const QList<int> s = sizes();
    // A splitter never laid out has no sizes anyone saw; one laid out keeps
    // the sizes given while it is hidden (another view on show) as well.
    if (minimized_ || s.size() < 2 || !laidOut_ || s[0] <= 0 || s[1] <= 0)
        return;
    const double share = static_cast<double>(s[SizedIndex()]) / (s[0] + s[1]);
    const bool changed = std::abs(share - share_) > 0.001;
    share_ = share;
    // The room the panes ask for follows their shares.
    if (changed && keepShare_)
        updateGeometry();
}

void TdcSplitter::showEvent(QShowEvent* event) {
    QSplitter::showEvent(event);
    const bool first = !laidOut_;
    laidOut_ = true;
    if (!first || startingShare_ < 0 || minimized_ || count() < 2)
        return;
    const QList<int> s = sizes();
    const int panes = s.value(0) + s.value(1);
    if (panes > 0) {
        const int start = StartAt(panes);
        SetStartingSizes({start, panes - start});
    }
}

bool TdcSplitter::event(QEvent* event) {
    const bool done = QSplitter::event(event);
    // A pane's least size or its wish changed (a font grew, the connections
    // list holds more lines): the room is shared out again.
    if (event->type() == QEvent::LayoutRequest) {
        GiveWay();
        KeepStartingSplit();
    }
    return done;
}

namespace {
int Along(Qt::Orientation o, const QSize& s) { return o == Qt::Horizontal ? s.width() : s.height(); }

// The size a pane may not go below: its own minimum, else its layout's.
int LeastSize(Qt::Orientation o, const QWidget* w) {
    if (!w || w->isHidden())
        return 0;
    const int set = Along(o, w->minimumSize());
    return set > 0 ? set : std::max(0, Along(o, w->minimumSizeHint()));
}

// What a pane asks for: its size hint, at least its least size.
int Wish(Qt::Orientation o, const QWidget* w) {
    if (!w || w->isHidden())
        return 0;
    return std::max(LeastSize(o, w), Along(o, w->sizeHint()));
}
}  // namespace

int TdcSplitter::KeptStart(int first, int total) const {
    if (count() < 2 || total <= 0)
        return first;
    const int a = Wish(orientation(), widget(0)), b = Wish(orientation(), widget(1));
    if (a + b <= total)
        return std::clamp(first, a, total - b);
    return static_cast<int>(std::lround(static_cast<double>(total) * a / (a + b)));
}

int TdcSplitter::FirstAtShare(double share, int total) const {
    return KeptStart(static_cast<int>(std::lround((SizedIndex() == 0 ? share : 1 - share) * total)), total);
}

int TdcSplitter::StartAt(int panes) const { return FirstAtShare(startingShare_ >= 0 ? startingShare_ : 0.5, panes); }

QList<int> TdcSplitter::StartingSplit(const QList<int>& s) const {
    const int total = s[0] + s[1];
    const int first = FirstAtShare(share_, total);
    return {first, total - first};
}

void TdcSplitter::KeepStartingSplit() {
    if (!keepShare_ || !givenAtStart_ || minimized_ || !laidOut_ || count() < 2)
        return;
    const QList<int> s = sizes();
    if (s.size() < 2 || s[0] <= 0 || s[1] <= 0)
        return;
    if (share_ < 0)
        RecordShare();
    if (share_ < 0)
        return;
    const QList<int> kept = StartingSplit(s);
    if (kept != s)
        QSplitter::setSizes(kept);
}

void TdcSplitter::SetYieldFirst(bool on) {
    yieldFirst_ = on;
    if (on && given_ < 0 && count() >= 2)
        given_ = PaneSize();
    GiveWay();
}

void TdcSplitter::GiveWay() {
    if (!yieldFirst_ || minimized_ || givingWay_ || count() < 2 || given_ < 0)
        return;
    const QList<int> s = sizes();
    const int total = s[0] + s[1];
    if (total <= 0)
        return;
    const int pane = PaneIndex(), other = 1 - pane;
    const QWidget* rest = widget(other);
    const int restLeast = LeastSize(orientation(), rest);
    int wants = std::max(restLeast, Along(orientation(), rest->sizeHint()));
    const QWidget* yielding = widget(pane);
    const int least = LeastSize(orientation(), yielding);
    const int needs = std::max(least, yielding->isHidden() ? 0 : Along(orientation(), yielding->sizeHint()));
    int size;
    if (givenAtStart_) {
        // A starting size is no size anyone chose: the other pane has what
        // it asks for first, and this pane what is left, down to its least
        // size; with room to spare it keeps its start. It never grows past
        // it to show more of what it holds: the split stays while the user
        // reads, and what does not fit scrolls.
        size = std::max(least, std::min(given_, total - wants));
    } else {
        // What the pane shows is kept up to the size it was given; only the
        // room beyond that gives way, and the other pane asks for no more
        // than the user left it.
        if (otherWants_ >= 0)
            wants = std::min(wants, std::max(otherWants_, restLeast));
        size = std::min(given_, std::max(needs, total - wants));
    }
    if (size == s[pane])
        return;
    QList<int> kept = s;
    kept[pane] = size;
    kept[other] = std::max(0, total - size);
    givingWay_ = true;
    QSplitter::setSizes(kept);
    givingWay_ = false;
}

void TdcSplitter::ReturnGiven() {
    // Minimising and restoring changes nothing: the pane comes back to the
    // size it was given and gives way from there as it did before, and the
    // sizes the user gave stay the user's.
    QList<int> s = sizes();
    const int total = s[0] + s[1];
    s[PaneIndex()] = std::clamp(given_, 0, total);
    s[1 - PaneIndex()] = total - s[PaneIndex()];
    givingWay_ = true;
    QSplitter::setSizes(s);
    givingWay_ = false;
    GiveWay();
}

void TdcSplitter::GiveRoomIfShut() {
    // The size to come back to was nothing (the pane was dragged or given
    // shut): the pane starts again at a quarter of the room, as a start
    // gives it, and the other pane may still ask for more.
    const QList<int> s = sizes();
    if (s.size() < 2 || PaneSize() > 2)
        return;
    const int total = s[0] + s[1];
    if (total <= 0)
        return;
    QList<int> start = s;
    start[PaneIndex()] = total / 4;
    start[1 - PaneIndex()] = total - total / 4;
    GiveSizes(start, false);
}

QSplitterHandle* TdcSplitter::createHandle() { return new TdcSplitterHandle(orientation(), this); }

QSize TdcSplitter::sizeHint() const {
    // The panes' wishes and the bars between them: what the panes ask for
    // is room they get only once the bars have theirs.
    QSize s = QSplitter::sizeHint();
    int bars = 0, shown = 0;
    for (int i = 0; i < count(); ++i)
        if (!widget(i)->isHidden() && shown++ > 0)
            bars += handleWidth();
    if (orientation() == Qt::Horizontal)
        s.rwidth() += bars;
    else
        s.rheight() += bars;
    return s;
}

void TdcSplitter::resizeEvent(QResizeEvent* event) {
    QSplitter::resizeEvent(event);
    if (keepShare_ && count() >= 2) {
        const QList<int> s = sizes();
        const int total = s[0] + s[1];
        if (minimized_) {
            // The minimised pane keeps its strip; the room goes to the other.
            const int pane = PaneSize();
            if (pane <= 2 && total > 0) {
                QList<int> kept = s;
                kept[collapse_ == Collapse::First ? 0 : 1] = pane;
                kept[collapse_ == Collapse::First ? 1 : 0] = total - pane;
                QSplitter::setSizes(kept);
            }
        } else if (s[0] > 0 && s[1] > 0 && total > 0) {
            if (share_ < 0)
                RecordShare();
            if (share_ >= 0) {
                QList<int> kept = s;
                kept[SizedIndex()] = static_cast<int>(std::lround(share_ * total));
                kept[1 - SizedIndex()] = total - kept[SizedIndex()];
                if (givenAtStart_)
                    kept = StartingSplit(s);
                QSplitter::setSizes(kept);
            }
        }
    }
    GiveWay();
    if (restorePos_ < 0 && count() >= 2 && SizedSize() > 0) restorePos_ = SizedSize();
}

void TdcSplitter::SetAlign(TdcAlign align) {
    const bool stacked = orientation() == Qt::Vertical;
    if ((align == alTop || align == alBottom) != stacked) return;
    align_ = align;
    if (Bar()) Bar()->update();
}

int TdcSplitter::SizedIndex() const { return align_ == alTop || align_ == alLeft ? 0 : 1; }

int TdcSplitter::SizedSize() const {
    const QList<int> s = sizes();
    return s.size() < 2 ? 0 : s[SizedIndex()];
}

void TdcSplitter::SetSizedSize(int pixels) {
    QList<int> s = sizes();
    if (s.size() < 2) return;
    const int total = s[0] + s[1];
    pixels = std::clamp(pixels, 0, total);
    s[SizedIndex()] = pixels;
    s[1 - SizedIndex()] = total - pixels;
    setSizes(s);
    if (Bar()) Bar()->update();
}

int TdcSplitter::PaneSize() const {
    const QList<int> s = sizes();
    if (s.size() < 2) return 0;
    return collapse_ == Collapse::First ? s[0] : s[1];
}

void TdcSplitter::SetPaneSize(int pixels) {
    QList<int> s = sizes();
    if (s.size() < 2) return;
    const int total = s[0] + s[1];
    pixels = std::clamp(pixels, 0, total);
    if (collapse_ == Collapse::First)
        setSizes({pixels, total - pixels});
    else
        setSizes({total - pixels, pixels});
}

void TdcSplitter::SetMinimized(bool minimized) {
    if (count() < 2 || minimized == minimized_) return;
    KeepCollapseRule();
    if (minimized) {
        restorePos_ = SizedSize();
        minimizedAt_ = restorePos_;
        minimized_ = true;
        // The collapsing pane keeps 2 pixels, so the bar stays where it can be
        // seen; a pane that cannot be that narrow collapses entirely.
        SetPaneSize(2);
        if (PaneSize() > 2) SetPaneSize(0);
        if (Bar()) Bar()->update();
        emit Minimize();
    } else {
        minimized_ = false;
        restoring_ = true;
        // A share kept through resizes comes back as that share of the room
        // there is now, unless a handler chose another size meanwhile.
        const QList<int> s = sizes();
        if (keepShare_ && share_ > 0 && restorePos_ == minimizedAt_ && s.size() >= 2)
            SetSizedSize(static_cast<int>(std::lround(share_ * (s[0] + s[1]))));
        else if (yieldFirst_ && restorePos_ == minimizedAt_ && given_ >= 0 && s.size() >= 2)
            ReturnGiven();
        else if (restorePos_ >= 0)
            SetSizedSize(restorePos_);
        GiveRoomIfShut();
        restoring_ = false;
        if (Bar()) Bar()->update();
        emit Restore();
    }
}

void TdcSplitter::RepaintButton() {
    if (showButton_ && Bar()) Bar()->update();
}

void TdcSplitter::SetColour(ColourValue& field, ColourValue c) {
    if (field == c) return;
    field = c;
    RepaintButton();
}

void TdcSplitter::SetButtonStyle(tdcButtonStyle s) {
    if (s == buttonStyle_) return;
    buttonStyle_ = s;
    RepaintButton();
}

void TdcSplitter::SetButtonWidthType(tdcButtonWidthType t) {
    if (t == widthType_) return;
    widthType_ = t;
    if (t == btwPercentage) buttonWidth_ = std::min(buttonWidth_, 100);
    RepaintButton();
}

void TdcSplitter::SetButtonWidth(int w) {
    if (w == buttonWidth_) return;
    if (widthType_ == btwPercentage) w = std::min(w, 100);
    buttonWidth_ = std::max(w, 0);
    RepaintButton();
}

void TdcSplitter::SetShowButton(bool on) {
    if (on == showButton_) return;
    showButton_ = on;
    if (Bar()) Bar()->update();
}

void TdcSplitter::SetBeveled(bool on) {
    if (on == beveled_) return;
    beveled_ = on;
    RepaintButton();
}

void TdcSplitter::SetAutoHighlightColor(bool on) {
    if (on == autoHighlight_) return;
    autoHighlight_ = on;
    highlightColor_ = on ? AutoHighlightValue(QtSystemColour(2), QtSystemColour(15)) : 0x80000014;
    RepaintButton();
}

QRect TdcSplitter::GetButtonRect() const {
    const QSplitterHandle* bar = Bar();
    if (!bar) return {};
    const int w = bar->width(), h = bar->height();
    const bool vertical = AlongVertical();
    const int length = vertical ? h : w;
    const int bl = widthType_ == btwPercentage ? MulDiv(length, buttonWidth_, 100) : buttonWidth_;
    if (bl < 1) return {};
    const int start = (length - bl) / 2;
    // Left, top, right, bottom with right and bottom exclusive.
    int l, t, r, b;
    if (vertical) {
        l = 1, r = w - 1, t = start, b = start + bl;
    } else {
        l = start, r = start + bl, t = 1, b = h - 1;
    }
    l = std::max(l, 1);
    t = std::max(t, 1);
    r = std::min(r, w - 1);
    b = std::min(b, h - 1);
    if (beveled_) {
        if (vertical)
            l += 3, r -= 3;
        else
            t += 3, b -= 3;
    }
    if (r <= l || b <= t) return {};
    return QRect(QPoint(l, t), QPoint(r - 1, b - 1));
}

bool TdcSplitter::IsOverButton(const QPoint& p) const {
    const QRect b = GetButtonRect();
    return !b.isEmpty() && b.contains(p);
}

TdcSplitter::Dir TdcSplitter::ArrowDir() const {
    switch (align_) {
        case alTop: return minimized_ ? Dir::Up : Dir::Down;
        case alBottom: return minimized_ ? Dir::Down : Dir::Up;
        case alLeft: return minimized_ ? Dir::Right : Dir::Left;
        case alRight: return minimized_ ? Dir::Left : Dir::Right;
    }
    return Dir::Up;
}

int TdcSplitter::DrawArrow(QImage& img, const QRect& r, int offset, int size, ColourValue colour, bool gradient) const {
    if (size % 2 == 0) --size;
    size = std::max(size, 1);
    const int n = 2 * size - 1;
    const Dir dir = ArrowDir();
    const bool sideways = dir == Dir::Left || dir == Dir::Right;
    // r as left, top, right, bottom with right and bottom exclusive.
    const int L = r.left(), T = r.top(), R = r.left() + r.width(), B = r.top() + r.height();
    int x, y;
    if (gradient) {
        const int w = img.width(), h = img.height();
        if (sideways) {
            x = (w - size) / 2 + 1;
            y = h / 2 - size;
        } else {
            x = w / 2 - size;
            y = align_ == alTop || align_ == alBottom ? 1 : 0;
        }
    } else if (sideways) {
        x = L + (R - L - size) / 2 + 1;
        y = offset >= 0 ? T + offset : B + offset - n;
    } else {
        x = offset >= 0 ? L + offset : R + offset - n;
        y = T + (B - T - size) / 2 + 1;
    }
    const QRgb c = ToQColor(ResolveColour(colour)).rgb();
    const auto plot = [&](int px, int py) {
        if (px >= 0 && py >= 0 && px < img.width() && py < img.height()) img.setPixel(px, py, c);
    };
    for (int k = 0; k < size; ++k) {
        // Line k from the base: n - 2k pixels, starting k further in.
        for (int j = k; j < n - k; ++j) {
            switch (dir) {
                case Dir::Down: plot(x + j, y + k); break;
                case Dir::Up: plot(x + j, y + size - 1 - k); break;
                case Dir::Right: plot(x + k, y + j); break;
                case Dir::Left: plot(x + size - 1 - k, y + j); break;
            }
        }
    }
    return n;
}

QImage TdcSplitter::ButtonImage(bool highlight) const {
    const QSplitterHandle* bar = Bar();
    if (!showButton_ || !bar || !isEnabled() || !window()) return {};
    const QRect rect = GetButtonRect();
    if (rect.isEmpty()) return {};
    const ColourValue hl = autoHighlight_ ? AutoHighlightValue(QtSystemColour(2), QtSystemColour(15)) : highlightColor_;
    const int W = rect.width(), H = rect.height();
    QImage img(W, H, QImage::Format_RGB32);
    const ColourValue face = ResolveColour(highlight ? hl : buttonColor_);
    {
        QPainter p(&img);
        p.fillRect(img.rect(), ToQColor(QtSystemColour(16)));  // the frame: everything not painted over below
        const QColor light = ToQColor(QtSystemColour(20));
        if (H - 2 > 2) p.fillRect(QRect(1, 2, 1, H - 4), light);
        if (W - 2 > 1) p.fillRect(QRect(1, 1, W - 3, 1), light);
        if (W > 3 && H > 3) p.fillRect(QRect(2, 2, W - 3, H - 3), ToQColor(face));
    }
    const bool vertical = AlongVertical();
    // Inner rectangle (2, 2, W - 2, H - 2), right and bottom exclusive.
    const QRect inner(QPoint(2, 2), QPoint(W - 3, H - 3));
    if (inner.width() <= 0 || inner.height() <= 0) return img;
    if (buttonStyle_ == btTexture) {
        const QRect r = vertical ? inner.adjusted(0, 4, 0, -4) : inner.adjusted(4, 0, -4, 0);
        if (r.width() <= 0 || r.height() <= 0) return img;
        const int size = vertical ? r.width() : r.height();
        DrawArrow(img, r, 1, size, arrowColor_, false);
        const int n = DrawArrow(img, r, -1, size, arrowColor_, false);
        const int cut = n + 4;
        const QRect t = vertical ? r.adjusted(0, cut, 0, -cut) : r.adjusted(cut, 0, -cut, 0);
        if (t.width() >= 3 && t.height() >= 3) {
            const QRgb c1 = ToQColor(ResolveColour(texture1_)).rgb(), c2 = ToQColor(ResolveColour(texture2_)).rgb();
            const QRgb f = ToQColor(face).rgb();
            for (int y = t.top(); y <= t.bottom(); ++y)
                for (int x = t.left(); x <= t.right(); ++x) {
                    const int dx = (x - t.left()) % 3, dy = (y - t.top()) % 3;
                    img.setPixel(x, y, dx == 1 && dy == 1 ? c1 : dx == 2 && dy == 2 ? c2 : f);
                }
        }
        return img;
    }
    // Gradient: 16 bands from the face to the button face, through a picture
    // that starts white and keeps a white margin where the bands are moved.
    const bool stacked = align_ == alTop || align_ == alBottom;
    const QRect g = stacked ? inner.adjusted(-1, 0, 0, 0) : inner.adjusted(0, -1, 0, 0);
    const int w = g.width(), h = g.height();
    QImage pic(w, h, QImage::Format_RGB32);
    pic.fill(Qt::white);
    {
        QPainter p(&pic);
        const Rgb c1 = Components(face), c2 = Components(QtSystemColour(15));
        const double sr = (c2.r - c1.r) / 16.0, sg = (c2.g - c1.g) / 16.0, sb = (c2.b - c1.b) / 16.0;
        for (int i = 0; i < 16; ++i) {
            const QColor band(std::clamp(c1.r + NearestEven((i + 1) * sr), 0, 255),
                              std::clamp(c1.g + NearestEven((i + 1) * sg), 0, 255),
                              std::clamp(c1.b + NearestEven((i + 1) * sb), 0, 255));
            if (stacked) {
                const int a = NearestEven(i * h / 16.0), b = NearestEven((i + 1) * h / 16.0);
                if (b > a) p.fillRect(QRect(1, a + 2, w, b - a), band);
            } else {
                const int a = NearestEven(i * w / 16.0), b = NearestEven((i + 1) * w / 16.0);
                if (b > a) p.fillRect(QRect(a + 2, 1, b - a, H - 2), band);
            }
        }
    }
    DrawArrow(pic, pic.rect(), 0, stacked ? h : w, arrowColor_, true);
    QPainter p(&img);
    p.drawImage(g.topLeft(), pic);
    return img;
}

}  // namespace cvp

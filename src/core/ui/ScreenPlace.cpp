#include "core/ui/ScreenPlace.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace cvp {

namespace {

long long OverlapArea(const QRect& a, const QRect& b) {
    const QRect both = a.intersected(b);
    return both.isEmpty() ? 0 : static_cast<long long>(both.width()) * both.height();
}

// One direction of the window within the screen's area: a length that does
// not fit becomes the area's, from the area's start.
void FitAlong(int& start, int& length, int areaStart, int areaLength) {
    if (areaLength <= 0 || length <= areaLength)
        return;
    length = areaLength;
    start = areaStart;
}

}  // namespace

QRect OntoScreens(const QRect& window, const QList<QRect>& available, const QRect& primary) {
    const QRect* home = nullptr;
    long long most = 0;
    for (const QRect& s : available)
        if (const long long overlap = OverlapArea(window, s); overlap > most) {
            most = overlap;
            home = &s;
        }
    int left = window.left(), top = window.top(), width = window.width(), height = window.height();
    if (!home) {
        home = &primary;
        left = primary.left();
        top = primary.top();
    }
    FitAlong(left, width, home->left(), home->width());
    FitAlong(top, height, home->top(), home->height());
    return {left, top, width, height};
}

QRect OntoScreens(const QRect& window) {
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary)
        return window;
    QList<QRect> areas;
    for (const QScreen* s : QGuiApplication::screens())
        areas.push_back(s->availableGeometry());
    return OntoScreens(window, areas, primary->availableGeometry());
}

void PlaceOnScreens(QWidget& window, const QRect& stored) {
    // The frame the window manager gave it, once it has one.
    const QSize frame = window.frameGeometry().size() - window.geometry().size();
    const QSize extra(std::max(0, frame.width()), std::max(0, frame.height()));
    const QRect kept = OntoScreens(QRect(stored.topLeft(), stored.size() + extra));
    window.resize(kept.size() - extra);
    window.move(kept.topLeft());
}

}  // namespace cvp

#include "core/ui/ScreenPlace.h"

#include <QGuiApplication>
#include <QRegion>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <cstdlib>

namespace cvp {

namespace {

// The window within `area`: a length that does not fit becomes the area's,
// from the area's start; one that fits is moved in as little as it must.
QRect Within(const QRect& window, const QRect& area) {
    const int width = std::min(window.width(), area.width()), height = std::min(window.height(), area.height());
    const int left = std::clamp(window.left(), area.left(), area.left() + area.width() - width);
    const int top = std::clamp(window.top(), area.top(), area.top() + area.height() - height);
    return {left, top, width, height};
}

bool WhollyOn(const QRect& window, const QRegion& screens) { return QRegion(window).subtracted(screens).isEmpty(); }

long long Area(const QRect& r) { return r.isEmpty() ? 0 : static_cast<long long>(r.width()) * r.height(); }

}  // namespace

QRect OntoScreens(const QRect& window, const QList<QRect>& available, const QRect& primary) {
    QRegion screens;
    for (const QRect& s : available)
        screens += s;
    // Wholly on the screens, one or several: as it was stored.
    if (WhollyOn(window, screens))
        return window;
    if (!screens.intersects(window))
        return primary.isEmpty() ? window : Within(QRect(primary.topLeft(), window.size()), primary);
    // Partly off them: the nearest place wholly on them, its size kept
    // where one is (across the screens, or on one of them); else fitted
    // within the screen it overlaps most, or across it and a neighbour,
    // as large as it can be there. Two screens side by side hold a window
    // across them at the heights they share; one above the other, at the
    // widths they share.
    struct Place {
        QRect rect, into;
    };
    QList<Place> places;
    const auto add = [&](const QRect& into) { places.push_back({Within(window, into), into}); };
    add(screens.boundingRect());
    const QRect* home = nullptr;
    long long most = 0;
    for (int i = 0; i < available.size(); ++i) {
        const QRect& a = available[i];
        if (a.isEmpty())
            continue;
        if (const long long overlap = Area(window.intersected(a)); overlap > most) {
            most = overlap;
            home = &a;
        }
        add(a);
        for (int j = i + 1; j < available.size(); ++j) {
            const QRect& b = available[j];
            const QRect both = a.united(b);
            for (const QRect band : {QRect(QPoint(both.left(), std::max(a.top(), b.top())),
                                           QPoint(both.right(), std::min(a.bottom(), b.bottom()))),
                                     QRect(QPoint(std::max(a.left(), b.left()), both.top()),
                                           QPoint(std::min(a.right(), b.right()), both.bottom()))})
                if (!b.isEmpty() && band.isValid())
                    add(band);
        }
    }
    const auto moved = [&](const QRect& r) {
        return std::abs(r.left() - window.left()) + std::abs(r.top() - window.top());
    };
    const Place* best = nullptr;
    for (const Place& p : places) {
        if (p.rect.size() != window.size() || !WhollyOn(p.rect, screens))
            continue;
        if (!best || moved(p.rect) < moved(best->rect))
            best = &p;
    }
    if (best)
        return best->rect;
    for (const Place& p : places) {
        if (!home || !p.into.contains(*home) || !WhollyOn(p.rect, screens))
            continue;
        if (!best || Area(p.rect) > Area(best->rect) ||
            (Area(p.rect) == Area(best->rect) && moved(p.rect) < moved(best->rect)))
            best = &p;
    }
    return best ? best->rect : window;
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

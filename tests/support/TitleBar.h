// What a window manager's title bar takes to show a window's whole caption.
#pragma once
#include <QFont>
#include <QFontMetrics>
#include <QWidget>

namespace cvp::test {

// The caption in a bold title font that may be a quarter larger than the
// window's own (openbox and the common themes draw it so), beside the bar's
// icon and its three buttons.
inline int WholeCaptionWidth(const QWidget& window) {
    QFont title = window.font();
    title.setBold(true);
    const int caption = QFontMetrics(title).horizontalAdvance(window.windowTitle());
    return caption + caption / 4 + 96;
}

}  // namespace cvp::test

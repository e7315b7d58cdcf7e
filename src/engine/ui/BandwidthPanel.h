#pragma once
#include <QColor>
#include <QWidget>
#include <functional>

#include "engine/BWUpdate.h"

class QLabel;
class QTreeWidgetItem;

namespace cvp {

class ShellRegistry;

// The colours of the transfer graph and its label, from the palette of
// the moment.
struct GraphColors {
    QColor Background, BarEdge, BarTop, BarBottom, Label, LabelShadow;
};
GraphColors GraphColorsFor(const QPalette& palette);

// Paints the 100-second history scaled to its peak, newest at the right.
void DrawRateGraph(QImage& image, const std::array<std::int32_t, kRateHistorySize>& history, std::int32_t peak,
                   int connections, const GraphColors& colors);

// Panel 6 of the main window's status bar: the connection and error
// picture, the rate text (every other second the bold "Check Error Log"
// while errors are unseen) and the rate graph. It receives the display
// thread's frames on the GUI thread.
class BandwidthPanel : public QWidget {
public:
    explicit BandwidthPanel(QWidget* parent = nullptr, std::function<bool()> errorsSeen = {},
                            std::function<bool()> statusBarErrors = {});
    ~BandwidthPanel() override;

    void Show(const TBandwidthFrame& frame);
    // The navigator's Error Log node, which flashes with the frames while
    // errors are unseen (`FlashErrorLog`); null when there is none.
    void SetErrorLogNode(std::function<QTreeWidgetItem*()> node) { errorNode_ = std::move(node); }
    QString Caption() const;
    bool CaptionBold() const;
    // What the panel needs: the picture, the whole rate text (the wider of
    // it and the blinking error hint) and a sliver of graph. The status bar
    // gives it that room before any other panel's spare width, as far as
    // the window's width allows.
    QSize sizeHint() const override;
    // At least the picture, an ellipsis and the sliver of graph: narrower
    // than its text, the text ends in the ellipsis.
    QSize minimumSizeHint() const override;
    int Picture() const { return picture_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void FlashErrorLogNode(bool errorsSeen, bool flashErrorLog);

    QLabel* icon_;
    QLabel* text_;
    QWidget* graph_;
    void FitGraph();
    QImage graphImage_;
    GraphColors colors_;
    TErrorHint hint_;
    TErrorNodeFlash flash_;
    std::function<QTreeWidgetItem*()> errorNode_;
    int picture_ = kPictureNone;
    int textNeed_ = 0;
    std::function<bool()> errorsSeen_, statusBarErrors_;
};

// Registers panel 6 and installs the display's sinks while it lives.
void RegisterBandwidthUi(ShellRegistry& registry);

}  // namespace cvp

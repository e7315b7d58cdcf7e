#include "engine/ui/BandwidthPanel.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QTreeWidget>
#include <QTreeWidgetItem>
#include <algorithm>
#include <cmath>

#include "core/base/ColourRules.h"
#include "core/ui/Drawing.h"
#include "core/ui/ElidedLabel.h"
#include "services/Logs.h"
#include "services/ui/ShellHost.h"
#include "services/ui/ShellRegistry.h"
#include "settings/Settings.h"

namespace cvp {

namespace {

constexpr int kGraphWidth = 100;
constexpr int kGraphHeight = 16;

QColor Shifted(const QColor& c, int delta) { return ToQColor(ShiftColour(FromQColor(c), delta)); }

int Distance(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

// Moves `c` away from `other` until they differ by `threshold`.
QColor Contrasting(QColor c, const QColor& other, int threshold) {
    const bool dark = other.lightness() > 127;
    for (int i = 0; i < 64 && Distance(c, other) < threshold; ++i)
        c = Shifted(c, dark ? -8 : 8);
    return c;
}

// The picture of panel 6: connected, connected with queue errors, errors.
QPixmap PanelPicture(int picture) {
    QPixmap p(12, 12);
    p.fill(Qt::transparent);
    if (picture == kPictureNone)
        return p;
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    const QColor fill = picture == kPictureConnected ? QColor(40, 160, 60)
                        : picture == kPictureConnectedErrors ? QColor(230, 150, 20)
                                                             : QColor(200, 40, 40);
    g.setBrush(fill);
    g.setPen(fill.darker(150));
    g.drawEllipse(1, 1, 10, 10);
    return p;
}

class GraphArea : public QWidget {
public:
    GraphArea(QImage& image, QWidget* parent) : QWidget(parent), image_(image) {
        setFixedSize(kGraphWidth, kGraphHeight);
    }

protected:
    // Narrower than its picture when the rate text needs the room.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.drawImage(rect(), image_);
    }

private:
    QImage& image_;
};

// The rate text: as wide as the graph leaves it, never painted under it; a
// text longer than the room ends in an ellipsis (the hint holds it whole).
class RateLabel : public ElidedLabel {
public:
    using ElidedLabel::ElidedLabel;
    QSize sizeHint() const override {
        return {fontMetrics().horizontalAdvance(text()) + 2 * margin() + 4, QLabel::sizeHint().height()};
    }
};

}  // namespace

GraphColors GraphColorsFor(const QPalette& palette) {
    GraphColors c;
    c.BarTop = palette.color(QPalette::Active, QPalette::Highlight).lighter(140);
    c.BarBottom = palette.color(QPalette::Active, QPalette::Highlight);
    if (c.BarTop == c.BarBottom)
        c.BarTop = Contrasting(c.BarTop, c.BarBottom, 100);
    c.Background = Contrasting(palette.color(QPalette::Active, QPalette::Dark), c.BarBottom, 40);
    const QColor& b = c.Background;
    if (76 * b.red() + 150 * b.green() + 30 * b.blue() < 175 * 256) {
        c.Label = Shifted(b, 200);
        c.LabelShadow = Shifted(c.Label, -150);
    } else {
        c.Label = Shifted(b, -200);
        c.LabelShadow = Shifted(c.Label, 150);
    }
    c.BarEdge = Shifted(c.BarTop, -140);
    return c;
}

void DrawRateGraph(QImage& image, const std::array<std::int32_t, kRateHistorySize>& history, std::int32_t peak,
                   int connections, const GraphColors& colors) {
    image.fill(colors.Background);
    if (connections == 0)
        return;
    QPainter p(&image);
    const int w = image.width(), h = image.height();
    for (int x = 1; x <= w; ++x) {
        const std::int32_t entry = history[static_cast<std::size_t>(GraphEntryIndex(x, w))];
        const int bar = peak > 0 ? static_cast<int>(static_cast<std::int64_t>(h) * entry / peak) : 0;
        if (bar <= 0)
            continue;
        p.fillRect(QRect(QPoint(x + 1, h - bar - 1), QPoint(x + 1, h - 1)), colors.BarEdge);
        for (int k = 0; k < 16; ++k) {
            const int top = h - bar + static_cast<int>(std::lround(k * bar / 16.0));
            const int bottom = h - bar + static_cast<int>(std::lround((k + 1) * bar / 16.0));
            if (bottom <= top)
                continue;
            auto channel = [&](int t, int b) { return t + static_cast<int>(std::lround((k + 1) * (b - t) / 16.0)); };
            const QColor band(channel(colors.BarTop.red(), colors.BarBottom.red()),
                              channel(colors.BarTop.green(), colors.BarBottom.green()),
                              channel(colors.BarTop.blue(), colors.BarBottom.blue()));
            p.fillRect(QRect(x, top, 1, bottom - top), band);
        }
    }
}

BandwidthPanel::BandwidthPanel(QWidget* parent, std::function<bool()> errorsSeen, std::function<bool()> statusBarErrors)
    : QWidget(parent),
      graphImage_(kGraphWidth, kGraphHeight, QImage::Format_RGB32),
      colors_(GraphColorsFor(palette())),
      errorsSeen_(std::move(errorsSeen)),
      statusBarErrors_(std::move(statusBarErrors)) {
    setObjectName("BandwidthPanel");
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 0, 2, 0);
    layout->setSpacing(4);
    icon_ = new QLabel(this);
    icon_->setFixedSize(12, 12);
    icon_->setPixmap(PanelPicture(kPictureNone));
    text_ = new RateLabel("Offline (0 jobs)", this);
    text_->setObjectName("stBandWidth");
    text_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    DrawRateGraph(graphImage_, {}, 0, 0, colors_);
    graph_ = new GraphArea(graphImage_, this);
    graph_->setObjectName("imgGraph");
    layout->addWidget(icon_);
    layout->addWidget(text_, 1);
    layout->addWidget(graph_);
    BandwidthSinks sinks;
    QPointer<BandwidthPanel> self(this);
    sinks.Show = [self](const TBandwidthFrame& f) {
        if (self)
            self->Show(f);
    };
    SetBandwidthSinks(std::move(sinks));
}

BandwidthPanel::~BandwidthPanel() { SetBandwidthSinks({}); }

void BandwidthPanel::Show(const TBandwidthFrame& f) {
    const bool seen = errorsSeen_ ? errorsSeen_() : true;
    const auto settings = CurrentSettings();
    const bool hints = statusBarErrors_ ? statusBarErrors_() : settings->StatusBarErrors;
    FlashErrorLogNode(seen, settings->FlashErrorLog);
    const auto [caption, bold] = hint_.Next(f.RateText, seen, hints);
    if (text_->text() != QString::fromStdString(caption)) {
        text_->setText(QString::fromStdString(caption));
        FitGraph();
    }
    QFont font = text_->font();
    if (font.bold() != bold) {
        font.setBold(bold);
        text_->setFont(font);
    }
    text_->setToolTip(QString::fromStdString(f.RateText));
    // The room asked for follows the rate text, not each blink of the hint.
    QFont plain = text_->font();
    plain.setBold(false);
    const int need = std::max(QFontMetrics(plain).horizontalAdvance(QString::fromStdString(f.RateText)),
                              text_->fontMetrics().horizontalAdvance(text_->text())) +
                     4;
    if (need != textNeed_) {
        textNeed_ = need;
        updateGeometry();
    }
    if (f.Change.SetPicture) {
        picture_ = f.Change.Picture;
        icon_->setPixmap(PanelPicture(picture_));
    }
    DrawRateGraph(graphImage_, f.History, f.Peak, f.Connections, colors_);
    graph_->update();
}

void BandwidthPanel::FlashErrorLogNode(bool errorsSeen, bool flashErrorLog) {
    QTreeWidgetItem* node = errorNode_ ? errorNode_() : nullptr;
    if (!node)
        return;
    const bool bold = node->font(0).bold();
    const std::optional<bool> next = flash_.Next(bold, errorsSeen, flashErrorLog);
    if (!next)
        return;
    if (*next) {
        // The node's own text style, bold.
        QFont f = node->treeWidget() ? node->treeWidget()->font() : node->font(0);
        f.setBold(true);
        node->setFont(0, f);
    } else {
        node->setData(0, Qt::FontRole, QVariant());  // back to the tree's font
    }
}

void BandwidthPanel::FitGraph() {
    // The text first: the graph gives up width (down to a sliver) before
    // the text is cut.
    const QMargins m = layout()->contentsMargins();
    const int spacing = layout()->spacing();
    const int room = width() - m.left() - m.right() - icon_->width() - 2 * spacing - text_->sizeHint().width();
    graph_->setFixedWidth(std::clamp(room, kGraphWidth / 4, kGraphWidth));
}

void BandwidthPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    FitGraph();
}

QSize BandwidthPanel::sizeHint() const {
    const QMargins m = layout()->contentsMargins();
    const int text = std::max(textNeed_, text_->sizeHint().width());
    const int width = m.left() + icon_->width() + 2 * layout()->spacing() + text + kGraphWidth / 4 + m.right();
    return {width, QWidget::sizeHint().height()};
}

QSize BandwidthPanel::minimumSizeHint() const {
    const QMargins m = layout()->contentsMargins();
    const int width = m.left() + icon_->width() + 2 * layout()->spacing() + text_->minimumSizeHint().width() +
                      kGraphWidth / 4 + m.right();
    return {width, QWidget::minimumSizeHint().height()};
}

QString BandwidthPanel::Caption() const { return text_->text(); }
bool BandwidthPanel::CaptionBold() const { return text_->font().bold(); }

void BandwidthPanel::paintEvent(QPaintEvent* event) { QWidget::paintEvent(event); }

void RegisterBandwidthUi(ShellRegistry& registry) {
    StatusPanelPlugin panel;
    panel.Panel = 6;
    panel.Create = [](ShellHost& main, QWidget* parent) -> QWidget* {
        ShellLogs* logs = main.Logs();
        auto* p = new BandwidthPanel(parent, [logs] { return !logs || logs->ErrorsSeen; });
        QPointer<ShellHost> m(&main);
        p->SetErrorLogNode([m]() -> QTreeWidgetItem* { return m ? m->NavigatorRoot(kNavErrorLog) : nullptr; });
        return p;
    };
    registry.AddStatusPanel(std::move(panel));
}

}  // namespace cvp

#pragma once
#include <QFrame>
#include <optional>

#include "settings/FontPanels.h"

namespace cvp {

// A sample panel of the font pages: its caption drawn in the panel's font
// and text colour on its background (system colours resolved on the
// palette as the views resolve them). A click reports itself.
class SamplePanel : public QFrame {
    Q_OBJECT
public:
    explicit SamplePanel(const QString& caption, QWidget* parent = nullptr);
    // `greyBase`: the ordinary text colour of the view the panel stands for,
    // when that view draws a grey text colour as a grey that reads on the
    // panel's background (the message list, the viewer's header lines).
    void SetLook(const PanelLook& look, std::optional<TColor> greyBase = std::nullopt);
    const PanelLook& Look() const { return look_; }
    // The resolved colour the caption is drawn in.
    TColor TextColour() const;
    QString Caption() const { return caption_; }
    QSize sizeHint() const override;

signals:
    void Clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString caption_;
    PanelLook look_;
    std::optional<TColor> greyBase_;
};

// The Qt font of a panel look (a size below 1 keeps the default size).
QFont PanelFont(const PanelLook& look, const QFont& base);

}  // namespace cvp

#pragma once
#include <QLabel>

namespace cvp {

// A one-line label whose text, when longer than the label is wide, ends in
// an ellipsis instead of being cut off; text() keeps the whole text. It can
// be as narrow as the ellipsis (after its indent), so that a row of panels
// narrows it before anything beside it is cut.
class ElidedLabel : public QLabel {
public:
    using QLabel::QLabel;
    QSize minimumSizeHint() const override;
    // The text as drawn (whole, or cut with the ellipsis).
    QString ShownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRect TextRect() const;
};

}  // namespace cvp

#pragma once
#include <QLineEdit>

class QMouseEvent;
class QToolButton;

namespace cvp {

// A single-line edit with a flat three-dot button inside its right edge
// (`TEllipseEdit`): the button opens a picker, the text stays editable. The
// button is square, as high as the edit's inside, greyed with the edit and
// shows the arrow cursor; text never runs under it. Enter reaches the
// dialog's default button. The height follows the font.
class TEllipseEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TEllipseEdit(QWidget* parent = nullptr);
    QToolButton* EllipsisButton() const { return button_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The three-dot picture: 10 × 8, transparent but for three 2 × 2 black
    // squares on rows 3 and 4.
    static QPixmap EllipsisGlyph();

signals:
    // The sender of each is the button.
    void OnEllipsisClick(QObject* sender);
    void OnEllipsisDblClick(QObject* sender);
    void OnEllipsisMouseDown(QObject* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void OnEllipsisMouseMove(QObject* sender, Qt::MouseButtons buttons, Qt::KeyboardModifiers shift, int x, int y);
    void OnEllipsisMouseUp(QObject* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void UpdateEditRect();
    int EditHeight() const;
    QToolButton* button_;
};

}  // namespace cvp

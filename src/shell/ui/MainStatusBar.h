#pragma once
#include <QStatusBar>
#include <array>
#include <functional>

namespace cvp {

// The main window's status bar: panels 0 to 6 (message counts, trash, header
// processing, queue, scheduler, attachment processing, online state), each
// with the form's text until a subsystem puts its widget there
// (StatusPanelPlugin). A click, left or right, on panel 1 opens the trash
// popup and on panel 2 the header parser's; the others do nothing. A text
// longer than its panel ends in an ellipsis; the panels never reach past
// the window's edge.
class MainStatusBar : public QStatusBar {
    Q_OBJECT
public:
    static constexpr int kPanelCount = 7;
    // Shows a popup of the main window by its name; false when there is none.
    using PopupShower = std::function<bool(const QString& popup, const QPoint& globalPos)>;

    explicit MainStatusBar(PopupShower showPopup, QWidget* parent = nullptr);
    ~MainStatusBar() override;

    QWidget* Panel(int index) const;
    // Puts `content` into panel `index` in place of the form's text.
    void SetPanel(int index, QWidget* content);
    // The trash panel's text.
    void SetTrashText(const QString& text);
    void PanelClick(int panel, const QPoint& globalPos);
    // The popup the last click opened.
    QString LastPopup() const { return lastPopup_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    class PanelSlot;
    int PanelAt(QObject* watched) const;
    // Limits what the panels whose texts change ask for to the room the
    // other panels leave them, so that no panel is pushed past the edge.
    void FitTextPanels();
    static constexpr int kParserPanel = 2, kRatePanel = 6;

    PopupShower showPopup_;
    std::array<QWidget*, kPanelCount> panels_{};
    QString lastPopup_;
};

}  // namespace cvp

#pragma once
#include <QSplitter>

namespace cvp {

// A splitter of two panes whose handle carries a button that minimises one
// pane and restores it (`tdcSplitter`). Minimising keeps the pane's size in
// RestorePos and then emits Minimize; restoring gives the pane RestorePos
// (a handler of Minimize may change it) and then emits Restore. The pane
// that collapses is the first one (a navigator beside a workspace) or the
// second one (a pane below the main part, which then takes the whole room).
class TdcSplitter : public QSplitter {
    Q_OBJECT
public:
    enum class Collapse { First, Second };
    TdcSplitter(Qt::Orientation orientation, Collapse collapse, QWidget* parent = nullptr);

    bool Minimized() const { return minimized_; }
    void SetMinimized(bool minimized);
    int RestorePos() const { return restorePos_; }
    void SetRestorePos(int pixels) { restorePos_ = pixels; }
    // The size of the pane that collapses, in pixels along the splitter.
    int PaneSize() const;
    void SetPaneSize(int pixels);

signals:
    void Minimize();
    void Restore();

protected:
    QSplitterHandle* createHandle() override;

private:
    void UpdateArrow();
    Qt::ArrowType Arrow() const;
    Collapse collapse_;
    bool minimized_ = false;
    int restorePos_ = 0;
};

}  // namespace cvp

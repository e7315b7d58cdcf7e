#pragma once
#include <QSplitter>

namespace cvp {

// A splitter whose handle carries a button that collapses the second pane
// (`Minimized`) and restores it with its former share.
class CollapsibleSplitter : public QSplitter {
    Q_OBJECT
public:
    explicit CollapsibleSplitter(Qt::Orientation orientation, QWidget* parent = nullptr);
    bool Minimized() const;
    void SetMinimized(bool minimized);
    // The sizes the panes get back when the second one is restored.
    QList<int> RestoreSizes() const { return restoreSizes_; }
    void SetRestoreSizes(const QList<int>& sizes) { restoreSizes_ = sizes; }

signals:
    void Minimize();
    void Restore();

protected:
    QSplitterHandle* createHandle() override;

private:
    QList<int> restoreSizes_;
};

}  // namespace cvp

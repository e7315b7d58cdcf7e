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

signals:
    void Minimize();
    void Restore();

protected:
    QSplitterHandle* createHandle() override;

private:
    QList<int> restoreSizes_;
};

}  // namespace cvp

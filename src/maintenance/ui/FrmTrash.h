#pragma once
#include <QAbstractTableModel>
#include <QStyledItemDelegate>
#include <QWidget>
#include <functional>
#include <vector>

#include "core/db/Connection.h"
#include "maintenance/TrashQuery.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QMenu;
class QPushButton;
class QTableView;
class QToolBar;
class QToolButton;

namespace cvp {

// The Trash list's rows: a compact store replaced as a whole by each load.
class TrashModel : public QAbstractTableModel {
public:
    enum Section { Subject = 0, MsgID = 1, MsgFlags = 2, Date = 3, Author = 4, HowDeleted = 5 };
    explicit TrashModel(QObject* parent) : QAbstractTableModel(parent) {}
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void SetRows(std::vector<TrashRow> rows);
    // Sorts the rows where they are (SortTrashRows), one reset.
    void Sort(int section, bool descending, TDateTime now);
    const std::vector<TrashRow>& Rows() const { return rows_; }
    // The date as shown ("" when it cannot be read).
    static QString DateText(const TrashRow& row);

private:
    std::vector<TrashRow> rows_;
};

// Rows light green when complete, pink otherwise, bold when retrieved;
// selected rows in the list look's flat, glass or gradient fill.
class TrashRowDelegate : public QStyledItemDelegate {
public:
    explicit TrashRowDelegate(QObject* parent) : QStyledItemDelegate(parent) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// What the window asks of the main window.
struct TrashHost {
    std::function<Connection&()> Gui;
    std::function<bool(const QString& command)> RunCommand;
    std::function<bool(const QString& command)> HasCommand;
    // Rebuilds the navigator after a restore.
    std::function<void()> LoadWorkgroups;
    std::function<void()> WakeDeleteThread;
    std::function<bool()> BodiesAsFiles;
    std::function<std::string()> BodiesPath;
};

class TFrmTrash : public QWidget {
public:
    explicit TFrmTrash(TrashHost host, QWidget* parent = nullptr);

    // Every showing: the combos reset, the sort column back to Subject
    // (the direction and the rows stay).
    void FormShow();
    void SetupWGList();
    void SetupNGList();
    void LoadTrash();
    void SortTree(int section, bool descending);
    void HeaderColumnClick(int section);
    void UpdateButtons();

    void RestoreSelected();
    void RestoreAllMessages();
    void PurgeSelected();
    void SelectAll();
    void HowDeleteHandler(int row);

    QTableView* List() const { return tvTrash_; }
    TrashModel* Model() const { return model_; }
    int SortColumn() const { return sortColumn_; }
    bool SortDescending() const { return sortDescending_; }

    QComboBox* cmbWorkgroup = nullptr;
    QComboBox* cmbNewsgroup = nullptr;
    QLineEdit* edtSubject = nullptr;
    QLineEdit* edtAuthor = nullptr;
    QCheckBox* chkComplete = nullptr;
    QCheckBox* chkRetrieved = nullptr;
    QComboBox* cmbHowDeleted = nullptr;
    QPushButton* btnLoad = nullptr;
    QAction* tbtnRefresh = nullptr;
    QAction* tbtnRestoreSelected = nullptr;
    QAction* tbtnRestoreAllMessages = nullptr;
    QAction* tbtnPurgeSelected = nullptr;
    QAction* tbtnBackgroundPurge = nullptr;
    QAction* tbtnPowerPurge = nullptr;
    QAction* tbtnPPSettings = nullptr;
    QAction* mnuRestoreSelected = nullptr;
    QAction* mnuRestoreAllMessages = nullptr;
    QAction* mnuSelectAll = nullptr;
    QAction* mnuPurgeSelected = nullptr;
    QMenu* popTrash = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TrashFilter Filter() const;
    std::vector<std::string> SelectedKeys() const;
    void AfterChange(bool rebuildNavigator);
    void ApplyLook();

    TrashHost host_;
    QTableView* tvTrash_ = nullptr;
    TrashModel* model_ = nullptr;
    QToolBar* toolbar_ = nullptr;
    std::vector<std::int64_t> workgroupIDs_;
    std::vector<std::int64_t> newsgroupIDs_;
    int sortColumn_ = 0;
    bool sortDescending_ = false;
    bool loading_ = false;
    bool reloadOnShow_ = false;  // a purge ran while the list was not on view
    // The Trash's size when the list was last read; -1 before the first read.
    std::int64_t loadedTrashCount_ = -1;
};

// The view "FrmTrash", the delete thread's status-bar panel 1 and the
// window's commands.
class ShellRegistry;
void RegisterTrashUi(ShellRegistry& registry);

}  // namespace cvp

#pragma once
#include <QAbstractTableModel>
#include <QStyledItemDelegate>
#include <vector>

#include "servers/ServerList.h"

namespace cvp {

// The columns of the server list, in order.
enum TServerColumn : int {
    kColConnections = 0,
    kColServer = 1,
    kColDownloaded = 2,
    kColLimit = 3,
    kColTotal = 4,
    kColEnabled = 5,
    kColLastUpdate = 6,
    kServerColumns = 7,
};

// The rows of the server list: the server name and its six cells, which
// keep the texts the drawing decodes (the Downloaded figure without "MB",
// the limit as period digit and allowance, the Enabled flag).
class ServerListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int ServerIdRole = Qt::UserRole + 1;
    static constexpr int CellRole = Qt::UserRole + 2;  // the stored cell text

    using QAbstractTableModel::QAbstractTableModel;
    void SetRows(std::vector<TServerListRow> rows);
    const std::vector<TServerListRow>& Rows() const { return rows_; }
    // The row of a server, or -1.
    int RowOf(int serverId) const;
    // Rewrites one cell of a server's row; false when the server is not listed.
    bool SetCell(int serverId, int cell, std::string text);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    std::vector<TServerListRow> rows_;
};

// Draws the Enabled column's picture: a green mark for an enabled server,
// a grey cross for a disabled one, centred in the cell.
class ServerListDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace cvp

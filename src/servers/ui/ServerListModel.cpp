/*
 * Serves the server list's rows to a view and paints the Enabled mark. Rows are replaced whole by
 * SetRows or patched one cell at a time by SetCell, and the view reads them back through data().
 * The name is stored apart from the six cells, so CellOf translates columns into cell indexes.
 * DisplayRole gives decorated text while CellRole gives the stored text, and the delegate relies
 * on the latter to choose between tick and cross.
 */
#include "servers/ui/ServerListModel.h"

#include <QApplication>
#include <QColor>
#include <QPainter>
#include <QPainterPath>

#include "services/ui/WindowHelpers.h"

namespace cvp {

namespace {
// Gives -1 for the server name and for unknown columns, so a result must be checked before it
// indexes Cells.
int CellOf(int column) {
    switch (column) {
        case kColConnections: return kCellConnections;
        case kColDownloaded: return kCellDownloaded;
        case kColLimit: return kCellLimit;
        case kColTotal: return kCellTotal;
        case kColEnabled: return kCellEnabled;
        case kColLastUpdate: return kCellLastUpdate;
        default: return -1;
    }
}
}  // namespace

// The swap has to sit between the begin and end calls. A reset drops the selection and current
// index in attached views, so a caller that wants to keep them must remember the server id and
// find its row again.
void ServerListModel::SetRows(std::vector<TServerListRow> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

int ServerListModel::RowOf(int serverId) const {
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].ServerID == serverId)
            return static_cast<int>(i);
    return -1;
}

// Also false for a cell index outside 0..5, in which case nothing changes and no signal is sent.
bool ServerListModel::SetCell(int serverId, int cell, std::string text) {
    const int row = RowOf(serverId);
    if (row < 0 || cell < 0 || cell >= 6)
        return false;
    rows_[static_cast<std::size_t>(row)].Cells[static_cast<std::size_t>(cell)] = std::move(text);
    // The limit's colour follows the Downloaded figure.
    emit dataChanged(index(row, 0), index(row, kServerColumns - 1));
    return true;
}

int ServerListModel::rowCount(const QModelIndex& parent) const {
    // Rows have no children. Without the parent test a tree view would find the whole list again
    // beneath each row.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}
int ServerListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kServerColumns; }

QVariant ServerListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size()))
        return {};
    const TServerListRow& r = rows_[static_cast<std::size_t>(index.row())];
    const int col = index.column();
    const int cell = CellOf(col);
    switch (role) {
        case Qt::DisplayRole:
            switch (col) {
                case kColServer: return Q(r.ServerName);
                // The unit is added only for display: a stored "12.5" shows as "12.5MB", while the
                // limit check below still gets the bare figure.
                case kColDownloaded: return Q(r.Cells[kCellDownloaded] + "MB");
                case kColLimit: return Q(LimitDisplayText(r.Cells[kCellLimit]));
                // No text here, because the delegate draws a mark in this column.
                case kColEnabled: return {};
                // Reached by Connections, Total and Last Update, which have a valid cell. A new
                // column needs its own case here or in CellOf, or the -1 would become a huge
                // index.
                default: return Q(r.Cells[static_cast<std::size_t>(cell)]);
            }
        case Qt::ToolTipRole:
            if (col == kColEnabled)
                return r.Cells[kCellEnabled] == "0" ? QStringLiteral("Enabled") : QStringLiteral("Disabled");
            return {};
        case Qt::TextAlignmentRole:
            switch (col) {
                case kColConnections:
                case kColLimit:
                case kColEnabled: return int(Qt::AlignCenter);
                case kColDownloaded:
                case kColTotal: return int(Qt::AlignRight | Qt::AlignVCenter);
                default: return int(Qt::AlignLeft | Qt::AlignVCenter);
            }
        case Qt::ForegroundRole:
            if (col == kColLimit && LimitIsRed(r.Cells[kCellLimit], r.Cells[kCellDownloaded]))
                return QColor(Qt::red);
            return {};
        case ServerIdRole: return r.ServerID;
        case CellRole: return cell >= 0 ? Q(r.Cells[static_cast<std::size_t>(cell)]) : Q(r.ServerName);
        default: return {};
    }
}

QVariant ServerListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal)
        return {};
    // Indexed by section, so the order must match TServerColumn.
    static const char* const captions[kServerColumns] = {"Connections",      "News Server", "Downloaded",
                                                         "Download Limit",   "Total Downloaded", "Enabled",
                                                         "Last Group Update"};
    if (role == Qt::DisplayRole && section >= 0 && section < kServerColumns)
        return QString::fromLatin1(captions[section]);
    if (role == Qt::TextAlignmentRole) {
        if (section == kColDownloaded)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        if (section == kColLimit || section == kColEnabled || section == kColConnections)
            return int(Qt::AlignCenter);
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    }
    return {};
}

void ServerListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // The base class goes first, so the background and selection lie under the mark.
    QStyledItemDelegate::paint(painter, option, index);
    if (index.column() != kColEnabled || option.rect.width() < 16)
        return;
    const bool enabled = index.data(ServerListModel::CellRole).toString() == QLatin1String("0");
    // A 15-pixel square about the cell's centre: a cell with left 100 and width 40 gives x 112 to
    // 126, and a centre y of 10 gives y 3 to 17.
    const QRect box(option.rect.left() + option.rect.width() / 2 - 8, option.rect.center().y() - 7, 15, 15);
    // The view goes on using this painter for other cells, so pen, brush and antialiasing must be
    // put back.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(enabled ? QColor(0x2e, 0x9d, 0x3a) : QColor(0x9a, 0x9a, 0x9a));
    painter->drawEllipse(box);
    painter->setPen(QPen(Qt::white, 2));
    if (enabled) {
        QPainterPath tick;
        tick.moveTo(box.left() + 4, box.center().y());
        tick.lineTo(box.left() + 7, box.bottom() - 4);
        tick.lineTo(box.right() - 3, box.top() + 4);
        painter->setBrush(Qt::NoBrush);
        painter->drawPath(tick);
    } else {
        painter->drawLine(box.topLeft() + QPoint(4, 4), box.bottomRight() - QPoint(4, 4));
        painter->drawLine(box.topRight() + QPoint(-4, 4), box.bottomLeft() + QPoint(4, -4));
    }
    painter->restore();
}

QSize ServerListDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QSize s = QStyledItemDelegate::sizeHint(option, index);
    // Leaves a pixel above and below the 15-pixel mark, even with a small font.
    s.setHeight(std::max(s.height(), 17));
    if (index.column() == kColEnabled)
        s.setWidth(std::max(s.width(), 40));
    return s;
}

}  // namespace cvp

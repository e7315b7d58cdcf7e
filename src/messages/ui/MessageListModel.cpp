/*
 * Presents the message list to Qt's views as a flat table. The projection holds the absolute
 * indexes of the rows in view in ascending order; model rows are positions in it, and the binary
 * searches depend on that order. The controller owns the rows and tells nobody here about changes
 * by itself, so whoever changes them has to call Rebuild, AppendRows or RowsChanged afterwards.
 * Cell texts and hints are made on request from the row data and a copy of the drawing settings.
 */
#include "messages/ui/MessageListModel.h"

#include <QApplication>
#include <QDateTime>
#include <QFont>
#include <QLocale>
#include <QPalette>
#include <algorithm>

#include "core/base/DateTime.h"
#include "core/ui/Drawing.h"
#include "messages/HeaderDisplay.h"
#include "messages/ListOps.h"
#include "messages/ListSort.h"
#include "messages/MessageListController.h"
#include "settings/Settings.h"

namespace cvp {

namespace {
QString U(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

// A value that does not decode to a valid date and time gives an empty text.
QString MessageDateTimeText(double value) {
    const DateParts p = DecodeDateTime(value);
    QDateTime dt(QDate(p.year, p.month, p.day), QTime(p.hour, p.minute, p.second));
    if (!dt.isValid())
        return {};
    QLocale loc = QLocale::system();
    QString time = loc.timeFormat(QLocale::LongFormat);
    // The long format may contain the time zone as "t", which a bare time cannot supply. Removing
    // it can leave blanks behind: "HH:mm:ss t" becomes "HH:mm:ss " and is trimmed below.
    time.remove(QLatin1Char('t')).replace(QStringLiteral("  "), QStringLiteral(" "));
    return loc.toString(dt.date(), QLocale::ShortFormat) + QLatin1Char(' ') + loc.toString(dt.time(), time.trimmed());
}

MessageListModel::MessageListModel(MessageListController& list, QObject* parent)
    : QAbstractTableModel(parent), list_(list) {
    RefreshPaintSettings();
}

// Just the copy is replaced and no signal is sent, so the caller has to see to the repainting.
void MessageListModel::RefreshPaintSettings() { paint_ = PaintSettingsFrom(*CurrentSettings(), QtSystemColour); }

bool MessageListModel::GroupToggle() const { return list_.GroupToggle; }

// A table has no children, so a valid parent gives 0, as Qt expects of flat models.
int MessageListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(projection_.size());
}

int MessageListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kSectionCount; }

void MessageListModel::Rebuild() {
    // The projection may change only between the two reset calls. Views drop their selection and
    // current index on a reset, which is why appended rows take the gentler way below.
    beginResetModel();
    projection_ = VisibleRows(list_.Rows(), list_.FilteredVisibility());
    endResetModel();
}

// The new rows are collected first because beginInsertRows needs their number in advance: with 100
// rows in view and 3 added, it announces rows 100 to 102. Appending larger indexes at the end
// keeps the projection ascending.
void MessageListModel::AppendRows(std::size_t first) {
    const MessageList& l = list_.Rows();
    std::vector<std::uint32_t> added;
    // The hidden mark of a row counts only while a filter decides what is in view.
    for (std::size_t i = first; i < l.size(); ++i)
        if (!(list_.FilteredVisibility() && l.Hidden(i)))
            added.push_back(static_cast<std::uint32_t>(i));
    if (added.empty())
        return;
    const int at = static_cast<int>(projection_.size());
    beginInsertRows({}, at, at + static_cast<int>(added.size()) - 1);
    projection_.insert(projection_.end(), added.begin(), added.end());
    endInsertRows();
}

// With a projection of 0, 3, 4 the absolute row 3 gives model row 1, while 2 is not found and
// gives -1.
int MessageListModel::ModelRow(std::size_t absolute) const {
    auto it = std::lower_bound(projection_.begin(), projection_.end(), static_cast<std::uint32_t>(absolute));
    if (it == projection_.end() || *it != absolute)
        return -1;
    return static_cast<int>(it - projection_.begin());
}

// The absolute range may include rows that are not in view. With a projection of 0, 3, 4, 9 the
// rows 2 to 4 become model rows 1 to 2, and a range with nothing in view sends no signal.
void MessageListModel::RowsChanged(std::size_t first, std::size_t last) {
    if (projection_.empty())
        return;
    auto a = std::lower_bound(projection_.begin(), projection_.end(), static_cast<std::uint32_t>(first));
    auto b = std::upper_bound(projection_.begin(), projection_.end(), static_cast<std::uint32_t>(last));
    if (a >= b)
        return;
    emit dataChanged(index(static_cast<int>(a - projection_.begin()), 0),
                     index(static_cast<int>(b - projection_.begin()) - 1, kSectionCount - 1));
}

// Takes the absolute row, not the model row, and does not check it; data does that before calling.
QString MessageListModel::CellText(std::size_t r, int section) const {
    const MessageList& l = list_.Rows();
    switch (section) {
        case secThread: return U(l.FlagsText(r));
        case secSubject: return U(HeaderTextForDisplay(l.Subject(r)));
        case secParts: return U(PartsText(l.AvailParts(r), l.TotalParts(r)));
        case secLines: return QString::number(l.Lines(r));
        case secSize: return U(SizeText(l.Size(r)));
        case secDate: return paint_.ShowAge ? U(AgeText(l.Date(r), Now())) : MessageDateTimeText(l.Date(r));
        case secExpires: {
            auto e = ExpiryMoment(l, r);
            return e ? MessageDateTimeText(*e) : QStringLiteral("n/a");
        }
        case secFrom: return U(HeaderTextForDisplay(l.Sender(r)));
        // The length is passed along, so the text need not end in a zero byte.
        case secMessageID: return QString::fromLatin1(l.MessageRef(r).data(), static_cast<int>(l.MessageRef(r).size()));
        case secScore: return QString::number(l.Score(r));
        default: return {};
    }
}

QVariant MessageListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || static_cast<std::size_t>(index.row()) >= projection_.size())
        return {};
    const std::size_t r = AbsoluteRow(index.row());
    const MessageList& l = list_.Rows();
    // The list can already be shorter than the projection when a view asks before Rebuild has run;
    // such a row shows as blank.
    if (r >= l.size())
        return {};
    const int section = index.column();
    switch (role) {
        case Qt::DisplayRole: return CellText(r, section);
        case Qt::ToolTipRole: {
            if (!paint_.ShowMVMouseHints)
                return {};
            switch (section) {
                case secThread: return U(StatusHint(l, r));
                case secSubject: {
                    std::string hint = WrapHintSubject(HeaderTextForDisplay(l.Subject(r)));
                    // The source is looked up here, when the hint is wanted, and not while
                    // painting, since it costs a database read.
                    if (SourceOfMessage && !l.MessageRef(r).empty()) {
                        std::string source = SourceOfMessage(std::string(l.MessageRef(r)));
                        if (!source.empty())
                            hint += "\r   Source: " + source;
                    }
                    return U(hint).replace(QLatin1Char('\r'), QLatin1Char('\n'));
                }
                // The hint gives the full date and time even when the column shows the age.
                case secDate: return MessageDateTimeText(l.Date(r));
                case secScore:
                    return paint_.ScoreHint ? U(paint_.ScoreHint(l.Score(r))) : QString::number(l.Score(r));
                default: return CellText(r, section);
            }
        }
        // Gives views the absolute row behind a model row.
        case Qt::UserRole: return static_cast<qulonglong>(r);
        default: return {};
    }
}

QVariant MessageListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    static const char* const kCaptions[kSectionCount] = {"Thread", "Subject", "Parts", "Lines", "Size",
                                                         "Date",   "Expires", "From",  "Message-ID", "Score"};
    // The caption follows the same setting that switches the cells from date to age.
    if (section == secDate && paint_.ShowAge)
        return QStringLiteral("Age");
    return section >= 0 && section < kSectionCount ? QString::fromLatin1(kCaptions[section]) : QVariant();
}

}  // namespace cvp

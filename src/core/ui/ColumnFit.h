#pragma once
#include <QStringList>
#include <functional>
#include <utility>
#include <vector>

#include "core/base/DateTime.h"

class QAbstractItemView;
class QHeaderView;

namespace cvp {

// What a list says of one column for its default width: the width it is
// designed with (0: none, the column is left alone), its typical values
// (the widest counts; none: the caption alone), whether its rows may be
// drawn in bold, the room beside the text (an icon, a tree's indentation),
// and whether the column takes the room the others leave in the view (a
// list's one long text). A column of texts that vary (a status with its
// reason) may also fit the texts its rows show, up to half the width of the
// view, following the rows as they change.
// A column may also keep its designed width at every font instead of
// widening it with the font's characters, where its typical values say all
// it holds; and it may ask to be seen: the Fill column then narrows, down
// to a readable stretch of its text (about 25 characters), so that this
// column and those before it fit the view.
struct ColumnFit {
    ColumnFit(int width = 0, QStringList typical = {}, bool bold = false)
        : Width(width), Typical(std::move(typical)), Bold(bold) {}
    int Width = 0;
    QStringList Typical;
    bool Bold = false;
    int Extra = 0;
    bool Fill = false;
    bool Rows = false;
    bool ScaleWidth = true;
    bool InView = false;
};

// The column widths a list sets by default (not the user's own) are meant
// for one font; the list's font is the user's. Once a list names its
// columns' fits, a column still at its default width is as wide as its
// design, its caption and its typical value need at the list's font, and
// follows every change of that font; a Fill column grows into the room
// left. The rows and the header grow with the font, never below their
// designed heights. Widths the user set stay.
void FitColumns(QAbstractItemView* view, std::vector<ColumnFit> columns);
// After the list set widths itself (restored, or its defaults again): a
// column whose width is its designed or last fitted one takes the fit.
void RefitColumns(QAbstractItemView* view);
// True while the widths being set are the fitting's, not the user's: a
// handler that stores a resized width leaves them.
bool FittingColumns(const QHeaderView* header);
// The header of a list's columns (a tree's or a table's); nullptr for others.
QHeaderView* ColumnHeader(QAbstractItemView* view);
// The width the column's fit asks for at the list's font now (0: none).
int FittedColumnWidth(QAbstractItemView* view, int section);

// A date column's typical values: a late time on a late day of each month,
// in the column's own form.
QStringList TypicalDates(const std::function<QString(TDateTime)>& format);

}  // namespace cvp

/*
 * Paints the cells of the message list and gives the geometry of its subject tree. For each cell,
 * paint maps the view row to a row of the list, lays the selection under it, then lets the column
 * add its own fill, icons and text. Colours come from the cell helpers as optional fills. A text
 * colour is worked out again whenever it meets a glass or gradient bar. ExpanderRect and
 * SubjectTextLeft use the same indent rule, so box, lines and text stay aligned at every level.
 */
#include "messages/ui/MessageRowDelegate.h"

#include <QApplication>
#include <QPainter>

#include "core/ui/Drawing.h"
#include "messages/ListSort.h"
#include "messages/MessageListController.h"
#include "messages/ui/MessageIcons.h"
#include "messages/ui/MessageListModel.h"

namespace cvp {

namespace {
// A TColor keeps red in its lowest byte, then green, then blue: 0x0000FF gives QColor(255, 0, 0),
// a pure red.
QColor Q(TColor c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// A selected cell's colour as a bar in the list's highlight style (glass or
// gradient), over the list's background.
void PaintBar(QPainter& p, const QRect& r, TColor c, int style, bool focused, TColor back) {
    // The same colour is passed for the focused and unfocused state, so a cell's bar keeps its
    // colour when the list loses focus. Where PaintSelectedRow returns false, the bar falls back
    // to a flat fill.
    if (!PaintSelectedRow(p, r, style, focused, c, c, back))
        p.fillRect(r, Q(c));
}

// Fills a cell from its CellFill, as a bar or flat. Without a colour nothing is painted and
// whatever lies under the cell stays visible.
void Fill(QPainter& p, const QRect& r, const CellFill& f, int style, bool focused, TColor back) {
    if (!f.colour)
        return;
    // The fill reaches one pixel beyond the cell above and below: a cell 18 pixels high gets an
    // area of 20.
    const QRect area = r.adjusted(0, -1, 0, 1);
    if (f.bar)
        PaintBar(p, area, *f.colour, style, focused, back);
    else
        p.fillRect(area, Q(*f.colour));
}
}  // namespace

// The expander box is 9 by 9 pixels, centred on the cell's height. Level 2 puts it at 2 + 2 * 14 =
// 30 pixels from the cell's left. Level 50 is held at 40, so it starts at 562 like every deeper
// one.
QRect ExpanderRect(const QRect& cell, std::uint32_t level) {
    const int depth = static_cast<int>(std::min<std::uint32_t>(level, kMaxDrawnLevel));
    const int x = cell.left() + 2 + depth * kIndentStep;
    return QRect(x, cell.center().y() - 4, 9, 9);
}

// The text starts one indent step right of the expander of the same level: 16 pixels in at level
// 0, 44 at level 2. The step is there even for rows without an expander, so siblings line up.
int SubjectTextLeft(const QRect& cell, std::uint32_t level) {
    const int depth = static_cast<int>(std::min<std::uint32_t>(level, kMaxDrawnLevel));
    return cell.left() + 2 + depth * kIndentStep + kIndentStep;
}

MessageRowDelegate::MessageRowDelegate(MessageListModel& model, QObject* parent)
    : QStyledItemDelegate(parent), model_(model) {}

QSize MessageRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QSize s = QStyledItemDelegate::sizeHint(option, index);
    // A row is never lower than the icon plus two pixels, even when the font would allow it.
    return QSize(s.width(), std::max(s.height(), kRowIconSize + 2));
}

// The painter's state is saved once and must be restored on each way out after that. The subject
// column returns early with its own restore, the other columns share the one at the end.
void MessageRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    if (!index.isValid())
        return;
    // The view's row number is not the list's own, so it is mapped first. A row beyond the end of
    // the list is left unpainted rather than read.
    const std::size_t r = model_.AbsoluteRow(index.row());
    const MessageList& l = model_.List().Rows();
    if (r >= l.size())
        return;
    const PaintSettings& s = model_.Paint();
    const int section = index.column();
    const bool selected = (option.state & QStyle::State_Selected) != 0;
    // The row counts as focused only when the window is active and the list itself has the focus.
    // The highlight styles depend on it.
    const bool focused = (option.state & QStyle::State_Active) != 0 && model_.ListHasFocus;
    QPainter& p = *painter;
    p.save();
    const QRect rect = option.rect;
    const ColourValue select = FromQColor(option.palette.color(QPalette::Active, QPalette::Highlight));
    const ColourValue hideSelect = FromQColor(option.palette.color(QPalette::Inactive, QPalette::Highlight));
    // The list's own selection under every cell: flat, glass or gradient.
    if (selected && !PaintSelectedRow(p, rect, s.ListHighlightStyle, focused, select, hideSelect, s.MsgBackground))
        p.fillRect(rect, option.palette.brush(QPalette::Highlight));
    // The glass is light: its rows keep the list's own text colour. Colours
    // the user chose may meet on a fill they do not read on: the text then
    // takes black or white, whichever reads on the fill painted.
    QColor textColour = selected && s.ListHighlightStyle == 0 ? option.palette.color(QPalette::HighlightedText)
                        : selected && focused && s.ListHighlightStyle != 1 ? Q(s.MsgHLTextColor)
                                                                           : option.palette.color(QPalette::Text);
    // Style 0 is the flat selection, whose text colour was already taken from the palette, so only
    // the other styles are checked against their fill.
    if (selected && s.ListHighlightStyle != 0)
        textColour = Q(SelectedRowText(FromQColor(textColour), s.ListHighlightStyle, focused, rect.height(), select,
                                       hideSelect, s.MsgBackground));
    QFont font = option.font;
    QRect textRect = rect.adjusted(3, 0, -3, 0);

    switch (section) {
        case secThread: {
            const StatusCell c = StatusCellOf(l, r, s);
            // The box is 10 pixels wide at 96 PPI and scales with ScalePPI, rounded to whole
            // pixels: 144 gives 15, and 120 gives 12.5, which becomes 13.
            const int w = static_cast<int>(std::lround(10.0 * ScalePPI / 96.0));
            const QRect box(rect.left() + 39, rect.top() + 1, w, rect.height() - 2);
            if (c.box != StatusCell::Box::None) {
                // A split box is red above and green below. The lower half takes the remainder, so
                // an odd height leaves no gap: 17 pixels become 8 and 9.
                if (c.box == StatusCell::Box::Split) {
                    p.fillRect(QRect(box.left(), box.top(), box.width(), box.height() / 2), Q(kBoxRed));
                    p.fillRect(QRect(box.left(), box.top() + box.height() / 2, box.width(), box.height() - box.height() / 2),
                               Q(kBoxGreen));
                } else {
                    p.fillRect(box, Q(c.box == StatusCell::Box::Red ? kBoxRed : kBoxGreen));
                }
                // Light edges at the top and left and dark ones at the bottom and right make the
                // box look raised. They are drawn after the fill, which would cover them.
                p.setPen(option.palette.color(QPalette::Light));
                p.drawLine(box.topLeft(), box.topRight());
                p.drawLine(box.topLeft(), box.bottomLeft());
                p.setPen(option.palette.color(QPalette::Dark));
                p.drawLine(box.bottomLeft(), box.bottomRight());
                p.drawLine(box.topRight(), box.bottomRight());
            }
            const int iconTop = rect.top() + (rect.height() - kRowIconSize) / 2;
            if (c.icon >= 0)
                p.drawPixmap(rect.left() + 1, iconTop, RowIconPixmap(c.icon));
            if (c.lock)
                p.drawPixmap(rect.left() + 19, iconTop, RowIconPixmap(icoLock));  // `PaintLock`
            if (c.count > 0) {
                p.setPen(textColour);
                p.setFont(font);
                p.drawText(rect.adjusted(0, 0, -2, 0), Qt::AlignRight | Qt::AlignVCenter, QString::number(c.count));
            }
            break;
        }
        case secSubject: {
            const SubjectCell c = SubjectCellOf(l, r, s, selected, focused, model_.GroupToggle());
            // Under the flat selection the state's background is left out, as it would hide the
            // highlight painted above. With the other styles it is painted over the selection.
            if (c.background && !(selected && s.ListHighlightStyle == 0)) {
                if (c.bar)
                    PaintBar(p, rect, *c.background, s.ListHighlightStyle, focused, s.MsgBackground);
                else
                    p.fillRect(rect, Q(*c.background));
            }
            const std::uint32_t level = l.Level(r);
            // Tree lines: a vertical line for each ancestor level with rows still to come.
            p.setPen(QPen(option.palette.color(QPalette::Mid), 1, Qt::DotLine));
            const int depth = static_cast<int>(std::min<std::uint32_t>(level, kMaxDrawnLevel));
            if (level > 0) {
                // The line runs through the middle of the parent's expander. At level 1, x is 6
                // pixels in, the centre of a box starting at 2, and the branch ends at 16, where
                // this row's own expander would begin.
                const int x = rect.left() + 2 + (depth - 1) * kIndentStep + 4;
                p.drawLine(x, rect.top(), x, rect.center().y());
                p.drawLine(x, rect.center().y(), x + kIndentStep - 4, rect.center().y());
                // Skipping the row's descendants finds the first row after its subtree: row 10
                // with 3 descendants looks at row 14. Only when that row has the same parent does
                // the line go on to the bottom of the cell, otherwise it ends in a corner.
                const std::size_t next = r + l.Descendants(r) + 1;
                if (next < l.size() && l.Parent(next) == l.Parent(r))
                    p.drawLine(x, rect.center().y(), x, rect.bottom());
            }
            // The horizontal stroke is drawn for every row with descendants, and the vertical one
            // is added while the row is collapsed, turning the minus into a plus. The box is
            // filled with the base colour to cover the selection beneath it.
            if (l.Descendants(r) > 0) {
                const QRect e = ExpanderRect(rect, level);
                p.setPen(option.palette.color(QPalette::Dark));
                p.setBrush(option.palette.color(QPalette::Base));
                p.drawRect(e);
                p.drawLine(e.left() + 2, e.center().y(), e.right() - 2, e.center().y());
                if (!l.Expanded(r))
                    p.drawLine(e.center().x(), e.top() + 2, e.center().x(), e.bottom() - 2);
            }
            int left = SubjectTextLeft(rect, level);
            if (c.icon >= 0) {
                p.drawPixmap(left, rect.top() + (rect.height() - kRowIconSize) / 2, RowIconPixmap(c.icon));
            }
            // The icon was drawn at the unshifted position, and only the text moves by the cell's
            // offset.
            left += c.textOffset;
            font.setBold(c.bold);
            font.setItalic(c.italic);
            p.setFont(font);
            QColor pen = selected && s.ListHighlightStyle == 0 ? textColour : Q(c.text);
            if (selected && s.ListHighlightStyle != 0) {
                // On the state's bar, or on the selection itself.
                const bool bar = c.background && c.bar;
                // The text is matched to the fill it really stands on. On a bar that colour serves
                // both focus states, without one the list's two selection colours are used.
                pen =
                    Q(SelectedRowText(c.text, s.ListHighlightStyle, focused, rect.height(),
                                      bar ? *c.background : select, bar ? *c.background : hideSelect, s.MsgBackground));
            }
            p.setPen(pen);
            QRect tr(left, rect.top() - 1, rect.right() - left - 2, rect.height());
            const QString text = QString::fromStdString(c.prefix) + model_.CellText(r, secSubject);
            // The text is cut with the same bold or italic font it is drawn in, so the ellipsis
            // falls within the width left after indent and icon.
            p.drawText(tr, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                       QFontMetrics(font).elidedText(text, Qt::ElideRight, tr.width()));
            p.restore();
            return;
        }
        case secSize:
        case secScore: {
            // Size and score differ only in where their fill comes from. Both then go through the
            // same painting and text colour steps.
            const CellFill f =
                section == secSize ? SizeFill(l.Size(r), s, selected) : ScoreFill(l.Score(r), s, selected);
            Fill(p, rect, f, s.ListHighlightStyle, focused, s.MsgBackground);
            // A text colour given with the fill replaces the list's own, and must be set before
            // the bar check that follows, which may start from it.
            if (f.text)
                textColour = Q(*f.text);
            // The glass keeps the list's text colour; on another bar the
            // selection's text must still read, as on the glass of a bar.
            if (f.colour && f.bar && s.ListHighlightStyle != 0)
                textColour = Q(SelectedRowText(focused && s.ListHighlightStyle != 1 ? BarTextColour(*f.colour, s)
                                                                                    : FromQColor(textColour),
                                               s.ListHighlightStyle, focused, rect.height(), *f.colour, *f.colour,
                                               s.MsgBackground));
            break;
        }
        default: break;
    }
    // The thread column has drawn its icons and count already and has no text of its own here.
    if (section != secThread) {
        p.setFont(font);
        p.setPen(textColour);
        const QString text = model_.CellText(r, section);
        // Lines, sizes, scores and parts are aligned right, so that their digits line up, and the
        // other columns left.
        const Qt::Alignment align = section == secLines || section == secSize || section == secScore ||
                                            section == secParts
                                        ? Qt::AlignRight
                                        : Qt::AlignLeft;
        p.drawText(textRect, align | Qt::AlignVCenter | Qt::TextSingleLine,
                   QFontMetrics(font).elidedText(text, Qt::ElideRight, textRect.width()));
    }
    p.restore();
}

}  // namespace cvp

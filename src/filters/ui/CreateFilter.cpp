/*
 * Fills a new filter's editor from one row of the message list, shows it through exec or as a
 * modal dialog, and reports whether it was accepted. Lines and size go in as numbers; subject,
 * sender and age go in as text.
 */
#include "filters/ui/CreateFilter.h"

#include <QDate>
#include <QDateEdit>
#include <cmath>

#include "core/base/DateTime.h"
#include "core/text/TextUtils.h"
#include "filters/ui/FrmFilterBuilder.h"
#include "messages/HeaderDisplay.h"
#include "messages/MessageList.h"

namespace cvp {

namespace {
QString Q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
}  // namespace

bool CreateFilterFromRow(Connection& gui, const MessageList& rows, std::size_t row, double now, QWidget* parent,
                         const std::function<int(TFrmFilterBuilder&)>& exec) {
    TFrmFilterBuilder editor(gui, parent);
    editor.FilterID = 0;
    std::string scratch;
    editor.edtSubj1->setText(QLatin1Char('"') + Q(DisplayTextOf(rows.Subject(row), scratch)) + QLatin1Char('"'));
    editor.edtAuth1->setText(Q(DisplayTextOf(rows.Sender(row), scratch)));
    editor.edtLines->SetValue(rows.Lines(row));
    editor.edtSize->SetValue(rows.Size(row));
    const double date = rows.Date(row);
    // A NaN or infinite date leaves the age and date boxes as the editor made them. Age counts in
    // days: 45000.75 less 44998.5 is 2.25.
    if (std::isfinite(date)) {
        editor.edtAge->setText(Q(FixedText(now - date, 12, 2, UserNumberFormat().decimalSeparator)));
        const DateParts d = DecodeDateTime(std::floor(date));
        const QDate qd(d.year, d.month, d.day);
        if (qd.isValid())
            editor.dtpDate->setDate(qd);
    }
    editor.UpdateStatus();
    return (exec ? exec(editor) : editor.exec()) == QDialog::Accepted;
}

}  // namespace cvp

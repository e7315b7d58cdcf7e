/*
 * Converts text and dates between the program's own types and Qt's, and wraps the message boxes
 * and the connection refresh that windows call.
 */
#include "services/ui/WindowHelpers.h"

#include <QDateTime>
#include <QLocale>

#include "core/base/Prompter.h"
#include "core/db/RunQuery.h"
#include "core/text/CodePages.h"

namespace cvp {

// The size is passed along, so a NUL byte inside the text does not cut it short.
QString Q(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }
std::string S(const QString& text) { return text.toUtf8().toStdString(); }
// Q reads its input as UTF-8, so the received bytes go through TextToUtf8 first.
QString WireText(const std::string& bytes) { return Q(TextToUtf8(bytes)); }

QDate DateOf(TDateTime value) {
    DateParts p = DecodeDateTime(value);
    return QDate(p.year, p.month, p.day);
}

// Only year, month and day are given; the time fields keep their defaults.
TDateTime DayNumber(const QDate& date) { return EncodeDateTime({date.year(), date.month(), date.day()}); }

QString DateTimeText(TDateTime value) {
    // 0 stands for no date and must return before decoding, or it would show as a real day.
    if (value == 0)
        return {};
    DateParts p = DecodeDateTime(value);
    QDateTime dt(QDate(p.year, p.month, p.day), QTime(p.hour, p.minute, p.second));
    return QLocale::system().toString(dt, QLocale::ShortFormat);
}

QString ShortDateText(TDateTime value) {
    if (value == 0)
        return {};
    return QLocale::system().toString(DateOf(value), QLocale::ShortFormat);
}

void ShowNotice(const std::string& instruction, const std::string& content) {
    ShowMessage(instruction, content, TaskIcon::Information);
}

void ShowDatabaseError(const std::string& instruction, const std::exception& error) {
    ShowMessage(instruction, error.what(), TaskIcon::Error);
}

void RefreshConnection(Connection& gui) { MySQLRefresh(gui.EngineKind(), &gui, Now()); }

}  // namespace cvp

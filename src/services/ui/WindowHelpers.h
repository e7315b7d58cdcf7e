#pragma once
#include <QDate>
#include <QString>
#include <exception>
#include <string>

#include "core/base/DateTime.h"
#include "core/base/Prompter.h"
#include "core/db/Connection.h"

// Small helpers shared by the server windows.

class QWidget;

namespace cvp {

// Text the user typed or the program made (UTF-8) and back.
QString Q(const std::string& text);
std::string S(const QString& text);
// Text from a news server, as received: decoded for showing.
QString WireText(const std::string& bytes);

// A date-time (or date) in the user's short format; empty for 0.
QString DateTimeText(TDateTime value);
QString ShortDateText(TDateTime value);
TDateTime DayNumber(const QDate& date);
QDate DateOf(TDateTime value);

// Task dialogs titled "Corvane Pro": a notice or refusal (information icon,
// OK), an error of the database (questions: AskYesNo of core/base/Prompter.h).
void ShowNotice(const std::string& instruction, const std::string& content = {});
void ShowDatabaseError(const std::string& instruction, const std::exception& error);

// Renews the GUI connection when it is due, before a command uses it.
void RefreshConnection(Connection& gui);

}  // namespace cvp

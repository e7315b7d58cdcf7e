#pragma once
#include <QString>

#include "messages/MessageViewer.h"

class QObject;
class QPrinter;
class QTextDocument;

namespace cvp {

// The printed message (`TqrMessage`): the bold labels "Date:", "From:" and
// "Subject:" with their values, a rule, then the text, Arial 10 points.
QTextDocument* MessageReport(const PrintedMessage& message, QObject* parent = nullptr);
// Prints the report on `printer` (its copies included).
void PrintMessage(const PrintedMessage& message, QPrinter& printer);

}  // namespace cvp

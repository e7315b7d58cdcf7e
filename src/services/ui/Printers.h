#pragma once
#include <QString>
#include <QStringList>

namespace cvp {

// The position of a printer in the system's list of printers, compared
// without regard to case; -1 for an empty name (the system is not asked)
// and for a name that is not there.
int PrinterIndexOf(const QString& printerName);
// The same over a given list.
int PrinterIndexIn(const QStringList& printers, const QString& printerName);

}  // namespace cvp

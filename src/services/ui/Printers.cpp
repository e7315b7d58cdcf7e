#include "services/ui/Printers.h"

#include <QPrinterInfo>

namespace cvp {

int PrinterIndexIn(const QStringList& printers, const QString& printerName) {
    if (printerName.isEmpty())
        return -1;
    for (qsizetype i = 0; i < printers.size(); ++i)
        if (printers[i].compare(printerName, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    return -1;
}

int PrinterIndexOf(const QString& printerName) {
    if (printerName.isEmpty())
        return -1;
    return PrinterIndexIn(QPrinterInfo::availablePrinterNames(), printerName);
}

}  // namespace cvp

#include "messages/ui/ColumnSortPrompt.h"

#include <QCheckBox>
#include <QDialogButtonBox>

#include "messages/ui/MessageDialogs.h"
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace cvp {

TFrmColumnSortPrompt::TFrmColumnSortPrompt(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FrmColumnSortPrompt"));
    setWindowTitle(tr("Corvane Pro"));
    auto* lay = new QVBoxLayout(this);
    for (const char* line : {"Clicking on the column header changes the current message list sort order.",
                             "Clicking the same column as the current sort order will sort in reverse order.",
                             "* click the left-most column to sort by Thread (the default)",
                             "Holding SHIFT while clicking on a column will perform a subsort on that column."})
        lay->addWidget(new QLabel(tr(line), this));
    chkNoShow = new QCheckBox(tr("&Don't show this again"), this);
    chkNoShow->setObjectName(QStringLiteral("chkNoShow"));
    lay->addWidget(chkNoShow);
    lay->addWidget(OkCancelButtons(this));
}

}  // namespace cvp

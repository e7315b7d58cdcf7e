#include "schema/ui/QtParamDialogs.h"

#include "schema/ui/FrmGetMSSQLParameters.h"
#include "schema/ui/FrmGetMySQLParam.h"
#include "schema/ui/FrmMySQLHelp.h"

namespace cvp {

bool QtParamDialogs::GetMySQLParam(MySqlParamFields& fields) {
    TFrmGetMySQLParam dialog(parent_);
    dialog.SetFields(fields);
    if (dialog.exec() != QDialog::Accepted) return false;
    fields = dialog.Fields();
    return true;
}

bool QtParamDialogs::GetMSSQLParameters(MsSqlParamFields& fields) {
    TFrmGetMSSQLParameters dialog(parent_);
    dialog.SetFields(fields);
    if (dialog.exec() != QDialog::Accepted) return false;
    fields = dialog.Fields();
    return true;
}

void QtParamDialogs::MySQLHelp(std::int64_t keyBufferSize, std::int64_t sortBufferSize, std::int64_t maxAllowedPacket) {
    TFrmMySQLHelp dialog(parent_);
    dialog.KeyBufferSize = keyBufferSize;
    dialog.SortBufferSize = sortBufferSize;
    dialog.MaxAllowedPacket = maxAllowedPacket;
    dialog.exec();
}

}  // namespace cvp

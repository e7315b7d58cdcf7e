#pragma once
#include "schema/ParamDialogs.h"

class QWidget;

namespace cvp {

// The connection parameter dialogs as modal Qt windows.
class QtParamDialogs final : public ParamDialogs {
public:
    explicit QtParamDialogs(QWidget* parent = nullptr) : parent_(parent) {}
    bool GetMySQLParam(MySqlParamFields& fields) override;
    bool GetMSSQLParameters(MsSqlParamFields& fields) override;
    void MySQLHelp(std::int64_t keyBufferSize, std::int64_t sortBufferSize, std::int64_t maxAllowedPacket) override;

private:
    QWidget* parent_;
};

}  // namespace cvp

#pragma once
#include <functional>

#include "core/db/Connection.h"

class QDialog;
class QWidget;

namespace cvp {

class MessageList;
class TFrmFilterBuilder;

// "Create Filter": the filter editor for a new filter, its boxes holding
// the row's subject (in double quotes), sender, lines, size, age and date;
// no criterion ticked. True when a filter was stored.
bool CreateFilterFromRow(Connection& gui, const MessageList& rows, std::size_t row, double now, QWidget* parent,
                         const std::function<int(TFrmFilterBuilder&)>& exec = {});

}  // namespace cvp

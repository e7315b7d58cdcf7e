#pragma once
#include <string>

#include "core/db/Connection.h"
#include "filters/ui/FilterEdit.h"

namespace cvp {

class ShellRegistry;

// "Create &Kill Filter" of the message list: opens the kill-filter editor
// for a new filter in the scope of the message's header (its workgroup and
// newsgroup), with the row's author and subject as phrase patterns. "Unable
// to create Kill Filter" for a container row or a message without a
// header. True when the editor wrote a filter.
bool CreateKillFilterFor(Connection& gui, const std::string& messageRef, bool container, const std::string& author,
                         const std::string& subject, QWidget* parent, const FilterExecFn& exec = {});

// Plugs the filters' commands into the message window.
void RegisterFiltersUi(ShellRegistry& registry);

}  // namespace cvp

#include "services/ui/ServerDialogHooks.h"

namespace cvp {

ServerDialogHooks& ServerDialogs() {
    static ServerDialogHooks hooks;
    return hooks;
}

}  // namespace cvp

#include "core/base/ThreadControl.h"

namespace cvp {

ThreadControl& Control() {
    static ThreadControl control;
    return control;
}

}  // namespace cvp

#include "services/ui/ShellHost.h"

namespace cvp {

namespace {
ShellHost* g_host = nullptr;
}  // namespace

ShellHost::ShellHost(QWidget* parent) : QMainWindow(parent) { g_host = this; }

ShellHost::~ShellHost() {
    if (g_host == this)
        g_host = nullptr;
}

ShellHost* ShellHost::Instance() { return g_host; }

}  // namespace cvp

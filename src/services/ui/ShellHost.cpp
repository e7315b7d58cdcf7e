#include "services/ui/ShellHost.h"

#include <QStatusBar>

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

void ShellHost::ShowStatusLine(const QString& text) {
    constexpr int kStatusLineMs = 15000;
    statusBar()->showMessage(text, kStatusLineMs);
}

}  // namespace cvp

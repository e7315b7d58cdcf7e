/*
 * Keeps one process-wide handler under a mutex and calls a copy of it outside the lock, so the
 * handler may itself replace it.
 */
#include "queue/QueueFocus.h"

#include <mutex>

namespace cvp {

namespace {
std::mutex g_mutex;
QueueFocusHandler g_handler;
}  // namespace

void SetQueueFocusHandler(QueueFocusHandler handler) {
    std::lock_guard lock(g_mutex);
    g_handler = std::move(handler);
}

bool FocusMessage(const std::string& headerID) {
    QueueFocusHandler h;
    {
        std::lock_guard lock(g_mutex);
        h = g_handler;
    }
    return h && h(headerID);
}

}  // namespace cvp

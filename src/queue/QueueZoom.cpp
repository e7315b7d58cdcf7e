/*
 * Keeps one process-wide splitter pointer, which is borrowed and starts out null.
 */
#include "queue/QueueZoom.h"

namespace cvp {

namespace {
ZoomSplitters* g_splitters = nullptr;
}

void SetZoomSplitters(ZoomSplitters* splitters) { g_splitters = splitters; }

ZoomSplitters* CurrentZoomSplitters() { return g_splitters; }

}  // namespace cvp
